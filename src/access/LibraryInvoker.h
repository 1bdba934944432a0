#pragma once

#include <optional>
#include <vector>

#include "access/ExchangeRecord.h"
#include "access/VantrelAbi.h"
#include "platform/Text.h"

// Not "access": POSIX declares a global function of that name, which a namespace may not share.
namespace component {

class CancelToken;
class LibraryHost;

// Where a call runs: in this process, or in a library host when one is given; a cancel through
// the token ends a hosted call (an in-process call cannot be cancelled).
struct LibraryTransport {
    LibraryHost* host = nullptr;
    CancelToken* cancel = nullptr;
};

// Each throws BenchError with the messages of the invoker; the library is released afterwards.
// The path is trimmed of leading and trailing characters up to U+0020. A path without "/" is
// looked up along the system's library paths, not in the current folder (as the Windows loader
// would search its own paths). An error's detail names the library path and, for a failed load,
// the loader's reason ("<path>: <reason>"); for a fault in the call, the fault.
// Each call, whatever its outcome, is reported to the recorder when one is given.
Text CallIndustryLibrary(TextView path, TextView request, ExchangeRecorder* recorder = nullptr,
                         const LibraryTransport& transport = {});
// CallInternalLibrary's reply is at most the 10,000 characters of its block: a library that fills
// the whole block without a NUL gives all of them.
Text CallInternalLibrary(TextView path, TextView request, ExchangeRecorder* recorder = nullptr,
                         const LibraryTransport& transport = {});
Text CallNamedExport(TextView path, TextView exportName, TextView data, TextView config,
                     ExchangeRecorder* recorder = nullptr, const LibraryTransport& transport = {});

// Never raises: a failure comes back as a notice (with a detail as for the errors above); the
// library stays loaded.
struct TryCallResult {
    std::optional<Text> reply;
    Text notice;
    Text detail;
};
TryCallResult TryCallIndustryLibrary(TextView pathField, TextView request,
                                     ExchangeRecorder* recorder = nullptr,
                                     const LibraryTransport& transport = {});

// Sizes of the reply buffers, in characters.
inline constexpr size_t kLargeReplyChars = 1048576;
inline constexpr size_t kReplyBlockChars = 10000;

// A text in the counted form a named export receives (see VantrelAbi.h); it owns its storage.
class CountedText {
  public:
    explicit CountedText(TextView text);
    // Null for an empty text, else the first character with the header 12 bytes before it.
    const VantrelChar* get() const;

  private:
    std::vector<char16_t> storage_;
};

// The whole content of a stream object decoded with the stream's own text encoding. Throws
// BenchError when the stream misbehaves or names an encoding the bench does not read. Does not
// destroy the stream.
Text ReadStreamText(VantrelStream* stream);

}  // namespace component
