#pragma once
// The Downloader's dialog templates, string table and icon, as data.

#include "platform/dialog_template.h"

namespace kma::ui {

const kit::Resources& ToolResources();

}  // namespace kma::ui
