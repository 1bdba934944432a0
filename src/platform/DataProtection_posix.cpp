#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/BenchError.h"
#include "platform/DataProtection.h"
#include "platform/FileSystem.h"
#include "platform/Utf.h"

namespace platform {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Binds blobs to this use, so a blob made for something else under the same key never opens.
constexpr BytesView kAssociatedData = "qmbench application key";

std::mutex g_mutex;
Text g_override;

Text WithSeparator(Text dir) {
    if (dir.empty() || dir.back() != u'/') dir.push_back(u'/');
    return dir;
}

Text KeyDirectory() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return WithSeparator(g_override);
    }
    if (const char* dir = std::getenv("QMBENCH_DATA_DIR"); dir && *dir) {
        return WithSeparator(FromUtf8Lossy(dir));
    }
    // A relative XDG folder is ignored, as the XDG rules say: it would follow the working folder.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        return WithSeparator(FromUtf8Lossy(data)) + u"qmbench/";
    }
    Text home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = FromUtf8Lossy(h);
    } else if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        home = FromUtf8Lossy(pw->pw_dir);
    } else {
        home = u"/tmp";
    }
    return WithSeparator(home) + u".local/share/qmbench/";
}

Text KeyFile() { return KeyDirectory() + u"protection.key"; }

[[noreturn]] void Fail(const char* what) {
    throw BenchError(u"Cannot protect the data: " + FromUtf8Lossy(what));
}

// The key is the user's secret, and the folder it lies in may be shared (a home folder under
// /tmp, a data folder named by the environment): a folder that others can write to, or a key file
// that is not the user's alone, may hold a key that someone else planted and can read.
bool UsersAlone(const struct stat& st, mode_t othersBits) {
    return st.st_uid == ::geteuid() && (st.st_mode & othersBits) == 0;
}

bool KeyFolderIsUsers() {
    struct stat st {};
    return ::stat(ToUtf8(KeyDirectory()).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           UsersAlone(st, 022);
}

std::optional<Bytes> ExistingKey() {
    if (!KeyFolderIsUsers()) return std::nullopt;
    const int fd =
        ::open(ToUtf8(KeyFile()).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    Bytes key(kKeySize + 1, '\0');
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && UsersAlone(st, 077)) {
        do {
            got = ::read(fd, key.data(), key.size());
        } while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    if (got != static_cast<ssize_t>(kKeySize)) return std::nullopt;
    key.resize(kKeySize);
    return key;
}

// The user's key, made on first use, under a lock so that the temporary file can have a fixed
// name: a maker killed half-way leaves that one file, which the next maker overwrites. The key
// is linked to its final name, which never replaces a key that is already there (one made by a
// process that took no lock); whoever comes second takes the key that is there.
Bytes UserKey() {
    if (std::optional<Bytes> key = ExistingKey()) return *key;
    Text directory = KeyDirectory();
    if (!CreateDirectories(directory, true)) Fail("the key folder cannot be made");
    if (!KeyFolderIsUsers()) Fail("the key folder is not the user's alone");
    if (FileExists(KeyFile())) Fail("the key file is damaged or not the user's alone");
    std::optional<FileLock> lock = FileLock::Acquire(KeyFile() + u".lock");
    if (!lock) Fail("the key file cannot be made");
    if (std::optional<Bytes> key = ExistingKey()) return *key;  // made while we waited
    if (FileExists(KeyFile())) Fail("the key file is damaged or not the user's alone");

    Bytes key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1) {
        Fail("no random bytes");
    }
    std::string finalPath = ToUtf8(KeyFile());
    std::string temp = finalPath + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) Fail("the key file cannot be made");
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) StopBeforeRenameIfAsked(KeyFile());
    int linked = ok ? ::link(temp.c_str(), finalPath.c_str()) : -1;
    int linkError = errno;
    ::unlink(temp.c_str());
    if (!ok) Fail("the key file cannot be written");
    if (linked == 0) return key;
    if (linkError == EEXIST) {
        if (std::optional<Bytes> winner = ExistingKey()) return *winner;
        Fail("the key file is damaged or not the user's alone");
    }
    Fail("the key file cannot be made");
}

struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

const unsigned char* U8(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
unsigned char* U8(char* p) { return reinterpret_cast<unsigned char*>(p); }

}  // namespace

Bytes ProtectData(BytesView plain) {
    Bytes key = UserKey();
    Bytes blob(kNonceSize + plain.size() + kTagSize, '\0');
    if (RAND_bytes(U8(blob.data()), kNonceSize) != 1) Fail("no random bytes");
    Cipher ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int tail = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U8(key.data()),
                           U8(blob.data())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, U8(kAssociatedData.data()),
                          static_cast<int>(kAssociatedData.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), U8(blob.data() + kNonceSize), &len, U8(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), U8(blob.data() + kNonceSize + len), &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                            blob.data() + kNonceSize + plain.size()) != 1) {
        Fail("encryption failed");
    }
    return blob;
}

std::optional<Bytes> UnprotectData(BytesView blob) {
    if (blob.size() < kNonceSize + kTagSize) return std::nullopt;
    // No key yet means nothing was ever protected for this user; do not make one just to fail.
    std::optional<Bytes> key = ExistingKey();
    if (!key) return std::nullopt;
    size_t size = blob.size() - kNonceSize - kTagSize;
    Bytes plain(size, '\0');
    Bytes tag(blob.substr(kNonceSize + size));
    Cipher ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int tail = 0;
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U8(key->data()),
                           U8(blob.data())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, U8(kAssociatedData.data()),
                          static_cast<int>(kAssociatedData.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), U8(plain.data()), &len, U8(blob.data() + kNonceSize),
                          static_cast<int>(size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), U8(plain.data() + len), &tail) != 1) {
        return std::nullopt;
    }
    return plain;
}

void SetDataProtectionDirectoryForTesting(TextView directory) {
    std::lock_guard lock(g_mutex);
    g_override.assign(directory);
}

}  // namespace platform
