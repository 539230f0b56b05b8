/*
 * Computes SHA-256 digests with OpenSSL functions looked up at run time. The first Sha256 object
 * loads the library and fills one table that later objects share, while each object owns its
 * digest context. That context is started in the constructor and again after each result, so one
 * object can hash several inputs in turn.
 */
#include "core/support/Sha256.h"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <QLibrary>

#include <stdexcept>

namespace brovik {

namespace {

// OpenSSL's digest functions. libcrypto is loaded with the first hash, not at
// start: an idle application never hashes. The implementation is fetched once:
// an implicit fetch on every start costs more than hashing a short text.
struct Crypto {
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) final = nullptr;
    const EVP_MD* sha256 = nullptr;
};

// Function is deduced from the pointer passed in, so the cast takes its type from OpenSSL's own
// declaration.
template <typename Function> void resolve(QLibrary& library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(library.resolve(name));
    if (!function)
        throw std::runtime_error("OpenSSL's libcrypto lacks " + std::string(name));
}

const Crypto& crypto() {
    // If the loader throws, the static stays unset and the next hash tries again; concurrent first
    // callers wait for one load.
    static const Crypto loaded = [] {
        QLibrary library(QStringLiteral("crypto"), OPENSSL_VERSION_MAJOR);
        // The function pointers outlive this local QLibrary, so the library must stay in memory.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load())
            throw std::runtime_error("OpenSSL's libcrypto could not be loaded: " +
                                     library.errorString().toStdString());
        Crypto functions;
        decltype(&EVP_MD_fetch) fetch = nullptr;
        resolve(library, "EVP_MD_fetch", fetch);
        resolve(library, "EVP_MD_CTX_new", functions.newContext);
        resolve(library, "EVP_MD_CTX_free", functions.freeContext);
        resolve(library, "EVP_DigestInit_ex", functions.init);
        resolve(library, "EVP_DigestUpdate", functions.update);
        resolve(library, "EVP_DigestFinal_ex", functions.final);
        functions.sha256 = fetch(nullptr, "SHA256", nullptr);
        if (!functions.sha256)
            throw std::runtime_error("OpenSSL offers no SHA-256");
        return functions;
    }();
    return loaded;
}

} // namespace

struct Sha256::Context {
    // Declared before ctx, whose initialiser calls through it.
    const Crypto& crypto = brovik::crypto();
    EVP_MD_CTX* ctx = crypto.newContext();
    ~Context() { crypto.freeContext(ctx); }
    void start() {
        if (!ctx || crypto.init(ctx, crypto.sha256, nullptr) != 1)
            throw std::runtime_error("SHA-256 could not start");
    }
};

Sha256::Sha256()
    : context_(std::make_unique<Context>()) {
    // If this throws, context_ is already built, so its destructor still frees the digest context.
    context_->start();
}

// Defined here, where Context is a complete type, as unique_ptr's deleter needs.
Sha256::~Sha256() = default;

void Sha256::addData(QByteArrayView data) {
    if (!data.isEmpty() && context_->crypto.update(context_->ctx, data.data(), size_t(data.size())) != 1)
        throw std::runtime_error("SHA-256 failed");
}

QByteArray Sha256::result() {
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (context_->crypto.final(context_->ctx, reinterpret_cast<unsigned char*>(digest.data()), &length) !=
            1 ||
        length != 32)
        throw std::runtime_error("SHA-256 failed");
    // Finalising ends the digest, so the context must be initialised again before more data is
    // added.
    context_->start();
    return digest;
}

QByteArray Sha256::hash(QByteArrayView data) {
    Sha256 hash;
    hash.addData(data);
    return hash.result();
}

} // namespace brovik
