#pragma once
// The pictures of icon 128, made at build time from the PNG files in icons/.

#include "platform/dialog_template.h"

namespace kma::ui {

inline constexpr int kPlayerIconImageCount = 3;
extern const kit::IconImage kPlayerIconImages[kPlayerIconImageCount];  // 16, 32, 48 pixels

}  // namespace kma::ui
