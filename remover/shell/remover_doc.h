#pragma once
// The Remover's document: it holds no data.

#include "remover/shell/sdi_kit.h"

namespace kma::remover {

class CRemoverDoc final : public CDocument {
 public:
  BOOL OnNewDocument() override;
};

}  // namespace kma::remover
