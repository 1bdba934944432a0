#include "access/LibraryInvoker.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "platform/Ansi.h"
#include "platform/BenchError.h"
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

// Calls a "CallVantrel"-shaped export with a reply buffer of `capacity` characters and reads
// the reply up to its first NUL. Without a NUL the reply is empty or, when `wholeWithoutNul`,
// the whole buffer.
Text CallWithReply(VantrelCallFn call, TextView request, size_t capacity, bool wholeWithoutNul) {
    const Text requestText(request);  // c_str() ends it with the NUL the library looks for
    std::vector<char16_t> reply(capacity);
    const VantrelChar* in = requestText.c_str();
    VantrelChar* out = reply.data();
    FaultGuard::Run([&] { call(in, out); });
    const auto end = std::find(reply.begin(), reply.end(), u'\0');
    if (end == reply.end() && !wholeWithoutNul) return Text();
    return Text(reply.begin(), end);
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
        if (!stream || !stream->functions || !stream->functions->destroy) return;
        auto destroy = stream->functions->destroy;
        FaultGuard::Run([&] { destroy(stream); });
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
    const VantrelStreamFunctions* functions = stream ? stream->functions : nullptr;
    if (!functions || !functions->read || !functions->codePage) {
        throw BenchError(u"The stream object cannot be read");
    }
    auto read = functions->read;
    auto codePageOf = functions->codePage;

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

Text CallIndustryLibrary(TextView path, TextView request) {
    auto library = DynamicLibrary::Open(platform::Trim(path));
    if (!library) throw BenchError(u"无法加载DLL");
    // The library goes as soon as this returns, also when the request is refused here.
    if (request.empty()) throw BenchError(u"请输入请求参数");
    auto call = Lookup<VantrelCallFn>(*library, u"" VANTREL_CALL_EXPORT);
    if (!call) throw BenchError(u"在DLL中未找到指定的方法");
    try {
        return CallWithReply(call, request, kLargeReplyChars, false);
    } catch (...) {
        throw BenchError(u"DLL调用出现异常");
    }
}

TryCallResult TryCallIndustryLibrary(TextView pathField, TextView request) {
    if (pathField.empty()) return {std::nullopt, u"请选择Vantrel.dll所在路径"};
    auto library = DynamicLibrary::Open(platform::Trim(pathField));
    if (!library) return {std::nullopt, u"Vantrel.dll无法加载"};
    // Stays loaded whatever follows, so the library keeps its state for the next call.
    library->Keep();
    auto call = Lookup<VantrelCallFn>(*library, u"" VANTREL_CALL_EXPORT);
    if (!call) return {std::nullopt, u"调用设备指定方法失败"};
    try {
        return {CallWithReply(call, request, kLargeReplyChars, false), Text()};
    } catch (...) {
        return {std::nullopt, u"调用设备异常" + CaughtMessage(std::current_exception())};
    }
}

Text CallInternalLibrary(TextView path, TextView request) {
    auto library = DynamicLibrary::OpenWithOwnFolder(platform::Trim(path));
    if (!library) throw BenchError(u"未找到指定的DLL文件");
    auto call = Lookup<VantrelCallFn>(*library, u"" VANTREL_CALL_EXPORT);
    if (!call) throw BenchError(u"获取指定方法失败");
    try {
        return CallWithReply(call, request, kReplyBlockChars, true);
    } catch (...) {
        throw BenchError(CaughtMessage(std::current_exception()));
    }
}

Text CallNamedExport(TextView path, TextView exportName, TextView data, TextView config) {
    auto library = DynamicLibrary::OpenWithOwnFolder(platform::Trim(path));
    if (!library) throw BenchError(u"未找到指定的DLL文件");
    auto function = Lookup<VantrelNamedFn>(*library, exportName);
    if (!function) throw BenchError(u"获取指定方法失败");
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
        throw BenchError(CaughtMessage(std::current_exception()));
    }
}

}  // namespace component
