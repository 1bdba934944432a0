#include "PreviewWindow.h"

namespace vantrel {

void OpenPreviewWindow(const Text&) {}

}  // namespace vantrel
