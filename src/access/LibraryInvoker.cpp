#include "access/LibraryInvoker.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "access/LibraryHost.h"
#include "platform/Ansi.h"
#include "platform/BenchError.h"
#include "platform/Clock.h"
#include "platform/DynamicLibrary.h"
#include "platform/FaultGuard.h"
#include "platform/TextTrim.h"
#include "platform/Utf.h"

namespace component {
namespace {

using platform::DynamicLibrary;
using platform::FaultGuard;

// A stream larger than this is refused rather than read until memory runs out.
constexpr int64_t kMaxStreamBytes = int64_t(1) << 30;
constexpr int32_t kStreamChunk = 64 * 1024;

// The message of whatever was thrown, for the steps that pass it on.
Text CaughtMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const BenchError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return platform::FromUtf8Lossy(e.what());
    } catch (...) {
        return u"Unknown error";
    }
}

template <typename Fn>
Fn Lookup(const DynamicLibrary& library, TextView name) {
    return reinterpret_cast<Fn>(library.Symbol(platform::Ansi::Encode(name)));
}

// Reply buffers (2 MiB each) are kept for the next call and zeroed for each: a fresh one costs a
// page fault per page every call, which under Wine and in virtual machines is most of a call's
// time. They are lent from a pool rather than kept per thread, since a thread-local object with
// a destructor corrupted the heap when its thread ended in the Windows build (mingw's emulated
// thread storage).
class ReplyBuffers {
  public:
    using Buffer = std::unique_ptr<std::vector<char16_t>>;

    static Buffer Take() {
        ReplyBuffers& pool = Instance();
        std::lock_guard lock(pool.mutex_);
        if (pool.free_.empty()) return std::make_unique<std::vector<char16_t>>();
        Buffer buffer = std::move(pool.free_.back());
        pool.free_.pop_back();
        return buffer;
    }
    static void Give(Buffer buffer) {
        ReplyBuffers& pool = Instance();
        std::lock_guard lock(pool.mutex_);
        if (pool.free_.size() < kKept) pool.free_.push_back(std::move(buffer));
    }

  private:
    static constexpr std::size_t kKept = 4;  // calls at once that find a warm buffer
    static ReplyBuffers& Instance() {
        static ReplyBuffers pool;
        return pool;
    }
    std::mutex mutex_;
    std::vector<Buffer> free_;
};

// Calls a "CallVantrel"-shaped export with a reply buffer of `capacity` characters and reads
// the reply up to its first NUL. Without a NUL the reply is empty or, when `wholeWithoutNul`,
// the whole buffer.
Text CallWithReply(VantrelCallFn call, TextView request, size_t capacity, bool wholeWithoutNul) {
    const Text requestText(request);  // c_str() ends it with the NUL the library looks for
    ReplyBuffers::Buffer lent = ReplyBuffers::Take();
    struct GiveBack {
        ReplyBuffers::Buffer& buffer;
        ~GiveBack() { ReplyBuffers::Give(std::move(buffer)); }
    } giveBack{lent};
    std::vector<char16_t>& buffer = *lent;
    // It is never smaller than the large reply text: a library that writes more than the block
    // it was given (as one written for the large text would) then writes into the bench's spare
    // room, not over its heap; only the block is read.
    if (buffer.size() < std::max(capacity, kLargeReplyChars))
        buffer.resize(std::max(capacity, kLargeReplyChars));
    std::memset(buffer.data(), 0, capacity * sizeof(char16_t));
    const VantrelChar* in = requestText.c_str();
    VantrelChar* out = buffer.data();
    FaultGuard::Run([&] { call(in, out); });
    const auto begin = buffer.begin();
    const auto last = begin + static_cast<std::ptrdiff_t>(capacity);
    const auto end = std::find(begin, last, u'\0');
    if (end == last && !wholeWithoutNul) return Text();
    return Text(begin, end);
}

// Destroys a stream object through its own operation when the reading ends, whatever the
// outcome; Destroy() reports a failure, the destructor (used on the error path) swallows it.
class StreamOwner {
  public:
    explicit StreamOwner(VantrelStream* stream) : stream_(stream) {}
    StreamOwner(const StreamOwner&) = delete;
    StreamOwner& operator=(const StreamOwner&) = delete;
    ~StreamOwner() {
        try {
            Destroy();
        } catch (...) {
        }
    }
    void Destroy() {
        VantrelStream* stream = std::exchange(stream_, nullptr);
        if (!stream) return;
        // The object is the library's, pointers and all: reading them may fault as well.
        FaultGuard::Run([&] {
            const VantrelStreamFunctions* functions = stream->functions;
            if (functions && functions->destroy) functions->destroy(stream);
        });
    }

  private:
    VantrelStream* stream_;
};

Text DecodeUtf16(const Bytes& bytes) {
    Text text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    if (bytes.size() % 2 != 0) text.push_back(u'\uFFFD');  // a cut-off last character
    return text;
}

}  // namespace

