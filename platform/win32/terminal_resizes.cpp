// A console tells of a new size only to a program that reads its input events, which kmaflash
// does not: the table follows the size at its next redraw.

#include "platform/terminal_resizes.h"

namespace kma::platform {

struct TerminalResizes::State {};

TerminalResizes::TerminalResizes(Handler) : state_(std::make_unique<State>()) {}
TerminalResizes::~TerminalResizes() = default;

bool TerminalResizes::Watching() const {
  return false;
}

}  // namespace kma::platform
