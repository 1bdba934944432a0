#include <signal.h>
#include <sys/mman.h>

#include <cstdio>
#include <mutex>

#include "PageFault.h"

namespace vantrel {
namespace {

// Bus errors need a mapping without a file behind it; the previous one is dropped on the next
// call, since a faulting call never returns to drop its own.
std::mutex g_busMutex;
FILE* g_busFile = nullptr;
void* g_busMapping = nullptr;
constexpr size_t kBusPage = 4096;

}  // namespace

std::int32_t TouchPageWithoutBacking() {
    void* mapping = nullptr;
    {
        std::lock_guard lock(g_busMutex);
        if (g_busMapping) munmap(g_busMapping, kBusPage);
        if (g_busFile) std::fclose(g_busFile);
        g_busMapping = nullptr;
        // An empty file mapped a page long: touching the page is a bus error.
        g_busFile = std::tmpfile();
        if (g_busFile) {
            void* m = mmap(nullptr, kBusPage, PROT_READ, MAP_SHARED, fileno(g_busFile), 0);
            if (m != MAP_FAILED) g_busMapping = mapping = m;
        }
    }
    if (!mapping) return raise(SIGBUS);
    return *static_cast<volatile char*>(mapping);
}

}  // namespace vantrel
