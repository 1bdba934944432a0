#pragma once

#include "platform/Text.h"

namespace message {

// Lays a JSON-ish text out for reading, one character walk, never fails.
Text FormatJsonText(TextView unit, TextView text);

}  // namespace message