CountedText::CountedText(TextView text) {
    if (text.empty()) return;
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw BenchError(u"Text too long");
    }
    constexpr size_t headerUnits = VANTREL_COUNTED_HEADER_SIZE / sizeof(char16_t);
    storage_.assign(headerUnits + text.size() + 1, u'\0');
    VantrelCountedHeader header{};
    header.codePage = VANTREL_CODEPAGE_UTF16;
    header.charSize = sizeof(char16_t);
    header.refCount = 1;
    header.length = static_cast<int32_t>(text.size());
    std::memcpy(storage_.data(), &header, sizeof header);
    std::copy(text.begin(), text.end(), storage_.begin() + headerUnits);
}

const VantrelChar* CountedText::get() const {
    return storage_.empty() ? nullptr
                            : storage_.data() + VANTREL_COUNTED_HEADER_SIZE / sizeof(char16_t);
}

Text ReadStreamText(VantrelStream* stream) {
    // The object and its table of operations are the library's: a broken pointer among them
    // faults while they are read, which the guard turns into the call's error.
    VantrelStreamFunctions functions{};
    bool hasFunctions = false;
    if (stream) {
        FaultGuard::Run([&] {
            if (const VantrelStreamFunctions* table = stream->functions) {
                functions = *table;
                hasFunctions = true;
            }
        });
    }
    if (!hasFunctions || !functions.read || !functions.codePage) {
        throw BenchError(u"The stream object cannot be read");
    }
    auto read = functions.read;
    auto codePageOf = functions.codePage;

    uint32_t codePage = 0;
    FaultGuard::Run([&] { codePage = codePageOf(stream); });

    Bytes bytes;
    std::vector<char> chunk(kStreamChunk);
    char* buffer = chunk.data();
    for (;;) {
        int32_t got = 0;
        FaultGuard::Run([&] { got = read(stream, buffer, kStreamChunk); });
        if (got == 0) break;
        if (got < 0 || got > kStreamChunk) throw BenchError(u"Stream read error");
        if (static_cast<int64_t>(bytes.size()) + got > kMaxStreamBytes) {
            throw BenchError(u"The stream object is too large");
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }

    switch (codePage) {
        case VANTREL_CODEPAGE_UTF8:
            return platform::FromUtf8Lossy(bytes);
        case VANTREL_CODEPAGE_UTF16:
            return DecodeUtf16(bytes);
        case VANTREL_CODEPAGE_ANSI:
            return platform::Ansi::Decode(bytes);
        default:
            throw BenchError(u"The stream's text encoding is not supported");
    }
}

namespace {

constexpr char16_t kCallExport[] = u"" VANTREL_CALL_EXPORT;

// "<path>: <reason>", the detail line of the invoker's errors; the reason alone for no path.
Text Detail(TextView path, TextView reason) {
    if (path.empty()) return Text(reason);
    return Text(path) + u": " + Text(reason);
}

Text LoadFailure(TextView path) { return Detail(path, DynamicLibrary::LastError()); }

Text NoExport(TextView path, TextView name) {
    return Detail(path, u"no export named \"" + Text(name) + u"\"");
}

// Reports one call to the recorder when the operation ends, whatever its outcome.
class CallRecord {
  public:
    CallRecord(ExchangeRecorder* recorder, TextView path, TextView exportName, TextView request,
               TextView config = {})
        : recorder_(recorder), start_(std::chrono::steady_clock::now()) {
        if (!recorder_) return;
        call_.time = platform::Now();
        call_.path = Text(path);
        call_.exportName = Text(exportName);
        call_.request = Text(request);
        call_.config = Text(config);
    }
    CallRecord(const CallRecord&) = delete;
    CallRecord& operator=(const CallRecord&) = delete;

    void Finish(const Text& reply, Text outcome) {
        if (!recorder_) return;
        call_.reply = reply;
        call_.outcome = std::move(outcome);
        call_.duration = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start_);
        std::exchange(recorder_, nullptr)->Record(std::move(call_));
    }
    // The outcome of an error: its message, and its detail where it has one.
    void Failed(std::exception_ptr error) {
        Text outcome = CaughtMessage(error);
        try {
            std::rethrow_exception(error);
        } catch (const BenchError& e) {
            if (!e.detail().empty()) outcome += u"; " + e.detail();
        } catch (...) {
        }
        Finish({}, std::move(outcome));
    }

  private:
    ExchangeRecorder* recorder_;
    std::chrono::steady_clock::time_point start_;
    LibraryCall call_;
};

Text IndustryCall(TextView path, TextView request) {
    auto library = DynamicLibrary::Open(path);
    if (!library) throw BenchError(u"无法加载DLL", LoadFailure(path));
    // The library goes as soon as this returns, also when the request is refused here.
    if (request.empty()) throw BenchError(u"请输入请求参数");
    auto call = Lookup<VantrelCallFn>(*library, kCallExport);
    if (!call) throw BenchError(u"在DLL中未找到指定的方法", NoExport(path, kCallExport));
    try {
        return CallWithReply(call, request, kLargeReplyChars, false);
    } catch (...) {
        // The message stays the fixed one; what went wrong goes to the detail.
        throw BenchError(u"DLL调用出现异常", Detail(path, CaughtMessage(std::current_exception())));
    }
}

TryCallResult TryIndustryCall(TextView pathField, TextView path, TextView request) {
    if (pathField.empty()) return {std::nullopt, u"请选择Vantrel.dll所在路径", Text()};
    auto library = DynamicLibrary::Open(path);
    if (!library) return {std::nullopt, u"Vantrel.dll无法加载", LoadFailure(path)};
    // Stays loaded whatever follows, so the library keeps its state for the next call.
    library->Keep();
    auto call = Lookup<VantrelCallFn>(*library, kCallExport);
    if (!call) return {std::nullopt, u"调用设备指定方法失败", NoExport(path, kCallExport)};
    try {
        return {CallWithReply(call, request, kLargeReplyChars, false), Text(), Text()};
    } catch (...) {
        return {std::nullopt, u"调用设备异常" + CaughtMessage(std::current_exception()),
                Text(path)};
    }
}

Text InternalCall(TextView path, TextView request) {
    auto library = DynamicLibrary::OpenWithOwnFolder(path);
    if (!library) throw BenchError(u"未找到指定的DLL文件", LoadFailure(path));
    auto call = Lookup<VantrelCallFn>(*library, kCallExport);
    if (!call) throw BenchError(u"获取指定方法失败", NoExport(path, kCallExport));
    try {
        return CallWithReply(call, request, kReplyBlockChars, true);
    } catch (...) {
        throw BenchError(CaughtMessage(std::current_exception()), Text(path));
    }
}

Text NamedCall(TextView path, TextView exportName, TextView data, TextView config) {
    auto library = DynamicLibrary::OpenWithOwnFolder(path);
    if (!library) throw BenchError(u"未找到指定的DLL文件", LoadFailure(path));
    auto function = Lookup<VantrelNamedFn>(*library, exportName);
    if (!function) throw BenchError(u"获取指定方法失败", NoExport(path, exportName));
    try {
        const CountedText dataText(data);
        const CountedText configText(config);
        const VantrelChar* dataArg = dataText.get();
        const VantrelChar* configArg = configText.get();
        VantrelStream* stream = nullptr;
        FaultGuard::Run([&] { stream = function(dataArg, configArg); });
        if (!stream) throw BenchError(u"调用的方法没有返回数据流");
        // Declared after the library, so the stream is destroyed while the library is loaded.
        StreamOwner owner(stream);
        Text reply = ReadStreamText(stream);
        owner.Destroy();
        return reply;
    } catch (...) {
        throw BenchError(CaughtMessage(std::current_exception()), Text(path));
    }
}

// Runs an operation that raises, recording its reply or its error.
template <typename Operation>
Text Recorded(CallRecord& record, Operation&& operation) {
    try {
        Text reply = operation();
        record.Finish(reply, Text());
        return reply;
    } catch (...) {
        record.Failed(std::current_exception());
        throw;
    }
}

}  // namespace

