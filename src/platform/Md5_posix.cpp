/*
 * Computes MD5 through libcrypto's EVP interface, either in one call or piecewise through a
 * context that the hasher owns until its destructor runs.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "platform/Md5.h"

namespace platform {

Md5Hasher::Md5Hasher() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_md5(), nullptr) != 1) {
        // A constructor that throws never reaches its destructor, so the context is freed here;
        // EVP_MD_CTX_free accepts the null of a failed allocation.
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
        throw std::runtime_error("MD5 is not available");
    }
}

Md5Hasher::~Md5Hasher() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Md5Hasher::Update(BytesView bytes) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size());
}

Md5Digest Md5Hasher::Finish() {
    Md5Digest d{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), d.data(), &len);
    return d;
}

Md5Digest Md5(BytesView bytes) {
    Md5Digest d{};
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), d.data(), &len, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("MD5 failed");
    }
    return d;
}

}  // namespace platform
