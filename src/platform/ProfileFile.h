#pragma once

#include <optional>

#include "platform/Text.h"

// A profile file ("[section]" lines followed by "key=value" lines). Sections and keys match
// without regard to case. On POSIX the bench's own code over a UTF-8 file: a write replaces one
// entry, keeps every other line byte for byte and replaces the file atomically, with writers of
// several processes serialised by a lock file beside it (path + ".lock"). Files of Windows
// editors read as well: lines ended by CR LF, LF or CR, a file that is not UTF-8 (nor marked as
// such) taken in the ANSI code page, and a UTF-16LE file (with its mark), which stays UTF-16LE.
// A write keeps an ANSI file ANSI, unless the code page lacks a character of the entry; then the
// whole file becomes UTF-8.
namespace platform::profile {

// The value, whole; nullopt when the file, the section or the key is missing or unreadable.
std::optional<Text> ReadString(TextView path, TextView section, TextView key);

// Creates file, section and key as needed. False when the file cannot be written, and for a
// section, key or value the format cannot hold (a line break or NUL anywhere, "]" in the
// section, "=" in the key, a blank section or key).
bool WriteString(TextView path, TextView section, TextView key, TextView value);

}  // namespace platform::profile
