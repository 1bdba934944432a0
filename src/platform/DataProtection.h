#pragma once

#include <optional>

#include "platform/Text.h"

// Protection of small secrets under a key the system keeps for the current user. On Windows
// CryptProtectData; on POSIX AES-256-GCM under a 256-bit key in a file of mode 0600 in
// $QMBENCH_DATA_DIR, else $XDG_DATA_HOME/qmbench/, else ~/.local/share/qmbench/, created on
// first use.
namespace platform {

// The protected blob. Throws BenchError when the user's key cannot be read or made.
Bytes ProtectData(BytesView plain);
// The plain bytes; nullopt for a blob that was not protected under this user's key or was
// damaged.
std::optional<Bytes> UnprotectData(BytesView blob);

// Tests point the key file's folder at a folder of their own; an empty text returns to the
// environment variable and the per-user folder. No effect on Windows.
void SetDataProtectionDirectoryForTesting(TextView directory);

}  // namespace platform
