/*
 * Checks the JSON records that say which history a store belongs to: how they are encoded, written
 * and read back, and which of them are accepted as an activation. The activation tests write raw
 * text into a temporary folder and reduce the result to one word through outcome(), which keeps a
 * well-formed record with unacceptable values ("migrationRequired") apart from one that cannot be
 * read or decoded ("error"). The manifest tests go through SyncManifest itself, and the last group
 * pins the field fingerprints such a record can carry.
 */
#include "core/sync/SyncManifest.h"
#include "core/sync/CloudHistoryJoin.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncMigration.h"
#include "tests/support/HostileFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brovik;
namespace hostile = brovik::testing;

namespace {

class SyncActivationTest : public ::testing::Test {
protected:
    QTemporaryDir folder;

    QString activationPath() const { return folder.filePath(SyncMigration::activationFileName); }
    // The file closes when this function returns, so the text is on disk before outcome() reads
    // it.
    void writeActivation(const QByteArray& text) const {
        QFile file(activationPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // What reading the activation gives: "none", "valid", "migrationRequired" or
    // "error" (a read or decoding error).
    std::string outcome() const {
        try {
            return SyncMigration::activation(folder.path()) ? "valid" : "none";
        } catch (const Error& error) {
            return SyncFailureError::matches(error, SyncFailure::migrationRequired) ? "migrationRequired"
                                                                                    : "error";
        }
    }
};

// Builds the JSON by hand so that a test can write records SyncManifest itself might not produce.
// localOnly is a raw JSON token, and nullptr leaves the key out: account "_abc" with nullptr ends
// in "account":"_abc","fingerprints":{}}. Zone and account are inserted without escaping, so they
// must hold no quotes or backslashes.
QByteArray activationText(const char* zone, const char* account, const char* localOnly, int version = 1) {
    QByteArray text = QByteArray(R"({"version":)") + QByteArray::number(version) + R"(,"zoneName":")" + zone +
                      R"(","account":")" + account + R"(","fingerprints":{})";
    if (localOnly)
        text += QByteArray(R"(,"localOnly":)") + localOnly;
    return text + "}";
}

} // namespace

// An absent flag counts as false here: an empty account needs localOnly true, and a named account
// needs it false or absent. A mismatch is a decodable record that is refused, hence
// migrationRequired and not an error.
TEST_F(SyncActivationTest, AccountMustBeEmptyExactlyForALocalOnlyStore) {
    const struct {
        const char* account;
        const char* localOnly;
        const char* outcome;
    } cases[] = {
        {"", "true", "valid"},
        {"", nullptr, "migrationRequired"},
        {"", "false", "migrationRequired"},
        {"_abc", "true", "migrationRequired"},
        {"_abc", nullptr, "valid"},
        {"_abc", "false", "valid"},
    };
    for (const auto& c : cases) {
        writeActivation(
            activationText("BrovikV2-315C01AA-A77A-4C31-BDA5-D8A358571934", c.account, c.localOnly));
        EXPECT_EQ(outcome(), c.outcome) << c.account << " " << (c.localOnly ? c.localOnly : "absent");
    }
    writeActivation(activationText("BrovikV2-315C01AA-A77A-4C31-BDA5-D8A358571934", "", "true"));
    const auto activation = SyncMigration::activation(folder.path());
    ASSERT_TRUE(activation.has_value());
    EXPECT_TRUE(activation->isLocalOnly());
    // The comparison covers the whole record, so the zone name written above must be the fixed one
    // that localOnlyActivation() uses.
    EXPECT_EQ(*activation, SyncManifest::localOnlyActivation());
}

TEST_F(SyncActivationTest, AcceptsOnlyVersionOneAndTheHistoryZonePrefix) {
    const struct {
        const char* zone;
        int version;
        const char* outcome;
    } cases[] = {
        {"BrovikV2-anything", 1, "valid"},
        {"BrovikV2-315C01AA-A77A-4C31-BDA5-D8A358571934", 2, "migrationRequired"},
        {"BrovikV2-315C01AA-A77A-4C31-BDA5-D8A358571934", 0, "migrationRequired"},
        {"BrovikV3-315C01AA-A77A-4C31-BDA5-D8A358571934", 1, "migrationRequired"},
        {"BrovikV2315C01AA-A77A-4C31-BDA5-D8A358571934", 1, "migrationRequired"},
    };
    for (const auto& c : cases) {
        writeActivation(activationText(c.zone, "_abc", nullptr, c.version));
        EXPECT_EQ(outcome(), c.outcome) << c.zone << " v" << c.version;
    }
}

