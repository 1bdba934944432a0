// The exports of the reference industry library. Nothing thrown may cross them: each answers
// failures in its own reply.
#include <algorithm>
#include <exception>

#include "PageFault.h"
#include "PreviewWindow.h"
#include "VantrelRequests.h"
#include "VantrelStream.h"
#include "access/VantrelAbi.h"
#include "message/Json.h"
#include "platform/Utf.h"

namespace {

using message::JsonObject;
using message::JsonValue;

Text RequestText(const VantrelChar* request) {
    if (!request) return Text();
    return Text(request);
}

// The characters after `prefix` when the text starts with it, else null.
const VantrelChar* AfterPrefix(const VantrelChar* text, const char16_t* prefix) {
    if (!text) return nullptr;
    for (; *prefix; ++prefix, ++text) {
        if (*text != *prefix) return nullptr;
    }
    return text;
}

bool Equals(const VantrelChar* text, const char16_t* other) {
    const VantrelChar* rest = AfterPrefix(text, other);
    return rest && *rest == u'\0';
}

void WriteReply(const Text& reply, VantrelChar* buffer) {
    if (!buffer) return;
    const size_t count = std::min(reply.size(), vantrel::kMaxReplyChars - 1);
    std::copy_n(reply.data(), count, buffer);
    buffer[count] = u'\0';
}

// A counted text's characters, or nullopt when its header does not describe one.
std::optional<Text> CountedText(const VantrelChar* text) {
    const VantrelCountedHeader* header = VantrelCountedHeaderOf(text);
    if (header->codePage != VANTREL_CODEPAGE_UTF16 || header->charSize != 2 ||
        header->refCount < 1 || header->length < 0 || text[header->length] != u'\0') {
        return std::nullopt;
    }
    return Text(text, static_cast<size_t>(header->length));
}

// A config of {"window": true} opens the preview's window; callers that never pump messages (the
// service's I/O thread) pass none.
bool AsksForWindow(const Text& config) {
    try {
        const std::optional<JsonObject> object = message::ParseJsonObject(config);
        const JsonValue* window = object ? object->Find(u"window") : nullptr;
        return window && window->AsBool();
    } catch (...) {
        return false;  // any other config only goes back in the echo
    }
}

VantrelStream* StatusStream(bool ok, JsonValue message) {
    JsonObject status;
    status.Append(u"ret_code", JsonValue::String(ok ? u"0" : u"1"));
    status.Append(u"ret_msg", std::move(message));
    return vantrel::NewByteStream(platform::ToUtf8(message::WriteCompactJson(status)),
                                  VANTREL_CODEPAGE_UTF8);
}

// Deep enough to reach past any stack, shallow per frame so the fault comes from the guard page.
__attribute__((noinline)) int Recurse(int depth) {
    volatile char pad[256];
    pad[0] = static_cast<char>(depth);
    if (depth < 0) return pad[0];  // never: the stack ends long before the count wraps
    return Recurse(depth + 1) + pad[0];
}

}  // namespace

