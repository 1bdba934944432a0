// A library call in the library host beside the same call in this process, and the round trip of
// a call into the Windows host under wine64.
// Figures:
//  "speedup in-process vs host: N"        in-process time / hosted time for a 1 MiB request
//                                         (1 means the host costs nothing; the goal is >= 0.5)
//  "latency host-call-wine64 p50: N us"   the median of single calls through the Windows host
//                                         under wine64, the DLL loaded and released per call as
//                                         in-process (needs build-win64-release)
//  "latency host-roundtrip-wine64 p50: N us"  its peer: the same host answering a request that
//                                         loads nothing, which is what the pipe and Wine cost
//  "latency host-trycall-wine64 p50: N us"  the same through the call that keeps the library
//                                         loaded after it, so only the first call loads it
//  "latency host-load-wine64 p50: N us"   its other peer: the same call of a bare DLL (one export,
//                                         no dependencies, nothing done when loaded), which fails
//                                         after loading it and releasing it again: what Wine's
//                                         loader costs each call
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BestTimeReporter.h"
#include "access/LibraryHost.h"
#include "access/LibraryHosts.h"
#include "access/LibraryInvoker.h"
#include "platform/Utf.h"

namespace {

using platform::U;

const Text kLibrary = U(REFERENCE_LIBRARY_PATH);
const std::string kWindowsBuild = WINDOWS_BUILD_DIR;

// 1 MiB characters of valid Base64 that decodes to no request: the library reads all of it and
// answers at once.
const Text& LargeRequest() {
    static const Text request(1 << 20, u'A');
    return request;
}

component::LibraryHost& NativeHost() {
    static component::LibraryHost host([] {
        component::LibraryHost::Launch launch;
        launch.process.command = {U(VANTREL_HOST_PATH)};
        launch.process.tellParent = true;
        return launch;
    }());
    return host;
}

void BM_Call1MiB_InProcess(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(component::CallIndustryLibrary(kLibrary, LargeRequest()));
    }
}

void BM_Call1MiB_Host(benchmark::State& state) {
    const component::LibraryTransport hosted{&NativeHost(), nullptr};
    component::CallIndustryLibrary(kLibrary, u"warm", nullptr, hosted);  // started before timing
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            component::CallIndustryLibrary(kLibrary, LargeRequest(), nullptr, hosted));
    }
}

BENCHMARK(BM_Call1MiB_InProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.3)
    ->Repetitions(5);
BENCHMARK(BM_Call1MiB_Host)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.3)
    ->Repetitions(5);

// Single calls through wine64, each timed on its own for the median.
std::map<std::string, std::vector<double>>& WineSamples() {
    static std::map<std::string, std::vector<double>> samples;
    return samples;
}
std::unique_ptr<component::LibraryHosts>& WineHosts() {
    static std::unique_ptr<component::LibraryHosts> hosts;
    return hosts;
}

// The Windows host for the reference DLL of build-win64-release, running; null when that build
// is missing.
component::LibraryHost* WineHost(const Text& dll) {
    if (!std::filesystem::exists(kWindowsBuild + "/bin/vantrel-host.exe")) return nullptr;
    if (!WineHosts()) {
        auto options =
            component::LibraryHosts::DefaultOptions(U((kWindowsBuild + "/wine-prefix").c_str()));
        options.windowsHost64 = U((kWindowsBuild + "/bin/vantrel-host.exe").c_str());
        WineHosts() = std::make_unique<component::LibraryHosts>(options);
    }
    component::LibraryHost* host = WineHosts()->For(dll, false);
    component::CallIndustryLibrary(dll, u"warm", nullptr, {host, nullptr});  // Wine is up
    return host;
}

template <typename Call>
void TimeEach(benchmark::State& state, const char* figure, Call call) {
    std::vector<double>& samples = WineSamples()[figure];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        call();
        samples.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
}

const Text& WineDll() {
    static const Text dll = U((kWindowsBuild + "/reference/Vantrel.dll").c_str());
    return dll;
}

void BM_Call_Wine64(benchmark::State& state) {
    component::LibraryHost* host = WineHost(WineDll());
    if (!host) {
        state.SkipWithError("build-win64-release is missing (scripts/bench.sh makes it)");
        return;
    }
    TimeEach(state, "host-call-wine64", [&] {
        benchmark::DoNotOptimize(
            component::CallIndustryLibrary(WineDll(), u"@@@", nullptr, {host, nullptr}));
    });
}
BENCHMARK(BM_Call_Wine64)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);

// The call that keeps the library loaded after it (TryCallIndustryLibrary): from the second call
// on, loading it again only counts a reference. Registered last, since the host keeps the DLL
// loaded from then on.
void BM_TryCall_Wine64(benchmark::State& state) {
    component::LibraryHost* host = WineHost(WineDll());
    if (!host) {
        state.SkipWithError("build-win64-release is missing (scripts/bench.sh makes it)");
        return;
    }
    component::TryCallIndustryLibrary(WineDll(), u"@@@", nullptr, {host, nullptr});
    TimeEach(state, "host-trycall-wine64", [&] {
        benchmark::DoNotOptimize(
            component::TryCallIndustryLibrary(WineDll(), u"@@@", nullptr, {host, nullptr}));
    });
}
void BM_Load_Wine64(benchmark::State& state) {
    component::LibraryHost* host = WineHost(WineDll());
    if (!host) {
        state.SkipWithError("build-win64-release is missing (scripts/bench.sh makes it)");
        return;
    }
    static const Text bare = U(
        (kWindowsBuild + "/tests/integration/library-fixtures/liblibrary_fixture_bare.dll").c_str());
    TimeEach(state, "host-load-wine64", [&] {
        try {
            component::CallIndustryLibrary(bare, u"@@@", nullptr, {host, nullptr});
        } catch (const std::exception&) {
            // No such export: loaded and released, which is what is timed.
        }
    });
}
BENCHMARK(BM_Load_Wine64)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);

void BM_RoundTrip_Wine64(benchmark::State& state) {
    component::LibraryHost* host = WineHost(WineDll());
    if (!host) {
        state.SkipWithError("build-win64-release is missing (scripts/bench.sh makes it)");
        return;
    }
    // Releasing what was never kept loads nothing: the answer comes straight back.
    TimeEach(state, "host-roundtrip-wine64", [&] { host->Release(u"/nonexistent/Nothing.dll"); });
}
BENCHMARK(BM_RoundTrip_Wine64)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_TryCall_Wine64)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    // As the library host does for itself: the frames of several MiB are allocated per call, and
    // memory glibc hands back to the system would be faulted in again on the next call.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter(BestTimeReporter::Clock::Wall);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& s = reporter.best;
    if (s.count("BM_Call1MiB_InProcess") && s.count("BM_Call1MiB_Host")) {
        std::printf("speedup in-process vs host: %.2f\n",
                    s.at("BM_Call1MiB_InProcess") / s.at("BM_Call1MiB_Host"));
    }
    for (const char* figure : {"host-call-wine64", "host-trycall-wine64", "host-load-wine64",
                               "host-roundtrip-wine64"}) {
        std::vector<double>& samples = WineSamples()[figure];
        if (samples.empty()) {
            std::printf("latency %s p50: not measured (build-win64-release is missing)\n", figure);
            continue;
        }
        std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
        std::printf("latency %s p50: %.0f us\n", figure, samples[samples.size() / 2]);
    }
    WineHosts().reset();
    return 0;
}
