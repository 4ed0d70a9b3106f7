#include "platform/qt/font_check.h"

#include <QFontDatabase>
#include <QStringList>

namespace kma::qt {

std::string MissingChineseFontText() {
  // The families fontconfig reports as covering the writing system, fallbacks included.
  if (!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty()) return {};
  return "no font for Simplified Chinese is installed, so the window's texts show as empty "
         "boxes: install one, such as Noto Sans CJK SC (package fonts-noto-cjk) or WenQuanYi "
         "Micro Hei (package fonts-wqy-microhei)";
}

}  // namespace kma::qt
