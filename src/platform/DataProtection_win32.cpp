#include <windows.h>
// After windows.h, which it needs.
#include <dpapi.h>

#include "platform/BenchError.h"
#include "platform/DataProtection.h"
#include "platform/Md5.h"

namespace platform {
namespace {

// Binds blobs to this use, so a blob the user protected for something else never opens here.
constexpr char kEntropy[] = "qmbench application key";

DATA_BLOB Blob(BytesView bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// The plain bytes travel with their digest: Wine's CryptUnprotectData hands back damaged data
// instead of refusing it, and a damaged key must never be taken for the user's.
constexpr size_t kTagSize = 16;

Bytes Tagged(BytesView plain) {
    const Md5Digest tag = Md5(plain);
    return Bytes(plain) + Bytes(reinterpret_cast<const char*>(tag.data()), tag.size());
}

Bytes Take(DATA_BLOB& out) {
    Bytes bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

}  // namespace

Bytes ProtectData(BytesView plain) {
    const Bytes tagged = Tagged(plain);
    DATA_BLOB in = Blob(tagged);
    DATA_BLOB entropy = Blob(BytesView(kEntropy, sizeof kEntropy - 1));
    DATA_BLOB out{};
    // UI_FORBIDDEN: the bench never asks the user anything on the way.
    if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
        throw BenchError(u"Cannot protect the data: CryptProtectData failed");
    }
    return Take(out);
}

std::optional<Bytes> UnprotectData(BytesView blob) {
    if (blob.empty()) return std::nullopt;
    DATA_BLOB in = Blob(blob);
    DATA_BLOB entropy = Blob(BytesView(kEntropy, sizeof kEntropy - 1));
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
        return std::nullopt;
    }
    const Bytes tagged = Take(out);
    if (tagged.size() < kTagSize) return std::nullopt;
    const Bytes plain = tagged.substr(0, tagged.size() - kTagSize);
    if (Tagged(plain) != tagged) return std::nullopt;
    return plain;
}

void SetDataProtectionDirectoryForTesting(TextView) {}

}  // namespace platform
