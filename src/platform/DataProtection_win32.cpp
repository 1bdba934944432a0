#include <windows.h>
// After windows.h, which it needs.
#include <dpapi.h>

#include "platform/BenchError.h"
#include "platform/DataProtection.h"

namespace platform {
namespace {

// Binds blobs to this use, so a blob the user protected for something else never opens here.
constexpr char kEntropy[] = "qmbench application key";

DATA_BLOB Blob(BytesView bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

Bytes Take(DATA_BLOB& out) {
    Bytes bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

}  // namespace

Bytes ProtectData(BytesView plain) {
    DATA_BLOB in = Blob(plain);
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
    return Take(out);
}

void SetDataProtectionDirectoryForTesting(TextView) {}

}  // namespace platform
