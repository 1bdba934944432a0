#include "access/HostFraming.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "platform/Utf.h"

namespace component::host {
namespace {

static_assert(std::endian::native == std::endian::little,
              "texts cross the pipe as UTF-16LE, copied as they lie in memory");

void PutU32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const char* in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
    return value;
}

Text Number(size_t n) { return platform::FromUtf8Lossy(std::to_string(n)); }

// Fills the buffer; the number of bytes read when the input ended first.
size_t ReadFully(const ReadSome& read, char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const size_t got = read(buffer + done, size - done);
        if (got == 0) break;
        done += got;
    }
    return done;
}

}  // namespace

std::optional<Bytes> ReadFrame(const ReadSome& read, uint32_t limit) {
    char header[4];
    const size_t got = ReadFully(read, header, sizeof header);
    if (got == 0) return std::nullopt;
    if (got < sizeof header) {
        throw FrameError(u"Truncated frame: the input ended inside a frame's length");
    }
    const uint32_t length = GetU32(header);
    if (length > limit) {
        throw FrameError(u"Oversized frame: " + Number(length) + u" bytes, the limit is " +
                         Number(limit));
    }
    // A frame of the usual sizes (a request of a million characters among them) is read into its
    // full size at once; a larger one grows with the bytes that arrive, so a length that a
    // broken peer made up allocates little more than what it really sends.
    constexpr size_t kAtOnce = 4u << 20;
    Bytes payload;
    size_t have = 0;
    while (have < length) {
        const size_t next =
            length <= kAtOnce ? length : std::min<size_t>(length, std::max(kAtOnce, have * 2));
        payload.resize(next);
        const size_t got = ReadFully(read, payload.data() + have, next - have);
        have += got;
        if (have < next) {
            throw FrameError(u"Truncated frame: the input ended after " + Number(have) + u" of " +
                             Number(length) + u" bytes");
        }
    }
    return payload;
}

void WriteFrame(const WriteAll& write, BytesView payload, uint32_t limit) {
    if (payload.size() > limit) {
        throw FrameError(u"Oversized frame: " + Number(payload.size()) + u" bytes, the limit is " +
                         Number(limit));
    }
    // One write for the header and a small payload: a short message goes in one pipe write.
    Bytes frame;
    frame.reserve(4 + std::min<size_t>(payload.size(), 4096));
    PutU32(frame, static_cast<uint32_t>(payload.size()));
    if (payload.size() <= 4096) {
        frame.append(payload);
        write(frame.data(), frame.size());
    } else {
        write(frame.data(), frame.size());
        write(payload.data(), payload.size());
    }
}

PayloadWriter& PayloadWriter::Add(TextView text) {
    return Add(BytesView(reinterpret_cast<const char*>(text.data()), text.size() * 2));
}

PayloadWriter& PayloadWriter::Add(BytesView bytes) {
    PutU32(bytes_, static_cast<uint32_t>(bytes.size()));
    bytes_.append(bytes);
    return *this;
}

PayloadWriter& PayloadWriter::Add(bool flag) { return Add(BytesView(flag ? "\1" : "\0", 1)); }

PayloadReader::PayloadReader(BytesView payload) : rest_(payload) {
    if (rest_.empty()) throw FrameError(u"Empty frame");
    kind_ = static_cast<uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
}

BytesView PayloadReader::Field() {
    if (rest_.size() < 4) throw FrameError(u"Malformed frame: a field's length is cut off");
    const uint32_t length = GetU32(rest_.data());
    rest_.remove_prefix(4);
    if (length > rest_.size()) throw FrameError(u"Malformed frame: a field runs past the frame");
    const BytesView field = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return field;
}

Bytes PayloadReader::Raw() { return Bytes(Field()); }

Text PayloadReader::Text16() {
    // Copied straight out of the frame: a request is megabytes, and each copy counts.
    const BytesView raw = Field();
    if (raw.size() % 2 != 0) throw FrameError(u"Malformed frame: a text of an odd byte count");
    Text text(raw.size() / 2, u'\0');
    std::memcpy(text.data(), raw.data(), raw.size());
    return text;
}

bool PayloadReader::Flag() {
    const BytesView raw = Field();
    if (raw.size() != 1) throw FrameError(u"Malformed frame: a flag is not one byte");
    return raw[0] != 0;
}

void PayloadReader::End() const {
    if (!rest_.empty()) throw FrameError(u"Malformed frame: bytes after the last field");
}

}  // namespace component::host
