/*
 * Pins down what a record keeps when just its system fields are archived, and how strictly
 * archives and error details are read back. Archives go through an encode and decode round trip or
 * are handed in damaged, and errors are built with the helpers and then queried. The common rule
 * is that a value of the wrong type is not converted: a bad archive throws, while a bad error
 * detail reads as absent.
 */
#include "core/cloud/CloudRecord.h"
#include "core/cloud/CloudError.h"

#include "core/support/JsonReader.h"

#include <gtest/gtest.h>

using namespace brovik;

namespace {

const CloudRecordID noteID{QStringLiteral("Clipping:0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"),
                           CloudZoneID{QStringLiteral("BrovikV2-315C01AA-A77A-4C31-BDA5-D8A358571934")}};

} // namespace

TEST(CloudRecord, SystemFieldsRoundTripWithoutTheFields) {
    CloudRecord record(QStringLiteral("BrovikSyncDocumentV1"), noteID);
    record.setValue(QStringLiteral("schemaVersion"), qint64(1));
    record.setValue(QStringLiteral("payload"), QByteArray("{}"));
    // The odd 250 milliseconds show that the archive keeps times finer than a second.
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC);
    record.setSystemFields(QStringLiteral("17"), created, created.addSecs(5));

    const std::optional<CloudRecord> rebuilt = CloudRecord::decodeSystemFields(record.encodeSystemFields());
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->recordType(), record.recordType());
    EXPECT_EQ(rebuilt->recordID(), noteID);
    EXPECT_EQ(rebuilt->changeTag(), QStringLiteral("17"));
    EXPECT_EQ(rebuilt->creationDate(), created);
    EXPECT_EQ(rebuilt->modificationDate(), created.addSecs(5));
    // The two values set above are dropped; the archive holds the type, ID, tag and dates.
    EXPECT_TRUE(rebuilt->fields().empty());

    // A record never saved has no tag.
    const CloudRecord fresh(QStringLiteral("BrovikSyncDocumentV1"), noteID);
    EXPECT_FALSE(CloudRecord::decodeSystemFields(fresh.encodeSystemFields())->changeTag());
}

TEST(CloudRecord, SystemFieldsAreTypeChecked) {
    // Valid JSON without the expected key is no archive at all and gives an empty result, unlike
    // the damaged ones below, which throw.
    EXPECT_FALSE(CloudRecord::decodeSystemFields(R"({"other":{}})"));
    // In turn: not JSON, no object at the top, a number as record type, no record name, and a
    // number as change tag. The tag may be absent, but not of another type.
    const char* damaged[] = {
        "not json",
        "[]",
        R"({"CloudRecordSystemFields":{"recordType":1,"recordName":"a","zoneName":"z","ownerName":"o"}})",
        R"({"CloudRecordSystemFields":{"recordType":"T","zoneName":"z","ownerName":"o"}})",
        R"({"CloudRecordSystemFields":{"recordType":"T","recordName":"a","zoneName":"z","ownerName":"o","changeTag":5}})",
    };
    for (const char* archive : damaged) {
        try {
            CloudRecord::decodeSystemFields(archive);
            ADD_FAILURE() << archive;
        } catch (const Error& error) {
            EXPECT_EQ(error.domain, CocoaError::domain) << archive;
        }
    }
}

TEST(CloudError, ReadsItsUserInfoOnlyInTheExpectedTypes) {
    // The same error gathers entries step by step, so each check also sees those added before it.
    Error plain = CloudError::make(CloudError::partialFailure);
    EXPECT_FALSE(CloudError::itemErrors(plain));
    plain.userInfo.insert(CloudError::partialErrorsKey, QStringLiteral("not a map"));
    EXPECT_FALSE(CloudError::itemErrors(plain));
    // Text that looks like a number is not taken as a delay; the number 60 is.
    plain.userInfo.insert(CloudError::retryAfterKey, QStringLiteral("60"));
    EXPECT_FALSE(CloudError::retryAfter(plain));
    plain.userInfo.insert(CloudError::retryAfterKey, 60);
    EXPECT_EQ(CloudError::retryAfter(plain), 60.0);

    const CloudRecord server(QStringLiteral("T"), noteID);
    const Error changed = CloudError::makeServerRecordChanged(server);
    EXPECT_TRUE(CloudError::is(changed, CloudError::serverRecordChanged));
    EXPECT_EQ(CloudError::serverRecord(changed)->recordID(), noteID);
    EXPECT_FALSE(CloudError::serverRecord(plain));

    const Error partial =
        CloudError::makePartialFailure({{noteID.zoneID, CloudError::make(CloudError::zoneNotFound)}});
    // The item of a partial failure can be a zone or a record, so the test picks the alternative
    // it put in.
    EXPECT_EQ(std::get<CloudZoneID>(CloudError::itemErrors(partial)->first().item), noteID.zoneID);
}
