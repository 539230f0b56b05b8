/*
 * Tests the translation between a SyncDocument and the CloudRecord that carries it. Encoding puts
 * a small payload into the record and writes a larger one to a file in the staging folder,
 * optionally starting from the system fields of an earlier save. Decoding reverses this after
 * checking type, zone, schema version, name and document against each other. The fixture gives
 * each test its own temporary folder, so the files found there come from that test's encodes, and
 * failures are compared as short outcome strings.
 */
#include "core/sync/CloudRecordCodec.h"

#include "core/support/Uuid.h"
#include "core/sync/SyncFailure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

const CloudZoneID zone{QStringLiteral("BrovikV2-315C01AA-A77A-4C31-BDA5-D8A358571934")};
const QString clippingKey = QStringLiteral("Clipping:0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

SyncDocument documentWithText(const QString& key, const QString& text) {
    SyncDocument document = SyncDocument::empty(key);
    document.applying({{QStringLiteral("textContent"), SyncValue::string(text)}}, QStringLiteral("W"));
    return document;
}

// A document whose payload is exactly `size` bytes.
SyncDocument documentOfSize(qsizetype size) {
    // The payload with empty text gives the fixed overhead; each x then adds one byte, as it is
    // ASCII and needs no escaping. With an overhead of 100 and a size of 1000, 900 of them are
    // added. The size must not be below the overhead.
    const qsizetype base = documentWithText(clippingKey, QString()).encodedPayload().size();
    SyncDocument document = documentWithText(clippingKey, QString(size - base, QLatin1Char('x')));
    // Checked here because the tests at the limit depend on the exact byte: one more or less would
    // choose the other way of travelling.
    EXPECT_EQ(document.encodedPayload().size(), size);
    return document;
}

// Turns a result into text that a table can hold: "ok", "invalidRecord", or domain and code for
// other errors, as in "NSCocoaErrorDomain 4864". Exceptions that are not an Error pass through and
// fail the test.
std::string outcomeOf(const std::function<void()>& call) {
    try {
        call();
        return "ok";
    } catch (const Error& error) {
        if (SyncFailureError::matches(error, SyncFailure::invalidRecord))
            return "invalidRecord";
        return (error.domain + QLatin1Char(' ') + QString::number(error.code)).toStdString();
    }
}

class CloudRecordCodecTest : public testing::Test {
protected:
    // The order of these members matters: staging is built from folder, and codec from staging.
    QTemporaryDir folder;
    // The fixture does not create this folder. Encoding has to make it, with its parent, when the
    // first asset is staged.
    QString staging = folder.filePath(QStringLiteral("SyncV2/Uploads"));
    CloudRecordCodec codec{zone, staging};

    // A folder that does not exist lists as empty, so this also works before anything was staged.
    QStringList stagedFiles() const { return QDir(staging).entryList(QDir::Files); }
};

} // namespace

TEST_F(CloudRecordCodecTest, PayloadsUpToTheLimitTravelInlineAndLargerOnesAsAStagedAsset) {
    // A payload of exactly the limit still travels inline; the one a byte larger further down
    // becomes an asset.
    const SyncDocument small = documentOfSize(CloudRecordCodec::inlinePayloadLimit);
    const CloudRecord inlined = codec.encode(small, std::nullopt);
    EXPECT_EQ(inlined.recordType(), QStringLiteral("BrovikSyncDocumentV1"));
    EXPECT_EQ(inlined.recordID(), (CloudRecordID{clippingKey, zone}));
    EXPECT_EQ(std::get<qint64>(*inlined.value(QStringLiteral("schemaVersion"))), 1);
    EXPECT_EQ(std::get<QByteArray>(*inlined.value(QStringLiteral("payload"))), small.encodedPayload());
    EXPECT_FALSE(inlined.value(QStringLiteral("payloadAsset")));
    // An inline encode leaves no file behind.
    EXPECT_TRUE(stagedFiles().isEmpty());
    EXPECT_EQ(codec.decode(inlined), small);

    const SyncDocument large = documentOfSize(CloudRecordCodec::inlinePayloadLimit + 1);
    // Rebuilt from the system fields of the small record's save.
    CloudRecord saved = inlined;
    // Stands in for the server's answer to a save. The change tag "7" is what a following save has
    // to carry on.
    saved.setSystemFields(QStringLiteral("7"), QDateTime::currentDateTimeUtc(),
                          QDateTime::currentDateTimeUtc());
    const CloudRecord asset = codec.encode(large, saved.encodeSystemFields());
    // The tag went through the encoded system fields into the new record. Without it the server
    // would take the save for one of a new record and report a conflict.
    EXPECT_EQ(asset.changeTag(), QStringLiteral("7"));
    EXPECT_FALSE(asset.value(QStringLiteral("payload")));
    const CloudAsset& file = std::get<CloudAsset>(*asset.value(QStringLiteral("payloadAsset")));
    // Asserted rather than expected, because first() on an empty list is not allowed.
    ASSERT_EQ(stagedFiles().size(), 1);
    EXPECT_EQ(*file.filePath(), QDir(staging).filePath(stagedFiles().first()));
    // The file name is a bare upper-case UUID, so documents staged side by side do not overwrite
    // each other.
    EXPECT_TRUE(parseUuid(stagedFiles().first()));
    EXPECT_EQ(stagedFiles().first(), stagedFiles().first().toUpper());
    EXPECT_EQ(codec.decode(asset), large);

    // And back to a small payload: the asset is cleared.
    CloudRecord assetSaved = asset;
    assetSaved.setSystemFields(QStringLiteral("8"), std::nullopt, std::nullopt);
    const CloudRecord back = codec.encode(small, assetSaved.encodeSystemFields());
    EXPECT_TRUE(back.value(QStringLiteral("payload")));
    // A record holding both keys would leave two payloads to choose from, so a switch in size has
    // to leave just one.
    EXPECT_FALSE(back.value(QStringLiteral("payloadAsset")));
}

