// A program that carries the administrator manifest and does nothing else.

int main() {
  return 0;
}
