#pragma once

#include "platform/Text.h"

namespace vantrel {

// Answers one "CallVantrel" request with a reply envelope: {"data": Base64 of {"result",
// "message": Base64 of {"code","msg","method","echo"}}}. The request is the Base64 of a request
// envelope, the envelope itself, or the data/config wrapper around it. "InitParams" keeps the
// application key of its init configuration once its sign checks out; later methods are checked
// against that key. Never throws: every refusal is a reply with result "1".
Text AnswerRequest(TextView request);

// The reply is written into a buffer of at least this many characters, NUL included: the
// smallest block the bench hands over.
inline constexpr size_t kMaxReplyChars = 10000;

}  // namespace vantrel