TEST_F(CloudRecordCodecTest, SystemFieldsOfAnotherRecordAreRefused) {
    const SyncDocument document = documentWithText(clippingKey, QStringLiteral("a"));
    const QString otherKey = QStringLiteral("Clipping:00000000-0000-0000-0000-000000000001");
    // The system fields must name the same record as the document: name, zone and type each fail
    // on their own. "{}" can be parsed but holds no record, hence invalidRecord, while "{" cannot
    // be parsed and keeps the reader's error.
    const struct {
        const char* name;
        QByteArray systemFields;
        const char* outcome;
    } cases[] = {
        {"other name", CloudRecord(CloudRecordCodec::recordType, {otherKey, zone}).encodeSystemFields(),
         "invalidRecord"},
        {"other zone",
         CloudRecord(CloudRecordCodec::recordType, {clippingKey, CloudZoneID{"Other"}}).encodeSystemFields(),
         "invalidRecord"},
        {"other type", CloudRecord(QStringLiteral("Note"), {clippingKey, zone}).encodeSystemFields(),
         "invalidRecord"},
        {"no record", QByteArray("{}"), "invalidRecord"},
        {"damaged", QByteArray("{"), "NSCocoaErrorDomain 4864"},
        {"same record", CloudRecord(CloudRecordCodec::recordType, {clippingKey, zone}).encodeSystemFields(),
         "ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcomeOf([&] { codec.encode(document, c.systemFields); }), c.outcome) << c.name;
    EXPECT_TRUE(stagedFiles().isEmpty());
}

TEST_F(CloudRecordCodecTest, DecodingChecksTheRecordBeforeTrustingItsDocument) {
    const SyncDocument document = documentWithText(clippingKey, QStringLiteral("a"));
    const CloudRecord good = codec.encode(document, std::nullopt);
    // Each row starts from a copy of the good record and changes one thing, so a failure can be
    // traced to that change.
    const auto with = [&](const std::function<void(CloudRecord&)>& change) {
        CloudRecord record = good;
        change(record);
        return record;
    };
    // Encoding takes the record name from the document's key. This builds the record by hand so
    // that the name and the carried document can disagree.
    const auto named = [&](const QString& key, const SyncDocument& carried) {
        CloudRecord record(CloudRecordCodec::recordType, {key, zone});
        record.setValue(QStringLiteral("schemaVersion"), qint64(1));
        record.setValue(QStringLiteral("payload"), carried.encodedPayload());
        return record;
    };
    SyncDocument version2 = document;
    // Only the document inside says 2; the record's schemaVersion stays 1. The two versions are
    // checked separately.
    version2.version = 2;
    const QString groupKey = QStringLiteral("Pinboard:0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    const QString otherEntity = QStringLiteral("Note:0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    const QString badUuid = QStringLiteral("Clipping:not-a-uuid");

    // The number 1 is accepted as an integer or as 1.0, but neither 1.5 nor the text "1" is.
    // Unreadable content keeps its Cocoa error, while a record that can be read but breaks a rule
    // gives invalidRecord.
    const struct {
        const char* name;
        CloudRecord record;
        const char* outcome;
    } cases[] = {
        {"good", good, "ok"},
        {"schemaVersion 1.0", with([](CloudRecord& r) { r.setValue("schemaVersion", 1.0); }), "ok"},
        {"clip group", named(groupKey, SyncDocument::empty(groupKey)), "ok"},
        {"another good record", named(clippingKey, document), "ok"},
        {"schemaVersion 2", with([](CloudRecord& r) { r.setValue("schemaVersion", qint64(2)); }),
         "invalidRecord"},
        {"schemaVersion text", with([](CloudRecord& r) { r.setValue("schemaVersion", QStringLiteral("1")); }),
         "invalidRecord"},
        {"schemaVersion 1.5", with([](CloudRecord& r) { r.setValue("schemaVersion", 1.5); }),
         "invalidRecord"},
        {"no schemaVersion", with([](CloudRecord& r) { r.removeValue("schemaVersion"); }), "invalidRecord"},
        {"no payload", with([](CloudRecord& r) { r.removeValue("payload"); }), "invalidRecord"},
        {"payload as text", with([](CloudRecord& r) { r.setValue("payload", QStringLiteral("{}")); }),
         "invalidRecord"},
        {"missing asset file", with([&](CloudRecord& r) {
             r.removeValue("payload");
             // Nothing ever creates this file, so the error of reading it comes through unchanged.
             r.setValue("payloadAsset", CloudAsset(folder.filePath("gone")));
         }),
         "NSCocoaErrorDomain 260"},
        {"not json", with([](CloudRecord& r) { r.setValue("payload", QByteArray("[")); }),
         "NSCocoaErrorDomain 4864"},
        {"document version 2", named(clippingKey, version2), "invalidRecord"},
        {"name is not the key",
         named(QStringLiteral("Clipping:00000000-0000-0000-0000-000000000001"), document), "invalidRecord"},
        {"other entity", named(otherEntity, SyncDocument::empty(otherEntity)), "invalidRecord"},
        {"key without uuid", named(badUuid, SyncDocument::empty(badUuid)), "invalidRecord"},
        {"key without colon",
         named(QStringLiteral("Clipping"), SyncDocument::empty(QStringLiteral("Clipping"))), "invalidRecord"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcomeOf([&] { codec.decode(c.record); }), c.outcome) << c.name;

    // The fields are copied from the good record, so the type is the only difference.
    CloudRecord wrongType(QStringLiteral("Note"), good.recordID());
    for (const auto& [key, value] : good.fields())
        wrongType.setValue(key, value);
    EXPECT_EQ(outcomeOf([&] { codec.decode(wrongType); }), "invalidRecord");
    // The content is valid and the zone even has the prefix, but it is not the zone this codec was
    // made for.
    CloudRecord otherZone(good.recordType(), {clippingKey, CloudZoneID{QStringLiteral("BrovikV2-other")}});
    for (const auto& [key, value] : good.fields())
        otherZone.setValue(key, value);
    EXPECT_EQ(outcomeOf([&] { codec.decode(otherZone); }), "invalidRecord");
}

TEST_F(CloudRecordCodecTest, DecodeIfCompleteNeedsTheInlinePayloadOrTheAssetFile) {
    const SyncDocument small = documentWithText(clippingKey, QStringLiteral("a"));
    EXPECT_EQ(codec.decodeIfComplete(codec.encode(small, std::nullopt)), small);

    const SyncDocument large = documentOfSize(CloudRecordCodec::inlinePayloadLimit + 10);
    CloudRecord withFile = codec.encode(large, std::nullopt);
    EXPECT_EQ(codec.decodeIfComplete(withFile), large);

    CloudRecord withoutFile = withFile;
    // An asset that is known but has no local file. Incomplete is an empty result here, not an
    // error.
    withoutFile.setValue(QStringLiteral("payloadAsset"), CloudAsset::withoutFile());
    EXPECT_FALSE(codec.decodeIfComplete(withoutFile));
    // The record still holds the path after the file is gone, so a path alone does not make the
    // record complete.
    QFile::remove(*std::get<CloudAsset>(*withFile.value(QStringLiteral("payloadAsset"))).filePath());
    EXPECT_FALSE(codec.decodeIfComplete(withFile));
    CloudRecord neither = withFile;
    neither.removeValue(QStringLiteral("payloadAsset"));
    EXPECT_FALSE(codec.decodeIfComplete(neither));
    // The same record separates the two calls: decode throws where decodeIfComplete returns
    // nothing.
    EXPECT_EQ(outcomeOf([&] { codec.decode(neither); }), "invalidRecord");

    // A complete record is still checked.
    CloudRecord invalid = codec.encode(small, std::nullopt);
    invalid.setValue(QStringLiteral("schemaVersion"), qint64(2));
    EXPECT_EQ(outcomeOf([&] { codec.decodeIfComplete(invalid); }), "invalidRecord");
}

TEST_F(CloudRecordCodecTest, AStagingFolderThatCannotBeMadeFailsTheEncode) {
    // A plain file takes the place of the parent folder, so "blocked/Uploads" cannot be created
    // below it.
    QFile blocker(folder.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const CloudRecordCodec blocked(zone, folder.filePath(QStringLiteral("blocked/Uploads")));
    // Which error comes out depends on the failing file operation; it only matters that the encode
    // does not report success.
    EXPECT_NE(outcomeOf([&] {
                  blocked.encode(documentOfSize(CloudRecordCodec::inlinePayloadLimit + 1), std::nullopt);
              }),
              "ok");
    // A small document needs no staging folder, so it still encodes with the same codec.
    EXPECT_EQ(outcomeOf([&] { blocked.encode(documentWithText(clippingKey, "a"), std::nullopt); }), "ok");
}