TEST_F(SyncActivationTest, MissingFileIsNoActivationWhileBadFilesAreErrors) {
    EXPECT_EQ(outcome(), "none");
    // A missing folder gives the same result as a missing file in an existing one.
    EXPECT_EQ(SyncMigration::activation(folder.filePath(QStringLiteral("missing-folder"))), std::nullopt);

    // A missing required key or a wrong type is a decoding error, not migrationRequired.
    for (const QByteArray& text :
         {QByteArray(R"({"version":1,"zoneName":"BrovikV2-x","account":"a"})"),
          QByteArray(R"({"version":1,"zoneName":"BrovikV2-x","account":"a","fingerprints":[]})"),
          QByteArray(
              R"({"version":1,"zoneName":"BrovikV2-x","account":"a","fingerprints":{},"localOnly":1})"),
          QByteArray(R"({"version":"1","zoneName":"BrovikV2-x","account":"a","fingerprints":{}})"),
          QByteArray(R"({"version":1,"zoneName":"BrovikV2-x")"), QByteArray()}) {
        writeActivation(text);
        EXPECT_EQ(outcome(), "error") << text.constData();
    }
    // Unknown keys are skipped, whatever their type, so a record with additional members still
    // decodes.
    writeActivation(
        R"({"version":1,"zoneName":"BrovikV2-x","account":"a","fingerprints":{"k":"v"},"extra":[1]})");
    EXPECT_EQ(outcome(), "valid");

    // A file that is there but cannot be read reports the read error.
    ASSERT_TRUE(QFile::remove(activationPath()));
    // A folder under the activation's name exists but has no contents to read as a file. That
    // reaches the read error without relying on file permissions, which a privileged user would
    // bypass.
    ASSERT_TRUE(QDir(folder.path()).mkdir(SyncMigration::activationFileName));
    try {
        SyncMigration::activation(folder.path());
        ADD_FAILURE() << "read a folder";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain, CocoaError::domain);
        EXPECT_EQ(error.code, CocoaError::fileReadUnknown);
        EXPECT_EQ(error.userInfo.value(ErrorKey::filePath).toString(), activationPath());
    }
}

TEST(SyncManifest, EncodesCompactlyAndOmitsAnAbsentLocalOnlyFlag) {
    // Keys are in alphabetical order with no spaces, so equal records give equal bytes.
    EXPECT_EQ(SyncManifest::localOnlyActivation().encoded(),
              QByteArray(R"({"account":"","fingerprints":{},"localOnly":true,"version":1,)"
                         R"("zoneName":"BrovikV2-315C01AA-A77A-4C31-BDA5-D8A358571934"})"));

    SyncManifest backup = SyncManifest::cloudActivation(QStringLiteral("BrovikV2-1"), QStringLiteral("_abc"));
    backup.fingerprints = {{QStringLiteral("Clipping:A"), QStringLiteral("00ff")}};
    const QByteArray text = backup.encoded();
    EXPECT_FALSE(text.contains("localOnly"));
    EXPECT_EQ(SyncManifest::decode(text), backup);

    // An absent flag and false are different records.
    SyncManifest explicitFalse = backup;
    explicitFalse.localOnly = false;
    // localOnly has three states, and encoding must keep them apart: absent leaves the key out,
    // while false is written and comes back as false.
    EXPECT_NE(explicitFalse, backup);
    EXPECT_EQ(SyncManifest::decode(explicitFalse.encoded()), explicitFalse);
}

TEST(SyncManifest, FilesAreReplacedWholeAndFailedWritesLeaveTheOldRecord) {
    QTemporaryDir folder;
    const QString path = folder.filePath(SyncMigration::manifestFileName);
    SyncManifest::localOnlyActivation().write(path);
    const SyncManifest cloud =
        SyncManifest::cloudActivation(QStringLiteral("BrovikV2-2"), QStringLiteral("_abc"));
    // The second write meets an existing file and must replace it completely, with no bytes of the
    // first record left behind.
    cloud.write(path);
    EXPECT_EQ(SyncManifest::read(path), cloud);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), cloud.encoded());
    // Hidden files are listed too, so a temporary file left over from a write would show up here.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{SyncMigration::manifestFileName});

    EXPECT_THROW(cloud.write(folder.filePath(QStringLiteral("missing/manifest.json"))), Error);
    EXPECT_THROW(SyncManifest::read(folder.filePath(QStringLiteral("absent.json"))), Error);
}

TEST(SyncMigrationFingerprint, HashesTheSortedFieldJson) {
    // The literal digests pin the encoding and the hash together. A change in key order, value
    // form or hash would make fingerprints already stored in a manifest stop matching unchanged
    // data.
    EXPECT_EQ(
        SyncMigration::fingerprint({{QStringLiteral("name"), SyncValue::string(QStringLiteral("Work"))}}),
        QStringLiteral("961eef845cc5e23710a9d848dfc611114ea02412258a91c7733221381b8b1c18"));
    EXPECT_EQ(SyncMigration::fingerprint({}),
              QStringLiteral("44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a"));
    // A cleared field and an empty text are different values, so a change from one to the other
    // must alter the fingerprint.
    EXPECT_NE(SyncMigration::fingerprint({{QStringLiteral("pinboard"), SyncValue::null()}}),
              SyncMigration::fingerprint({{QStringLiteral("pinboard"), SyncValue::string(QString())}}));
}

TEST_F(SyncActivationTest, HostileActivationFilesAreErrorsAndNeverHang) {
    for (const hostile::HostileFile kind : hostile::allHostileFiles()) {
        // The previous round's file has to go before the next kind is made at the same path. The
        // result is not checked because the first round has nothing to remove.
        QFile::remove(activationPath());
        ASSERT_TRUE(hostile::makeHostileFile(kind, activationPath())) << hostile::nameOf(kind);
        EXPECT_EQ(outcome(), "error") << hostile::nameOf(kind);
    }
}
