/*
 * Leaves OnDraw empty, so only the window background shows.
 */
#include "remover/shell/remover_view.h"

namespace kma::remover {

void CRemoverView::OnDraw(HDC) {}

}  // namespace kma::remover
