#pragma once

#include <type_traits>

#include "platform/BenchError.h"
#include "platform/Text.h"

namespace platform {

// A processor fault (access violation, bus error, illegal instruction, arithmetic fault) raised
// inside guarded code. Its message names the fault and the address.
class ProcessorFault : public BenchError {
  public:
    using BenchError::BenchError;
};

// Runs code of a foreign library so that a processor fault inside it ends the call with a
// ProcessorFault instead of ending the process. Any thread may guard a call; a thread guards one
// call at a time (a nested guard takes over until it returns). The process's own fault handling
// is back in place once no guarded call is running.
//
// The guarded function is left by a long jump when it faults: it must not own objects whose
// destructors matter (call the foreign function and store its result, nothing more).
class FaultGuard {
  public:
    template <typename F>
    static void Run(F&& function) {
        using Function = std::remove_reference_t<F>;
        RunRaw(&Invoke<Function>, const_cast<void*>(static_cast<const void*>(&function)));
    }

  private:
    template <typename F>
    static void Invoke(void* function) {
        (*static_cast<F*>(function))();
    }
    static void RunRaw(void (*invoke)(void*), void* function);
};

}  // namespace platform
