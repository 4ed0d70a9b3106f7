/*
 * Puts each image file problem into fixed words, as string literals that the caller need not free.
 */
#include "platform/image_file.h"

namespace kma::platform {

const char* ImageFileProblemText(ImageFileProblem problem) {
  switch (problem) {
    case ImageFileProblem::None:
      return "";
    case ImageFileProblem::Missing:
      return "no such file";
    case ImageFileProblem::Folder:
      return "is a folder";
    case ImageFileProblem::NotPlain:
      return "not a plain file";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

}  // namespace kma::platform
