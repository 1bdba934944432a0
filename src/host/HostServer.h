#pragma once

#include "platform/Text.h"

namespace host {

// Carries out one request frame of the bench with the invoker's in-process calls and returns the
// answer frame. Every error of the call becomes an error answer; a malformed request too.
Bytes AnswerRequest(BytesView request);

}  // namespace host
