/*
 * Serves a string's bytes through a table of plain functions, so a caller needs only the
 * VantrelStream pointer. NewByteStream hands out a heap object that its own Destroy entry deletes,
 * and Read moves a position that starts at 0.
 */
#include "VantrelStream.h"

#include <algorithm>
#include <cstring>

namespace vantrel {
namespace {

struct ByteStream : VantrelStream {
    std::string bytes;
    size_t position = 0;
    uint32_t codePage = VANTREL_CODEPAGE_UTF8;
};

ByteStream* Of(VantrelStream* self) { return static_cast<ByteStream*>(self); }

int64_t VANTREL_CALL Size(VantrelStream* self) {
    return static_cast<int64_t>(Of(self)->bytes.size());
}

int32_t VANTREL_CALL Read(VantrelStream* self, void* buffer, int32_t capacity) {
    ByteStream* stream = Of(self);
    if (capacity < 0 || (capacity > 0 && !buffer)) return -1;
    // The position never passes the end, so the subtraction cannot wrap. Ten bytes read with
    // capacity 4 come as 4, 4, 2 and then 0.
    const size_t count =
        std::min(static_cast<size_t>(capacity), stream->bytes.size() - stream->position);
    if (count > 0) std::memcpy(buffer, stream->bytes.data() + stream->position, count);
    stream->position += count;
    return static_cast<int32_t>(count);
}

uint32_t VANTREL_CALL CodePage(VantrelStream* self) { return Of(self)->codePage; }

void VANTREL_CALL Destroy(VantrelStream* self) { delete Of(self); }

constexpr VantrelStreamFunctions kFunctions = {&Size, &Read, &CodePage, &Destroy};

}  // namespace

VantrelStream* NewByteStream(std::string bytes, uint32_t codePage) {
    auto* stream = new ByteStream;
    stream->functions = &kFunctions;
    stream->bytes = std::move(bytes);
    stream->codePage = codePage;
    return stream;
}

}  // namespace vantrel
