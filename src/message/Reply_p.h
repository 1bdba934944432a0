#pragma once

// The two ways the reply decoders work, side by side for their tests and the fuzz target.
// Internal to the message layer: include Reply.h instead.

#include <optional>

#include "platform/Text.h"

namespace message::detail {

// Through a whole document of each text: the plain way, the reference for the streaming paths,
// and the fallback for replies the streaming path leaves alone.
Text DecodeDataTextByDocument(TextView reply);
Text DecodeReplyDataByDocument(TextView reply);
Text DecodeReplySummaryByDocument(TextView dataText);

// Streaming, without documents: each text is read once and written once. Nullopt when the
// envelope's first "data" or the reply data's first "message" is missing or not a string (rare
// shapes the document path decodes instead); errors are those of the document path.
std::optional<Text> DecodeReplyDataStreamed(TextView reply);
Text DecodeDataTextStreamed(TextView reply);
Text DecodeReplySummaryStreamed(TextView dataText);

}  // namespace message::detail
