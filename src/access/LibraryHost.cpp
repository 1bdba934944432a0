#include "access/LibraryHost.h"

#include <chrono>
#include <utility>

#include "access/HostFraming.h"
#include "access/HostProtocol.h"
#include "access/HttpCancel.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace component {

using host::Answer;
using host::FrameError;
using host::PayloadReader;
using host::PayloadWriter;
using host::Request;

// Thrown inside: the host could not be started, or it ended during the call; `what` says how.
struct LibraryHost::Failure {
    bool started;
    Text what;
};

namespace {

// The message that stands where a fault in the library gives the fault's own words.
constexpr char16_t kHostEnded[] = u"The library host ended during the call";

// How long a host that was asked to end (its input closed) may take before it is killed.
constexpr auto kEndGrace = std::chrono::milliseconds(2000);

Text PathAndWhat(TextView path, TextView what) { return Text(path) + u"\n" + Text(what); }

Text Reply(BytesView answer) {
    PayloadReader in(answer);
    if (in.kind() == static_cast<uint8_t>(Answer::Error)) {
        Text message = in.Text16();
        Text detail = in.Text16();
        in.End();
        throw BenchError(std::move(message), std::move(detail));
    }
    if (in.kind() != static_cast<uint8_t>(Answer::Reply)) {
        throw FrameError(u"Unexpected answer from the library host");
    }
    Text reply = in.Text16();
    in.End();
    return reply;
}

}  // namespace

LibraryHost::LibraryHost(Launch launch) : launch_(std::move(launch)) {}

LibraryHost::~LibraryHost() {
    std::lock_guard lock(processMutex_);
    if (!process_) return;
    process_->CloseInput();
    process_->Finish(kEndGrace);
}

std::optional<int64_t> LibraryHost::ProcessId() {
    std::lock_guard lock(processMutex_);
    if (!process_ || process_->HasEnded()) return std::nullopt;
    return process_->Id();
}

Text LibraryHost::HostPath(TextView path) const {
    if (!launch_.hostPath) return Text(path);
    try {
        return launch_.hostPath(path);
    } catch (const BenchError& e) {
        // A path the host cannot be given is a library that does not load.
        throw Failure{false, e.message()};
    }
}

void LibraryHost::KillRunning() {
    std::lock_guard lock(processMutex_);
    if (process_) process_->Kill();
}

void LibraryHost::Start(CancelToken* cancel) {
    if (!prepared_ && launch_.prepare) {
        try {
            launch_.prepare(cancel);
        } catch (const BenchError& e) {
            throw Failure{false,
                          e.detail().empty() ? e.message() : e.message() + u": " + e.detail()};
        }
    }
    prepared_ = true;
    std::unique_ptr<HostProcess> process;
    try {
        process = HostProcess::Start(launch_.process);
    } catch (const BenchError& e) {
        throw Failure{false, u"The library host cannot be started: " + e.message()};
    }
    {
        std::lock_guard lock(processMutex_);
        process_ = std::move(process);
    }
    // Its first words tell that the host runs and that the other end is the host at all.
    Text trouble;
    try {
        const auto hello =
            host::ReadFrame([this](char* b, size_t n) { return process_->Read(b, n); }, 1024);
        if (!hello) {
            trouble = u"it ended before it answered";
        } else {
            PayloadReader in(*hello);
            if (in.kind() == static_cast<uint8_t>(Answer::Hello) && in.Raw() == host::kHelloText) {
                in.End();
                return;
            }
            trouble = u"another program answered";
            process_->Kill();
        }
    } catch (const FrameError& e) {
        trouble = e.message();
        process_->Kill();  // whatever it is, it is no host
    }
    std::lock_guard lock(processMutex_);
    const Text ended = process_->Finish(kEndGrace);
    process_.reset();
    throw Failure{false, u"The library host did not start: " + trouble + u"; " + ended};
}

template <typename Parse>
auto LibraryHost::Call(const Bytes& request, CancelToken* cancel, Parse parse) {
    if (!launch_.refusal.empty()) throw BenchError(launch_.refusal, launch_.refusalDetail);
    std::lock_guard call(callMutex_);
    const Bytes answer = Exchange(request, cancel);
    try {
        return parse(answer);
    } catch (const FrameError& e) {
        // A whole frame that holds no answer: the host cannot be trusted with the next call.
        Text ended;
        {
            std::lock_guard lock(processMutex_);
            process_->Kill();
            ended = process_->Finish(kEndGrace);
            process_.reset();
        }
        throw Failure{true, e.message() + u"; The library host ended: " + ended};
    }
}

