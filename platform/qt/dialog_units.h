#pragma once
// Dialog units to pixels, as Windows converts them: a horizontal unit is a quarter of the
// dialog font's average character width, a vertical unit an eighth of its height, and each
// edge of a rectangle is converted on its own, rounded to the nearest pixel.

namespace kma::qt {

struct DialogBaseUnits {
  int averageCharWidth = 0;
  int charHeight = 0;
};

// The average character width as Windows measures it from the width of the 52 letters
// "A".."Z" "a".."z": half the width of 26 of them, rounded.
constexpr int AverageCharWidth(int alphabetWidth) {
  return (alphabetWidth / 26 + 1) / 2;
}

// value * numerator / denominator, rounded half away from zero (positive denominators).
constexpr int MulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

constexpr PixelRect DialogUnitsToPixels(int x, int y, int cx, int cy, DialogBaseUnits base) {
  const int left = MulDiv(x, base.averageCharWidth, 4);
  const int top = MulDiv(y, base.charHeight, 8);
  const int right = MulDiv(x + cx, base.averageCharWidth, 4);
  const int bottom = MulDiv(y + cy, base.charHeight, 8);
  return {left, top, right - left, bottom - top};
}

}  // namespace kma::qt
