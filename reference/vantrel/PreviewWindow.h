#pragma once

#include "platform/Text.h"

namespace vantrel {

// The print preview's own window, opened on the calling thread and left open when the export
// returns, as a library built with a form toolkit does: the caller's thread must go on
// dispatching its messages, or the window stops answering (and goes when that thread ends). Only
// on Windows; elsewhere there is no window to open.
inline constexpr wchar_t kPreviewWindowClass[] = L"VantrelPrintPreview";
void OpenPreviewWindow(const Text& data);

}  // namespace vantrel
