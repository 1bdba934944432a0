#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/BenchError.h"
#include "platform/Text.h"

// The framing between the bench and its library host: each message is a 4-byte little-endian
// length followed by that many bytes. The payload is a one-byte kind followed by fields, each a
// 4-byte little-endian byte count and that many bytes (texts as UTF-16LE).
namespace component::host {

// Room for what a call in the bench's own process can take and give: a stream's text of up to
// 1 GiB of bytes in any code page is up to 2 GiB as UTF-16, and a request as long. A broken
// length costs no more memory than the bytes that really follow it (see ReadFrame).
inline constexpr uint32_t kMaxFrameBytes = (2u << 30) + (1u << 20);

// A frame that ended early, claimed more than the limit or held fields that do not add up.
class FrameError : public BenchError {
  public:
    using BenchError::BenchError;
};

// Reads up to `size` bytes into `buffer`; 0 only at the end of the input. Throws on failure.
using ReadSome = std::function<size_t(char* buffer, size_t size)>;
// Writes all `size` bytes. Throws on failure.
using WriteAll = std::function<void(const char* data, size_t size)>;

// One frame's payload; nullopt when the input ends cleanly before a frame begins. Throws
// FrameError for a frame cut off inside its length or its payload, or longer than `limit`.
std::optional<Bytes> ReadFrame(const ReadSome& read, uint32_t limit = kMaxFrameBytes);
// Throws FrameError, writing nothing, when the payload is longer than `limit`.
void WriteFrame(const WriteAll& write, BytesView payload, uint32_t limit = kMaxFrameBytes);

// Builds a payload.
class PayloadWriter {
  public:
    explicit PayloadWriter(uint8_t kind) { bytes_.push_back(static_cast<char>(kind)); }
    PayloadWriter& Add(TextView text);
    PayloadWriter& Add(BytesView bytes);
    PayloadWriter& Add(bool flag);
    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
};

// Reads a payload's fields in order; throws FrameError when a field runs past the end.
class PayloadReader {
  public:
    // Throws FrameError for an empty payload.
    explicit PayloadReader(BytesView payload);
    uint8_t kind() const { return kind_; }
    Text Text16();
    Bytes Raw();
    bool Flag();
    // Throws FrameError when bytes are left over.
    void End() const;

  private:
    BytesView Field();

    BytesView rest_;
    uint8_t kind_ = 0;
};

}  // namespace component::host
