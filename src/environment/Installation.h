#pragma once

#include "platform/Text.h"

namespace environment {

// True when the assistant's registration has a non-empty default value.
bool AssistantInstalled();
// The named value of the installation record; the default when the record cannot be opened.
// Throws BenchError for a value of a non-string type or a refused read.
Text ReadInstallLocation(TextView valueName, TextView defaultValue);

}  // namespace environment