Text CallIndustryLibrary(TextView path, TextView request, ExchangeRecorder* recorder,
                         const LibraryTransport& transport) {
    const TextView file = platform::Trimmed(path);
    CallRecord record(recorder, file, kCallExport, request);
    return Recorded(record, [&] {
        if (transport.host)
            return transport.host->CallIndustryLibrary(file, request, transport.cancel);
        return IndustryCall(file, request);
    });
}

TryCallResult TryCallIndustryLibrary(TextView pathField, TextView request,
                                     ExchangeRecorder* recorder,
                                     const LibraryTransport& transport) {
    const TextView file = platform::Trimmed(pathField);
    CallRecord record(recorder, file, kCallExport, request);
    TryCallResult result;
    try {
        result = transport.host ? transport.host->TryCallIndustryLibrary(pathField, file, request,
                                                                         transport.cancel)
                                : TryIndustryCall(pathField, file, request);
    } catch (...) {
        // Only a cancelled hosted call gets here.
        record.Failed(std::current_exception());
        throw;
    }
    Text outcome = result.notice;
    if (!result.detail.empty()) outcome += u"; " + result.detail;
    record.Finish(result.reply.value_or(Text()), std::move(outcome));
    return result;
}

Text CallInternalLibrary(TextView path, TextView request, ExchangeRecorder* recorder,
                         const LibraryTransport& transport) {
    const TextView file = platform::Trimmed(path);
    CallRecord record(recorder, file, kCallExport, request);
    return Recorded(record, [&] {
        if (transport.host)
            return transport.host->CallInternalLibrary(file, request, transport.cancel);
        return InternalCall(file, request);
    });
}

Text CallNamedExport(TextView path, TextView exportName, TextView data, TextView config,
                     ExchangeRecorder* recorder, const LibraryTransport& transport) {
    const TextView file = platform::Trimmed(path);
    CallRecord record(recorder, file, exportName, data, config);
    return Recorded(record, [&] {
        if (transport.host) {
            return transport.host->CallNamedExport(file, exportName, data, config,
                                                   transport.cancel);
        }
        return NamedCall(file, exportName, data, config);
    });
}

}  // namespace component
