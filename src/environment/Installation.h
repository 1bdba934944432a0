#pragma once

#include "platform/Text.h"

namespace environment {

// True when the assistant's registration has a non-empty default value.
bool AssistantInstalled();
// The named value of the installation record; the default when the record cannot be opened.
// Throws BenchError for a value of a non-string type or a refused read.
Text ReadInstallLocation(TextView valueName, TextView defaultValue);

// Records the assistant as installed in installLocation: the registration's default value (the
// icon of the assistant's program there) and the installation record's "InstallLocation".
// Both keys are created when missing. Throws BenchError when the registry cannot be written.
void RegisterAssistant(TextView installLocation);

}  // namespace environment
