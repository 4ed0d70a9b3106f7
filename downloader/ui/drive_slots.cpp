/*
 * Defines the one drive table that scan, device events and Start share.
 */
#include "downloader/ui/drive_slots.h"

namespace kma::ui {

DriveSlot driveSlots[DRIVE_SLOT_COUNT];

}  // namespace kma::ui
