#pragma once

#include "platform/Text.h"

namespace environment {

// The stored form of the application key, protected under a key the system keeps for the user.
// The empty text stays empty. Throws BenchError when that key can be neither read nor made.
Text ProtectText(TextView plain);
// Whether the text carries the mark of the stored form, whether or not it unprotects here.
bool LooksProtected(TextView stored);
// The plain key; a value that does not unprotect (plain text, another user's, damaged) comes
// back unchanged.
Text UnprotectText(TextView stored);

}  // namespace environment
