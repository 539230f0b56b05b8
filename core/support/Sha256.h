#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace brovik {

// SHA-256 through OpenSSL, which uses the processor's SHA instructions where
// there are any: about three times the speed of QCryptographicHash on the
// screenshots and files the history checks for duplicates. libcrypto is loaded
// with the first hash; it throws std::runtime_error when it cannot be.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void addData(QByteArrayView data);
    // The 32-byte digest of everything added; the hash then starts over.
    QByteArray result();

    static QByteArray hash(QByteArrayView data);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace brovik
