#include <windows.h>

#include "PageFault.h"

namespace vantrel {

// Windows will not shrink a file under a mapped view, and a failing disk cannot be staged, so the
// in-page error a vanished network file would cause is raised as the system would raise it: with
// a read of the address and the failing status.
std::int32_t TouchPageWithoutBacking() {
    static volatile char page[1];
    const ULONG_PTR details[3] = {0, reinterpret_cast<ULONG_PTR>(page),
                                  static_cast<ULONG_PTR>(0xC000009CL)};  // device data error
    RaiseException(EXCEPTION_IN_PAGE_ERROR, EXCEPTION_NONCONTINUABLE, 3, details);
    return page[0];
}

}  // namespace vantrel
