#pragma once

#include "message/Json.h"
#include "platform/Text.h"

namespace message {

// Each throws BenchError (reader, cast or "no object" message) and returns nothing on failure.
Text DecodeDataText(TextView reply);
Text DecodeReplyData(TextView reply);
Text DecodeReplySummary(TextView dataText);
Text DecodeRetReply(TextView text);
Text ExtractRetMsg(TextView text);

// After trimming characters up to U+0020, the text begins with "{" and ends with "}".
bool LooksLikeJsonObject(TextView text);
// Sets the member to the object the text holds when the text looks like an object (a malformed
// one throws the reader's message and leaves the member as it was), else to the text as a string.
void SetNestedJsonMember(JsonObject& object, TextView name, TextView text);

}  // namespace message
