#pragma once

#include "platform/Text.h"

namespace message {

// Each throws BenchError (reader, cast or "no object" message) and returns nothing on failure.
Text DecodeDataText(TextView reply);
Text DecodeReplyData(TextView reply);
Text DecodeReplySummary(TextView dataText);
Text DecodeRetReply(TextView text);
Text ExtractRetMsg(TextView text);

}  // namespace message
