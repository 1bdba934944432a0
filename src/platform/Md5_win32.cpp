/*
 * Computes MD5 through CNG. The hasher creates its hash object from a provider handle shared by
 * the whole process, Update feeds it bytes in pieces, and Finish reads the digest. The one-call
 * form runs through the same three steps.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "platform/Md5.h"

namespace platform {
namespace {

BCRYPT_ALG_HANDLE Algorithm() {
    // Opening the provider is the slow part; one handle serves every hash of the process.
    static BCRYPT_ALG_HANDLE handle = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
            h = nullptr;
        }
        return h;
    }();
    // The static is initialised once, so a failed open is remembered and each later call throws as
    // well.
    if (!handle) throw std::runtime_error("MD5 is not available");
    return handle;
}

void HashData(BCRYPT_HASH_HANDLE hash, BytesView bytes) {
    // BCryptHashData takes a 32-bit length.
    while (!bytes.empty()) {
        // Half of ULONG_MAX is 2147483647, so a 5 GiB input goes in as two full chunks and a third
        // of 1073741826 bytes.
        const ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size(), ULONG_MAX / 2));
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        if (!BCRYPT_SUCCESS(BCryptHashData(hash, data, chunk, 0))) {
            throw std::runtime_error("MD5 failed");
        }
        bytes.remove_prefix(chunk);
    }
}

}  // namespace

Md5Hasher::Md5Hasher() : ctx_(nullptr) {
    BCRYPT_HASH_HANDLE hash = nullptr;
    // With no buffer given for the hash object, CNG allocates it and BCryptDestroyHash releases
    // it.
    if (!BCRYPT_SUCCESS(BCryptCreateHash(Algorithm(), &hash, nullptr, 0, nullptr, 0, 0))) {
        throw std::runtime_error("MD5 is not available");
    }
    ctx_ = hash;
}

Md5Hasher::~Md5Hasher() {
    if (ctx_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(ctx_));
}

void Md5Hasher::Update(BytesView bytes) { HashData(static_cast<BCRYPT_HASH_HANDLE>(ctx_), bytes); }

Md5Digest Md5Hasher::Finish() {
    Md5Digest d{};
    if (!BCRYPT_SUCCESS(
            BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(ctx_), d.data(), d.size(), 0))) {
        throw std::runtime_error("MD5 failed");
    }
    return d;
}

Md5Digest Md5(BytesView bytes) {
    Md5Hasher hasher;
    hasher.Update(bytes);
    return hasher.Finish();
}

}  // namespace platform
