#pragma once

#include "platform/Text.h"

namespace environment {

// Where config.ini (Settings) and the default log folder (Data) go, ending in a separator. A run
// from the build folder keeps both beside the executable. An installed bench is shared by several
// users, few of whom may write beside it, so it keeps them in the user's own folders:
// $XDG_CONFIG_HOME (else ~/.config), respectively $XDG_DATA_HOME (else ~/.local/share), then
// "qmbench/".
enum class FilesKind { Settings, Data };
Text FilesFolder(FilesKind kind);
// The settings file's full path, as the two operations below locate it.
Text SettingsFilePath();

// The reference library kept with the bench holds the key of its last InitParams call in the
// state file that QMBENCH_VANTREL_STATE names, so that the service and the bench's own loads of
// it check requests against the same key. ./run names one in the build folder; an installed bench
// names the user's own, as the installed service's launcher does. A name already given stays.
void NameReferenceLibraryState();

// "config.ini" in FilesFolder(Settings), created with its folder on the first write. Neither
// operation raises: a failed write returns false, a failed read the empty text. Reads return at
// most maxLength characters (2047 by default).
constexpr size_t kMaxIniValueLength = 2047;
bool WriteIniValue(TextView section, TextView key, TextView value);
Text ReadIniValue(TextView section, TextView key, size_t maxLength = kMaxIniValueLength);

Text LeftText(TextView text, int count);
Text RightText(TextView text, int count);
Text RightTextBefore(TextView text, int dropCount, int takeCount);

}  // namespace environment
