#pragma once
// The Remover's view: it draws nothing.

#include "remover/shell/sdi_kit.h"

namespace kma::remover {

class CRemoverView final : public CView {
 protected:
  void OnDraw(HDC dc) override;
};

}  // namespace kma::remover
