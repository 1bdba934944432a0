/*
 * Keeps a registry in .reg text files, one for each root, on POSIX systems. For a read, the file's
 * bytes pass through DecodeFile and Parse into a list of keys with their values, and Open keeps
 * just the wanted key's values, so Query answers from that snapshot and does not see later writes.
 * WriteString parses the whole file again under a lock file, changes one value in memory and
 * replaces the file with what Render makes of the list. Comments and lines that did not parse are
 * therefore gone after a write. Names compare without regard to ASCII case.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/BenchError.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "platform/Utf.h"

namespace platform::registry {
namespace {

// Guards g_override, which one thread may set while another asks for the store's folder.
std::mutex g_mutex;
// Empty means no override: StoreDirectory then goes on to the environment.
Text g_override;

// Render puts this first. Parse does not check it: no key is open yet at that point, so the line
// is passed over.
constexpr TextView kHeader = u"Windows Registry Editor Version 5.00";

// The full name also names the root's file and is what Render writes; the short one is only
// accepted when reading.
struct RootName {
    Root root;
    TextView full;
    TextView shortName;
};

constexpr RootName kRoots[] = {
    {Root::ClassesRoot, u"HKEY_CLASSES_ROOT", u"HKCR"},
    {Root::CurrentUser, u"HKEY_CURRENT_USER", u"HKCU"},
    {Root::LocalMachine, u"HKEY_LOCAL_MACHINE", u"HKLM"},
    {Root::Users, u"HKEY_USERS", u"HKU"},
    {Root::CurrentConfig, u"HKEY_CURRENT_CONFIG", u"HKCC"},
};

const RootName& NameOf(Root root) {
    for (const RootName& r : kRoots) {
        if (r.root == root) return r;
    }
    // Reached just for a Root value that is not in the table; the reference needs something to
    // refer to.
    return kRoots[0];
}

// Folds ASCII letters only, so "Key" and "KEY" are one name while "Ä" and "ä" stay two.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? c + 0x20 : c; }

bool SameName(TextView a, TextView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

// Does not check that the prefix ends at a separator: "A\BC" starts with "A\B". Callers that mean
// subkeys look at the next character themselves.
bool StartsWithName(TextView s, TextView prefix) {
    return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

// "\A\\B\" -> "A\B": the store keeps key paths without leading, trailing or doubled separators.
Text NormalisePath(TextView path) {
    Text out;
    for (char16_t c : path) {
        // A separator is dropped when nothing has been kept yet or the last kept character is one,
        // so a run shrinks to its first.
        if (c == u'\\' && (out.empty() || out.back() == u'\\')) continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == u'\\') out.pop_back();
    return out;
}

struct StoredValue {
    Text name;  // empty: the default value
    Value value;
};

// The path is normalised and relative to the root; an empty one is the root key itself. Parse
// makes one entry for each path and one value for each name, ignoring case, and keeps the spelling
// it met first.
struct StoredKey {
    Text path;
    std::vector<StoredValue> values;
};

// Splits units by arithmetic, so the bytes do not depend on the machine's byte order: "A" with a
// terminator gives 41 00 00 00.
Bytes Utf16Le(TextView text, bool terminate) {
    Bytes out;
    out.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    if (terminate) out.append(2, '\0');
    return out;
}

// The bytes FF FE at the start select UTF-16LE; anything else is read as UTF-8, where broken
// pieces become U+FFFD instead of failing the file.
Text DecodeFile(BytesView bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        Text out;
        // Starts after the mark; an odd last byte has no partner and is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            // Plain char may be signed, and a byte such as E9 would then spread its sign bit over
            // the upper half of the unit.
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        return out;
    }
    // Without this the mark would stick to the first line as a character of its own.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return FromUtf8Lossy(bytes);
}

// Gives -1 for anything but a hex digit; callers must test for it before they shift the result in.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// "aa,bb,\ cc" (line continuations already joined) -> bytes; nullopt when malformed.
std::optional<Bytes> ParseHexBytes(TextView s) {
    Bytes out;
    size_t i = 0;
    // A backslash counts as a blank here, so it may stand between bytes without making the data
    // malformed.
    auto skip = [&] {
        while (i < s.size() && (IsSpace(s[i]) || s[i] == u'\\')) ++i;
    };
    skip();
    while (i < s.size()) {
        int hi = HexDigit(s[i]);
        int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
        // A byte needs two digits: "1,2" fails, because the comma is taken for the low digit.
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi << 4 | lo));
        i += 2;
        skip();
        // A comma must follow unless the text ends. One trailing comma is accepted, so "aa," gives
        // one byte, and empty input gives empty bytes, not nullopt.
        if (i < s.size()) {
            if (s[i] != u',') return std::nullopt;
            ++i;
            skip();
        }
    }
    return out;
}

// A quoted name or string at s[i] ("\\" and "\"" escaped); i moves past the closing quote.
std::optional<Text> ParseQuoted(TextView s, size_t& i) {
    if (i >= s.size() || s[i] != u'"') return std::nullopt;
    Text out;
    for (++i; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c == u'"') {
            ++i;
            return out;
        }
        // Only these two pairs are escapes; a backslash before any other character stays in the
        // text as it is.
        if (c == u'\\' && i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"')) {
            out.push_back(s[++i]);
        } else {
            out.push_back(c);
        }
    }
    // The closing quote never came. By now i stands at the end of the text.
    return std::nullopt;
}

// Picks the type from the prefix and turns the text into the raw bytes a registry value holds. On
// nullopt Parse skips the line and leaves an earlier value of that name alone.
std::optional<Value> ParseData(TextView s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    if (!s.empty() && s.front() == u'"') {
        size_t i = 0;
        std::optional<Text> text = ParseQuoted(s, i);
        // The closing quote must be the last character, so a string with anything after it is
        // refused.
        if (!text || i != s.size()) return std::nullopt;
        return Value{kString, Utf16Le(*text, true)};
    }
    if (StartsWithName(s, u"dword:")) {
        TextView digits = s.substr(6);
        // Eight digits fill 32 bits exactly; a ninth would push the first one out.
        if (digits.empty() || digits.size() > 8) return std::nullopt;
        std::uint32_t n = 0;
        for (char16_t c : digits) {
            int d = HexDigit(c);
            if (d < 0) return std::nullopt;
            n = n << 4 | static_cast<std::uint32_t>(d);
        }
        Bytes data;
        // Lowest byte first: "dword:00000102" is stored as 02 01 00 00.
        for (int b = 0; b < 4; ++b) data.push_back(static_cast<char>((n >> (8 * b)) & 0xFF));
        return Value{kDword, data};
    }
    if (StartsWithName(s, u"hex:")) {
        auto bytes = ParseHexBytes(s.substr(4));
        if (!bytes) return std::nullopt;
        return Value{kBinary, *bytes};
    }
    if (StartsWithName(s, u"hex(")) {
        size_t close = s.find(u"):");
        // The type is one to eight hex digits starting at index 4. For "hex(7):" close is 5 and
        // the type is 7; close at 4 means no digits, and beyond 12 means more than eight.
        if (close == TextView::npos || close == 4 || close > 12) return std::nullopt;
        std::uint32_t type = 0;
        for (char16_t c : s.substr(4, close - 4)) {
            int d = HexDigit(c);
            if (d < 0) return std::nullopt;
            type = type << 4 | static_cast<std::uint32_t>(d);
        }
        auto bytes = ParseHexBytes(s.substr(close + 2));
        if (!bytes) return std::nullopt;
        return Value{type, *bytes};
    }
    return std::nullopt;
}

// Every key of the root's file; lines that do not parse and keys of other roots are passed
// over. A deletion ("[-key]", "name"=-) removes what the lines before it made, as importing the
// file into the system's registry would: the key with its subkeys, or the value.
std::vector<StoredKey> Parse(TextView text, Root root) {
    // Join continuation lines ("\" at the end) into logical lines.
    std::vector<Text> lines;
    Text current;
    size_t pos = 0;
    // With <= an empty text and a text ending in a newline still yield a last, empty line. That
    // line also closes a continuation left open just before it.
    while (pos <= text.size()) {
        size_t end = text.find(u'\n', pos);
        if (end == TextView::npos) end = text.size();
        TextView line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        TextView trimmed = line;
        while (!trimmed.empty() && IsSpace(trimmed.back())) trimmed.remove_suffix(1);
        // Looks at the start of the logical line, which is in current once a continuation has
        // begun.
        TextView start = current.empty() ? line : TextView(current);
        while (!start.empty() && IsSpace(start.front())) start.remove_prefix(1);
        bool header = !start.empty() && start.front() == u'[';
        // A section header is never continued, even if a backslash ends it.
        if (!header && !trimmed.empty() && trimmed.back() == u'\\') {
            current.append(trimmed.substr(0, trimmed.size() - 1));
        } else {
            current.append(line);
            lines.push_back(std::move(current));
            // A moved-from string may hold anything, and the next round tests whether it is empty.
            current.clear();
        }
        pos = end + 1;
    }
    // The text ended on a continuation mark with no newline after it; what was gathered still
    // counts as a line.
    if (!current.empty()) lines.push_back(std::move(current));

    const RootName& names = NameOf(root);
    std::vector<StoredKey> keys;
    // The key that value lines go to. While it is null they are skipped: before the first header,
    // and after a deletion, a malformed header or one of another root.
    StoredKey* key = nullptr;
    for (const Text& raw : lines) {
        TextView line = raw;
        while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
        if (line.empty() || line.front() == u';') continue;
        if (line.front() == u'[') {
            // Must come before the list changes, because adding or erasing entries can move the
            // one this points to.
            key = nullptr;
            // The last bracket closes the header, since a key name may hold "]" itself. What
            // follows it is ignored.
            size_t close = line.rfind(u']');
            if (close == TextView::npos) continue;
            const bool deletion = line.size() > 1 && line[1] == u'-';
            const size_t from = deletion ? 2 : 1;
            if (close < from) continue;
            TextView path = line.substr(from, close - from);
            TextView rest;
            if (StartsWithName(path, names.full)) {
                rest = path.substr(names.full.size());
            } else if (StartsWithName(path, names.shortName)) {
                rest = path.substr(names.shortName.size());
            } else {
                continue;
            }
            // The root's name must end here: "HKU2\A" begins with "HKU" but leaves "2\A" and is
            // refused.
            if (!rest.empty() && rest.front() != u'\\') continue;
            Text normal = NormalisePath(rest);
            if (deletion) {
                // For "A\B" this removes "A\B" and "A\B\C" but keeps "A\BC", whose next character
                // is no separator.
                std::erase_if(keys, [&](const StoredKey& k) {
                    return SameName(k.path, normal) ||
                           (k.path.size() > normal.size() && k.path[normal.size()] == u'\\' &&
                            StartsWithName(k.path, normal));
                });
                continue;
            }
            // A header that comes again carries on with the earlier entry, so its values are
            // merged.
            for (StoredKey& k : keys) {
                if (SameName(k.path, normal)) key = &k;
            }
            if (!key) {
                keys.push_back(StoredKey{normal, {}});
                key = &keys.back();
            }
            continue;
        }
        if (!key) continue;
        Text name;
        size_t i = 0;
        if (line.front() == u'@') {
            // "@" is the default value and leaves the name empty, just as a quoted empty name
            // does.
            i = 1;
        } else {
            std::optional<Text> quoted = ParseQuoted(line, i);
            if (!quoted) continue;
            name = std::move(*quoted);
        }
        while (i < line.size() && IsSpace(line[i])) ++i;
        if (i >= line.size() || line[i] != u'=') continue;
        TextView data = line.substr(i + 1);
        while (!data.empty() && IsSpace(data.front())) data.remove_prefix(1);
        while (!data.empty() && IsSpace(data.back())) data.remove_suffix(1);
        // Only a bare dash deletes; a quoted one is ordinary string data.
        if (data == u"-") {
            std::erase_if(key->values,
                          [&](const StoredValue& v) { return SameName(v.name, name); });
            continue;
        }
        std::optional<Value> value = ParseData(data);
        if (!value) continue;
        bool replaced = false;
        // The last line for a name wins but keeps the place of the first.
        for (StoredValue& v : key->values) {
            if (SameName(v.name, name)) {
                v.value = *value;
                replaced = true;
            }
        }
        if (!replaced) key->values.push_back(StoredValue{std::move(name), std::move(*value)});
    }
    return keys;
}

// The reverse of ParseQuoted: every backslash and quote gets a backslash before it.
Text Escape(TextView s) {
    Text out;
    for (char16_t c : s) {
        if (c == u'\\' || c == u'"') out.push_back(u'\\');
        out.push_back(c);
    }
    return out;
}

// The reverse of ParseData. The short forms are used only when the bytes have the shape the type
// calls for; otherwise they are written as hex with their type, so a dword of three bytes keeps
// its three bytes.
Text RenderData(const Value& value) {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    const Bytes& d = value.data;
    if (value.type == kString && d.size() >= 2 && d.size() % 2 == 0 && d[d.size() - 1] == 0 &&
        d[d.size() - 2] == 0) {
        Text text;
        // Stops before the two terminator bytes, which ParseData adds again.
        for (size_t i = 0; i + 2 < d.size(); i += 2) {
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(d[i]) |
                                                 static_cast<unsigned char>(d[i + 1]) << 8));
        }
        // A quoted string holds neither a NUL nor a line break; others keep their bytes as hex.
        if (text.find_first_of(TextView(u"\0\r\n", 3)) == Text::npos) {
            return u"\"" + Escape(text) + u"\"";
        }
    }
    if (value.type == kDword && d.size() == 4) {
        Text out = u"dword:";
        // The bytes are stored lowest first and written highest first: 02 01 00 00 becomes
        // 00000102.
        for (int b = 3; b >= 0; --b) {
            unsigned char byte = static_cast<unsigned char>(d[static_cast<size_t>(b)]);
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
        return out;
    }
    Text out = u"hex";
    if (value.type != kBinary) {
        out += u"(";
        Text digits;
        std::uint32_t t = value.type;
        // Runs at least once, so type 0 still gets a digit and gives "hex(0):".
        do {
            digits.insert(digits.begin(), kHex[t & 15]);
            t >>= 4;
        } while (t != 0);
        out += digits + u")";
    }
    out += u":";
    for (size_t i = 0; i < d.size(); ++i) {
        if (i) out += u",";
        unsigned char byte = static_cast<unsigned char>(d[i]);
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 15]);
    }
    return out;
}

// A key without values still gets its header, since that line is all that makes it exist. The
// result is UTF-8 without a mark, which DecodeFile reads by its second branch.
Bytes Render(const std::vector<StoredKey>& keys, Root root) {
    Text out = Text(kHeader) + u"\r\n\r\n";
    Text rootName(NameOf(root).full);
    for (const StoredKey& key : keys) {
        // The root key's own header has no separator after the root's name.
        out += u"[" + rootName + (key.path.empty() ? u"" : u"\\" + key.path) + u"]\r\n";
        for (const StoredValue& v : key.values) {
            out += (v.name.empty() ? Text(u"@") : u"\"" + Escape(v.name) + u"\"") + u"=" +
                   RenderData(v.value) + u"\r\n";
        }
        out += u"\r\n";
    }
    return ToUtf8(out);
}

// Plain joining works because StoreDirectory's result ends in a separator.
Text RootFile(Root root) { return StoreDirectory() + Text(NameOf(root).full) + u".reg"; }

// Root bypasses permission checks, so the mode bits are read here: a file without write
// permission for the user's class counts as read-only for everyone, as a key's access list
// would.
bool Writable(TextView file) {
    std::string native = ToUtf8(file);
    struct stat st {};
    // A file that cannot be examined counts as not writable.
    if (::stat(native.c_str(), &st) != 0) return false;
    mode_t bit = S_IWOTH;
    // Just one class applies, the owner's first: an owner without the write bit is refused even if
    // the group has it.
    if (st.st_uid == ::geteuid()) {
        bit = S_IWUSR;
    } else if (st.st_gid == ::getegid()) {
        bit = S_IWGRP;
    }
    // The access call adds what the mode bits do not show, such as a file system mounted
    // read-only.
    return (st.st_mode & bit) != 0 && ::access(native.c_str(), W_OK) == 0;
}

Text HomeDirectory() {
    // An empty HOME counts as unset; the user database comes next and /tmp last.
    if (const char* home = std::getenv("HOME"); home && *home) return FromUtf8Lossy(home);
    if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return FromUtf8Lossy(pw->pw_dir);
    return u"/tmp";
}

Text WithSeparator(Text dir) {
    if (dir.empty() || dir.back() != u'/') dir.push_back(u'/');
    return dir;
}

}  // namespace

// Holds a copy of the values and neither a file nor a lock, so an open Key does not hinder
// writers.
struct Key::Impl {
    std::vector<StoredValue> values;
};

Key::Key(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The defaulted members stand here, after Impl is complete, because unique_ptr must be able to
// destroy it.
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;
Key::~Key() = default;

// Gives nullopt when the root's file cannot be read, when write access is asked for and the file
// is read-only, or when the key is not there.
std::optional<Key> Key::Open(Root root, TextView path, Access access) {
    Text file = RootFile(root);
    std::optional<Bytes> bytes = ReadFileBytes(file);
    if (!bytes) return std::nullopt;
    if (access == Access::ReadWrite && !Writable(file)) return std::nullopt;
    Text wanted = NormalisePath(path);
    // The root itself exists as soon as its file can be read, even without a header of its own.
    bool exists = wanted.empty();
    auto impl = std::make_unique<Impl>();
    for (StoredKey& key : Parse(DecodeFile(*bytes), root)) {
        if (SameName(key.path, wanted)) {
            impl->values = std::move(key.values);
            exists = true;
        } else if (key.path.size() > wanted.size() && key.path[wanted.size()] == u'\\' &&
                   StartsWithName(key.path, wanted)) {
            exists = true;  // a subkey's header implies its parents
        }
    }
    if (!exists) return std::nullopt;
    return Key(std::move(impl));
}

// An empty name asks for the default value.
QueryResult Key::Query(TextView valueName) const {
    for (const StoredValue& v : impl_->values) {
        if (SameName(v.name, valueName)) return QueryResult{QueryResult::Status::Found, v.value};
    }
    return QueryResult{};
}

void WriteString(Root root, TextView keyPath, TextView valueName, TextView value) {
    Text failure = u"Failed to set data for '" + Text(valueName) + u"'";
    // The detail names the store's folder or file, which the message of the system's registry
    // has no need to.
    Text directory = StoreDirectory();
    if (!CreateDirectories(directory, true)) {
        throw BenchError(failure, u"the folder cannot be made: " + directory);
    }
    Text file = RootFile(root);
    // Taken before the read and kept until the function ends. Otherwise two writers could start
    // from the same text, and the later one would drop the earlier one's value.
    std::optional<FileLock> lock = FileLock::Acquire(file + u".lock");
    if (!lock) throw BenchError(failure, u"the lock cannot be taken: " + file + u".lock");
    std::optional<Bytes> bytes = ReadFileBytes(file);
    // A missing file is normal at the first write. One that exists but cannot be read must stop
    // here, or the new file would replace its keys with this single one.
    if (!bytes && FileExists(file)) throw BenchError(failure, u"cannot be read: " + file);
    if (bytes && !Writable(file)) throw BenchError(failure, u"cannot be written: " + file);

    std::vector<StoredKey> keys =
        bytes ? Parse(DecodeFile(*bytes), root) : std::vector<StoredKey>{};
    Text path = NormalisePath(keyPath);
    StoredKey* key = nullptr;
    for (StoredKey& k : keys) {
        if (SameName(k.path, path)) key = &k;
    }
    // Parents need no entries of their own, as Open infers them from the subkey's path.
    if (!key) {
        keys.push_back(StoredKey{path, {}});
        key = &keys.back();
    }
    // The value becomes a string whatever type it had before.
    Value stored{kString, Utf16Le(value, true)};
    bool replaced = false;
    for (StoredValue& v : key->values) {
        if (SameName(v.name, valueName)) {
            v.value = stored;
            replaced = true;
        }
    }
    if (!replaced) key->values.push_back(StoredValue{Text(valueName), stored});
    if (!ReplaceFileAtomically(file, Render(keys, root))) {
        throw BenchError(failure, u"cannot be written: " + file);
    }
}

// An empty view takes the override away again.
void SetStoreDirectoryForTesting(TextView directory) {
    std::lock_guard lock(g_mutex);
    g_override.assign(directory);
}

// The override comes first, then QMBENCH_REGISTRY_DIR, then the user's configuration folder. Each
// call looks again, so a changed environment takes effect at once.
Text StoreDirectory() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return WithSeparator(g_override);
    }
    if (const char* dir = std::getenv("QMBENCH_REGISTRY_DIR"); dir && *dir) {
        return WithSeparator(FromUtf8Lossy(dir));
    }
    Text base;
    // A relative XDG folder is ignored, as the XDG rules say: it would follow the working folder.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        base = WithSeparator(FromUtf8Lossy(config));
    } else {
        base = WithSeparator(HomeDirectory()) + u".config/";
    }
    return base + u"qmbench/registry/";
}

}  // namespace platform::registry
