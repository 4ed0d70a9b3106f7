/*
 * Passes new-document requests on to CDocument, which resets the document.
 */
#include "remover/shell/remover_doc.h"

namespace kma::remover {

BOOL CRemoverDoc::OnNewDocument() {
  return CDocument::OnNewDocument();
}

}  // namespace kma::remover
