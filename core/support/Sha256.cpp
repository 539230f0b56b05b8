#include "core/support/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace brovik {

namespace {

// The implementation is fetched once: an implicit fetch on every start costs
// more than hashing a short text.
const EVP_MD* sha256() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!md)
        throw std::runtime_error("OpenSSL offers no SHA-256");
    return md;
}

} // namespace

struct Sha256::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
    void start() {
        if (!ctx || EVP_DigestInit_ex(ctx, sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 could not start");
    }
};

Sha256::Sha256()
    : context_(std::make_unique<Context>()) {
    context_->start();
}

Sha256::~Sha256() = default;

void Sha256::addData(QByteArrayView data) {
    if (!data.isEmpty() && EVP_DigestUpdate(context_->ctx, data.data(), size_t(data.size())) != 1)
        throw std::runtime_error("SHA-256 failed");
}

QByteArray Sha256::result() {
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->ctx, reinterpret_cast<unsigned char*>(digest.data()), &length) != 1 ||
        length != 32)
        throw std::runtime_error("SHA-256 failed");
    context_->start();
    return digest;
}

QByteArray Sha256::hash(QByteArrayView data) {
    Sha256 hash;
    hash.addData(data);
    return hash.result();
}

} // namespace brovik
