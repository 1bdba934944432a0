// The HTTP client's reading of an answer over a scripted byte stream. The first byte picks how
// the rest is cut into reads (so head and body arrive together or a byte at a time); the limits
// are small so the fuzzer reaches them. An answer that is read must keep within them.
#include <algorithm>
#include <cstring>

#include "access/HttpAnswerReader.h"
#include "fuzz/FuzzSupport.h"
#include "platform/BenchError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 64;  // bytes per read, 64 meaning "all that is left"
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    size_t at = 0;
    const component::ByteSource source = [&](char* buffer, size_t capacity) {
        size_t n = std::min(length - at, capacity);
        if (step < 64) n = std::min(n, step);
        std::memcpy(buffer, stream + at, n);
        at += n;
        return n;
    };
    component::HttpAnswerLimits limits;
    limits.headBytes = 2048;
    limits.bodyBytes = 4096;
    try {
        const component::HttpAnswer answer = component::ReadHttpAnswer(source, limits);
        if (answer.head.size() > limits.headBytes) fuzz::Fail("head past its limit");
        if (answer.body.size() > limits.bodyBytes) fuzz::Fail("body past its limit");
        if (answer.statusLine.find('\n') != std::string::npos) fuzz::Fail("status line has LF");
        if (answer.head.empty() || answer.head.back() != '\n') fuzz::Fail("head without its end");
        if (answer.status < 200 && answer.status >= 100) fuzz::Fail("interim answer returned");
        if (answer.chunked && answer.wireBody.size() < answer.body.size()) {
            fuzz::Fail("chunked wire body shorter than its content");
        }
        if (!answer.chunked && !answer.wireBody.empty()) fuzz::Fail("wire body without chunks");
        // Whatever was read came from the stream, in order.
        const size_t used = answer.head.size() + answer.ReceivedBody().size();
        if (used > length) fuzz::Fail("more bytes read than the stream held");
        if (std::memcmp(stream, answer.head.data(), answer.head.size()) != 0) {
            fuzz::Fail("head differs from the stream");
        }
        if (std::memcmp(stream + answer.head.size(), answer.ReceivedBody().data(),
                        answer.ReceivedBody().size()) != 0) {
            fuzz::Fail("body differs from the stream");
        }
    } catch (const BenchError&) {
    }
    return 0;
}
