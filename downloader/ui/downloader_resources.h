#pragma once
// The Downloader's dialog templates, string table and icon, as data.

#include "platform/dialog_template.h"

namespace kma::ui {

const kit::Resources& DownloaderResources();

}  // namespace kma::ui
