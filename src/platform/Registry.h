#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/Text.h"

// The system registry. On Windows the real one; on POSIX a per-user file store in the ".reg"
// text format, one file per root key ("HKEY_LOCAL_MACHINE.reg", ...) in the folder
// $QMBENCH_REGISTRY_DIR, else $XDG_CONFIG_HOME/qmbench/registry/, else
// ~/.config/qmbench/registry/. Write permission on a root's file (by its mode bits, which hold
// for root too) stands for the right to open its keys for writing.
namespace platform::registry {

enum class Root { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };
enum class Access { Read, ReadWrite };

// Value types with the system's numbers.
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kString = 1;
inline constexpr std::uint32_t kExpandString = 2;
inline constexpr std::uint32_t kBinary = 3;
inline constexpr std::uint32_t kDword = 4;
inline constexpr std::uint32_t kMultiString = 7;
inline constexpr std::uint32_t kQword = 11;

struct Value {
    std::uint32_t type = kNone;
    // The data as the system keeps it: strings are UTF-16LE with their terminating NUL.
    Bytes data;
};

struct QueryResult {
    enum class Status { Found, Missing, Refused };
    Status status = Status::Missing;
    Value value;
};

// An open key. Opening never creates; a key is closed when the object goes.
class Key {
  public:
    // nullopt when the key does not exist or the access asked for is refused. A leading "\" in
    // path means "from the root" and is ignored. Key names match without regard to case.
    static std::optional<Key> Open(Root root, TextView path, Access access);
    Key(Key&&) noexcept;
    Key& operator=(Key&&) noexcept;
    ~Key();

    // An empty name is the key's default value.
    QueryResult Query(TextView valueName) const;

    struct Impl;

  private:
    explicit Key(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Creates the key (and its parents) when missing and sets a string value; an empty name sets
// the default value. Throws BenchError "Failed to set data for '<name>'" when the store cannot
// be written (a root not writable included).
void WriteString(Root root, TextView keyPath, TextView valueName, TextView value);

// Tests point the POSIX store at a folder of their own; an empty text returns to the
// environment variable and the per-user folder. No effect on Windows.
void SetStoreDirectoryForTesting(TextView directory);
// The folder in use, ending in a separator.
Text StoreDirectory();

}  // namespace platform::registry