extern "C" {

VANTREL_EXPORT int32_t VANTREL_CALL CallVantrel(const VantrelChar* request, VantrelChar* reply);
VANTREL_EXPORT VantrelStream* VANTREL_CALL PrintPreview(const VantrelChar* data,
                                                        const VantrelChar* config);
VANTREL_EXPORT VantrelStream* VANTREL_CALL NoStream(const VantrelChar* data,
                                                    const VantrelChar* config);
VANTREL_EXPORT int32_t VANTREL_CALL FaultSegv(const VantrelChar* request, VantrelChar* reply);
VANTREL_EXPORT int32_t VANTREL_CALL FaultBus(const VantrelChar* request, VantrelChar* reply);
VANTREL_EXPORT int32_t VANTREL_CALL FaultIll(const VantrelChar* request, VantrelChar* reply);
VANTREL_EXPORT int32_t VANTREL_CALL FaultFpe(const VantrelChar* request, VantrelChar* reply);
VANTREL_EXPORT int32_t VANTREL_CALL FaultPriv(const VantrelChar* request, VantrelChar* reply);
VANTREL_EXPORT int32_t VANTREL_CALL FaultStack(const VantrelChar* request, VantrelChar* reply);
VANTREL_EXPORT int32_t VANTREL_CALL FillNoNul(const VantrelChar* request, VantrelChar* reply);
VANTREL_EXPORT int32_t VANTREL_CALL WriteWithEmbeddedNul(const VantrelChar* request,
                                                         VantrelChar* reply);

// Requests starting "test:" reach the test entries through the one export the bench's calls
// use: "test:segv", "test:bus", "test:ill", "test:fpe", "test:priv", "test:stack",
// "test:fill-no-nul:<count>", "test:embedded-nul". The bench itself never sends such a text
// (its requests are Base64).
int32_t VANTREL_CALL CallVantrel(const VantrelChar* request, VantrelChar* reply) {
    // Matched on the raw characters: a faulting entry never returns to free what this frame
    // would own.
    if (const VantrelChar* hook = AfterPrefix(request, u"test:")) {
        if (Equals(hook, u"segv")) return FaultSegv(request, reply);
        if (Equals(hook, u"bus")) return FaultBus(request, reply);
        if (Equals(hook, u"ill")) return FaultIll(request, reply);
        if (Equals(hook, u"fpe")) return FaultFpe(request, reply);
        if (Equals(hook, u"priv")) return FaultPriv(request, reply);
        if (Equals(hook, u"stack")) return FaultStack(request, reply);
        if (const VantrelChar* count = AfterPrefix(hook, u"fill-no-nul:")) {
            return FillNoNul(count, reply);
        }
        if (Equals(hook, u"embedded-nul")) return WriteWithEmbeddedNul(request, reply);
    }
    try {
        WriteReply(vantrel::AnswerRequest(RequestText(request)), reply);
    } catch (...) {
        WriteReply(u"", reply);
    }
    return 0;
}

VantrelStream* VANTREL_CALL PrintPreview(const VantrelChar* data, const VantrelChar* config) {
    try {
        std::optional<Text> dataText, configText;
        if (data && !(dataText = CountedText(data))) {
            return StatusStream(false, JsonValue::String(u"data is not a counted text"));
        }
        if (config && !(configText = CountedText(config))) {
            return StatusStream(false, JsonValue::String(u"config is not a counted text"));
        }
        // Null stands for a null pointer, so a caller sees exactly what it passed.
        JsonObject echo;
        echo.Append(u"method", JsonValue::String(u"PrintPreview"));
        echo.Append(u"data", dataText ? JsonValue::String(*dataText) : JsonValue());
        echo.Append(u"config", configText ? JsonValue::String(*configText) : JsonValue());
        if (configText && AsksForWindow(*configText)) {
            vantrel::OpenPreviewWindow(dataText.value_or(u""));
        }
        return StatusStream(true, JsonValue(std::move(echo)));
    } catch (...) {
        return nullptr;
    }
}

VantrelStream* VANTREL_CALL NoStream(const VantrelChar*, const VantrelChar*) { return nullptr; }

int32_t VANTREL_CALL FaultSegv(const VantrelChar*, VantrelChar*) {
    int* volatile nowhere = nullptr;
    *nowhere = 1;
    return 0;
}

int32_t VANTREL_CALL FaultBus(const VantrelChar*, VantrelChar*) {
    return vantrel::TouchPageWithoutBacking();
}

int32_t VANTREL_CALL FaultIll(const VantrelChar*, VantrelChar*) { __builtin_trap(); }

int32_t VANTREL_CALL FaultFpe(const VantrelChar*, VantrelChar*) {
    // Both operands opaque, or the compiler turns the division into a comparison.
    volatile int dividend = 7;
    volatile int zero = 0;
    volatile int quotient = dividend / zero;
    return quotient;
}

// An instruction only the kernel may run: a privileged instruction on Windows, a segmentation
// fault on Linux.
int32_t VANTREL_CALL FaultPriv(const VantrelChar*, VantrelChar*) {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("hlt");
#else
    __builtin_trap();
#endif
    return 0;
}

int32_t VANTREL_CALL FaultStack(const VantrelChar*, VantrelChar*) { return Recurse(0); }

// Fills as many characters as the request's decimal count (1,048,576 when it gives none) and no
// NUL: the caller's buffer must hold that many. Never more than the largest buffer a caller
// gives: the count comes from the request, which any client of the service can write.
int32_t VANTREL_CALL FillNoNul(const VantrelChar* request, VantrelChar* reply) {
    constexpr size_t kLargestBuffer = 1048576;
    if (!reply) return 0;
    size_t count = 0;
    bool digits = false;
    for (const VantrelChar* p = request; p && *p >= u'0' && *p <= u'9' && count < (1u << 24); ++p) {
        count = count * 10 + (*p - u'0');
        digits = true;
    }
    if (!digits || count > kLargestBuffer) count = kLargestBuffer;
    std::fill_n(reply, count, u'x');
    return 0;
}

int32_t VANTREL_CALL WriteWithEmbeddedNul(const VantrelChar*, VantrelChar* reply) {
    static constexpr char16_t kText[] = u"abc\0more";
    if (reply) std::copy_n(kText, sizeof kText / sizeof kText[0], reply);
    return 0;
}

}  // extern "C"
