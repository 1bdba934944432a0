#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "access/HostProcess.h"
#include "access/LibraryInvoker.h"
#include "platform/Text.h"

namespace component {

class CancelToken;

// The invoker's calls carried out in a library host (vantrel-host) instead of this process. The
// host is started on the first call and kept for the next ones; one that has ended is started
// afresh on the next call. Inside the host each call is the in-process call, so replies, errors
// and notices are the same. A host that ends during a call (abort(), exit(), an unguarded crash,
// a cancel) gives the error the call gives for a fault in the library, with a second line in the
// detail that says how the host ended. One call at a time; Cancel through the call's token kills
// the host, and the call then throws Cancelled.
class LibraryHost {
  public:
    struct Launch {
        HostProcess::Launch process;
        // Runs before the host is first started (making Wine's prefix, say) until it succeeds;
        // throws BenchError when the host cannot run. A cancel of the call that runs it may stop
        // the work half-way: it must then throw, and leave what the next attempt can finish.
        std::function<void(CancelToken* cancel)> prepare;
        // The library's path as the host sees it (a Windows path under Wine); as it is when unset.
        // A BenchError from it fails the call as a library that does not load, its message in the
        // detail.
        std::function<Text(TextView)> hostPath;
        // When not empty, every call fails at once with this message (a host that cannot run on
        // this machine), the detail saying why.
        Text refusal;
        Text refusalDetail;
    };

    explicit LibraryHost(Launch launch);
    ~LibraryHost();  // the host sees its input end and is gone before this returns
    LibraryHost(const LibraryHost&) = delete;
    LibraryHost& operator=(const LibraryHost&) = delete;

    // The paths are trimmed already; pathField is the untrimmed field TryCallIndustryLibrary tests.
    Text CallIndustryLibrary(TextView path, TextView request, CancelToken* cancel);
    TryCallResult TryCallIndustryLibrary(TextView pathField, TextView path, TextView request,
                                         CancelToken* cancel);
    Text CallInternalLibrary(TextView path, TextView request, CancelToken* cancel);
    Text CallNamedExport(TextView path, TextView exportName, TextView data, TextView config,
                         CancelToken* cancel);
    // Keeps a library loaded in the host until Release (or until the host ends), so it keeps its
    // state between calls. Throws "未找到指定的DLL文件" when it does not load.
    void Load(TextView path, CancelToken* cancel = nullptr);
    void Release(TextView path, CancelToken* cancel = nullptr);

    // The host's process id while one runs.
    std::optional<int64_t> ProcessId();

    struct Failure;

  private:
    // Sends a request and reads the answer with `parse`, one call at a time.
    template <typename Parse>
    auto Call(const Bytes& request, CancelToken* cancel, Parse parse);
    Bytes Exchange(const Bytes& request, CancelToken* cancel);
    void Start(CancelToken* cancel);
    Text HostPath(TextView path) const;
    void KillRunning();

    Launch launch_;
    bool prepared_ = false;
    std::mutex callMutex_;     // one call at a time
    std::mutex processMutex_;  // process_ against a cancel from another thread
    std::unique_ptr<HostProcess> process_;
};

}  // namespace component
