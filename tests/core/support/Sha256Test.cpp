/*
 * Compares the project's SHA-256 with fixed digests and with Qt's implementation, both for input
 * hashed at once and for input added in pieces.
 */
#include "core/support/Sha256.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace brovik::testing {
namespace {

// The last input is 56 bytes long. With the padding byte and the 8-byte length it no longer fits
// one 64-byte block, so the padding has to spill into a second.
TEST(Sha256Test, KnownDigests) {
    const struct {
        QByteArray input;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sha256::hash(c.input).toHex(), QByteArray(c.hex)) << c.input.constData();
}

// Data added in pieces hashes as the whole; the hash starts over after a result.
TEST(Sha256Test, PiecesAndRestartMatchQtsDigest) {
    QByteArray data(1 << 20, Qt::Uninitialized);
    // The fixed seed gives the same data on each run.
    QRandomGenerator random(3);
    random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha256);

    Sha256 hash;
    // 4093 is no multiple of the 64-byte block, so pieces end inside blocks and the remainder must
    // be carried over. The last piece has 768 bytes.
    for (qsizetype at = 0; at < data.size(); at += 4093)
        hash.addData(QByteArrayView(data).sliced(at, std::min<qsizetype>(4093, data.size() - at)));
    EXPECT_EQ(hash.result(), expected);
    hash.addData(data);
    EXPECT_EQ(hash.result(), expected);
    EXPECT_EQ(hash.result(), Sha256::hash(QByteArray()));
}

} // namespace
} // namespace brovik::testing