Bytes LibraryHost::Exchange(const Bytes& request, CancelToken* cancel) {
    CancelToken::Subscription subscription;
    if (cancel) subscription = cancel->OnCancel([this] { KillRunning(); });
    {
        std::lock_guard lock(processMutex_);
        if (process_ && process_->HasEnded()) process_.reset();
    }
    if (cancel && cancel->IsCancelled()) throw Cancelled();
    try {
        if (!process_) Start(cancel);
    } catch (const Failure&) {
        if (cancel && cancel->IsCancelled()) throw Cancelled();
        throw;
    }
    // A cancel that came before the host ran (while Wine's folder was made, say) found nothing to
    // kill: the request is not sent. One that came later killed it; the exchange below then fails.
    if (cancel && cancel->IsCancelled()) throw Cancelled();
    Text trouble;
    try {
        host::WriteFrame([this](const char* d, size_t n) { process_->Write(d, n); }, request);
        auto answer = host::ReadFrame([this](char* b, size_t n) { return process_->Read(b, n); });
        if (answer) return std::move(*answer);
    } catch (const FrameError& e) {
        trouble = e.message() + u"; ";
        process_->Kill();  // a host that breaks the framing cannot be talked to any more
    } catch (const BenchError&) {
        // The host stopped reading: it ended, which Finish tells below.
    }
    subscription = {};
    Text ended;
    {
        std::lock_guard lock(processMutex_);
        ended = process_->Finish(kEndGrace);
        process_.reset();
    }
    if (cancel && cancel->IsCancelled()) throw Cancelled();
    throw Failure{true, trouble + u"The library host ended: " + ended};
}

Text LibraryHost::CallIndustryLibrary(TextView path, TextView request, CancelToken* cancel) {
    try {
        return Call(
            PayloadWriter(uint8_t(Request::Industry)).Add(HostPath(path)).Add(request).bytes(),
            cancel, Reply);
    } catch (const Failure& f) {
        if (!f.started) throw BenchError(u"无法加载DLL", PathAndWhat(path, f.what));
        throw BenchError(u"DLL调用出现异常", PathAndWhat(Text(path) + u": " + kHostEnded, f.what));
    }
}

TryCallResult LibraryHost::TryCallIndustryLibrary(TextView pathField, TextView path,
                                                  TextView request, CancelToken* cancel) {
    // The empty field is refused before any host is needed, as in-process.
    if (pathField.empty()) return {std::nullopt, u"请选择Vantrel.dll所在路径", Text()};
    try {
        // A blank field goes as it is: the host's loader refuses it as this process's would.
        const Text field = path.empty() ? Text(pathField) : HostPath(path);
        return Call(PayloadWriter(uint8_t(Request::TryIndustry)).Add(field).Add(request).bytes(),
                    cancel, [](BytesView answer) {
                        PayloadReader in(answer);
                        if (in.kind() != static_cast<uint8_t>(Answer::Notice)) {
                            Reply(answer);  // an error answer throws with its own words
                            throw FrameError(u"Unexpected answer from the library host");
                        }
                        TryCallResult result;
                        const bool hasReply = in.Flag();
                        Text reply = in.Text16();
                        if (hasReply) result.reply = std::move(reply);
                        result.notice = in.Text16();
                        result.detail = in.Text16();
                        in.End();
                        return result;
                    });
    } catch (const Failure& f) {
        if (!f.started) return {std::nullopt, u"Vantrel.dll无法加载", PathAndWhat(path, f.what)};
        return {std::nullopt, Text(u"调用设备异常") + kHostEnded, PathAndWhat(path, f.what)};
    } catch (const Cancelled&) {
        throw;
    } catch (const BenchError& e) {
        // Never raises, as in-process: the refusal of a host that cannot run is a notice too.
        return {std::nullopt, e.message(), e.detail()};
    }
}

Text LibraryHost::CallInternalLibrary(TextView path, TextView request, CancelToken* cancel) {
    try {
        return Call(
            PayloadWriter(uint8_t(Request::Internal)).Add(HostPath(path)).Add(request).bytes(),
            cancel, Reply);
    } catch (const Failure& f) {
        if (!f.started) throw BenchError(u"未找到指定的DLL文件", PathAndWhat(path, f.what));
        throw BenchError(kHostEnded, PathAndWhat(path, f.what));
    }
}

Text LibraryHost::CallNamedExport(TextView path, TextView exportName, TextView data,
                                  TextView config, CancelToken* cancel) {
    try {
        return Call(PayloadWriter(uint8_t(Request::Named))
                        .Add(HostPath(path))
                        .Add(exportName)
                        .Add(data)
                        .Add(config)
                        .bytes(),
                    cancel, Reply);
    } catch (const Failure& f) {
        if (!f.started) throw BenchError(u"未找到指定的DLL文件", PathAndWhat(path, f.what));
        throw BenchError(kHostEnded, PathAndWhat(path, f.what));
    }
}

void LibraryHost::Load(TextView path, CancelToken* cancel) {
    try {
        Call(PayloadWriter(uint8_t(Request::Load)).Add(HostPath(path)).bytes(), cancel, Reply);
    } catch (const Failure& f) {
        if (!f.started) throw BenchError(u"未找到指定的DLL文件", PathAndWhat(path, f.what));
        throw BenchError(kHostEnded, PathAndWhat(path, f.what));
    }
}

void LibraryHost::Release(TextView path, CancelToken* cancel) {
    Text hostPath;
    try {
        hostPath = HostPath(path);
    } catch (const Failure&) {
        return;  // a path the host cannot be given was never loaded there
    }
    try {
        Call(PayloadWriter(uint8_t(Request::Release)).Add(hostPath).bytes(), cancel, Reply);
    } catch (const Failure& f) {
        throw BenchError(kHostEnded, PathAndWhat(path, f.what));
    }
}

}  // namespace component
