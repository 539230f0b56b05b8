/*
 * Checks, as tables, the two decisions that bind a device to its cloud history: whether a zone
 * name has the shape of a history, and which of several names is chosen. Names of the wrong shape
 * do not count in the choice, so a single history among unrelated zones is still found. When none
 * or more than one is left, select throws an Error, which is mapped back to a Failure and to its
 * user-facing text.
 */
#include "core/sync/CloudHistoryJoin.h"

#include <gtest/gtest.h>

using namespace brovik;

// Letter case of the hex digits is free, everything else is fixed: the nine characters of the
// prefix, then 36 with hyphens in place. QUuid alone would also parse the form in braces, so
// parsing success cannot be the whole check.
TEST(CloudHistoryJoin, HistoryZoneNamesAreThePrefixAndAUuid) {
    const struct {
        const char* name;
        bool history;
    } cases[] = {
        {"BrovikV2-315C01AA-A77A-4C31-BDA5-D8A358571934", true},
        {"BrovikV2-315c01aa-a77a-4c31-bda5-d8a358571934", true},
        {"BrovikV2-315C01AA-A77A-4C31-BDA5-D8A35857193", false},
        {"BrovikV2-315C01AAA77A4C31BDA5D8A358571934", false},
        {"BrovikV2-{315C01AA-A77A-4C31-BDA5-D8A358571934}", false},
        {"BrovikV2-315C01AA-A77A-4C31-BDA5-D8A358571934 ", false},
        {"BrovikV3-315C01AA-A77A-4C31-BDA5-D8A358571934", false},
        {"BrovikV2315C01AA-A77A-4C31-BDA5-D8A358571934", false},
        {"315C01AA-A77A-4C31-BDA5-D8A358571934", false},
        {"BrovikV2-history", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CloudHistoryJoin::isHistoryZoneName(QString::fromLatin1(c.name)), c.history) << c.name;
}

TEST(CloudHistoryJoin, SelectsTheOneHistoryOrRefusesToGuess) {
    const QString a = CloudHistoryJoin::defaultZoneName;
    const QString b = QStringLiteral("BrovikV2-00000000-0000-0000-0000-000000000001");
    // The lower-case spelling is a valid history name too, so beside a it makes a second history
    // and the choice fails.
    const QString aLower = QStringLiteral("BrovikV2-315c01aa-a77a-4c31-bda5-d8a358571934");
    const QString junk = QStringLiteral("BrovikV2-history");
    EXPECT_EQ(CloudHistoryJoin::select({a}), a);
    // A name listed twice is still one history.
    EXPECT_EQ(CloudHistoryJoin::select({a, a}), a);
    EXPECT_EQ(CloudHistoryJoin::select({junk, b, QStringLiteral("com.apple.coredata.cloudkit.zone")}), b);

    const struct {
        QStringList candidates;
        CloudHistoryJoin::Failure failure;
    } failures[] = {
        {{junk}, CloudHistoryJoin::Failure::noHistory},
        {{}, CloudHistoryJoin::Failure::noHistory},
        {{a, b}, CloudHistoryJoin::Failure::ambiguousHistory},
        {{a, aLower}, CloudHistoryJoin::Failure::ambiguousHistory},
    };
    for (const auto& c : failures) {
        try {
            CloudHistoryJoin::select(c.candidates);
            // Without this line a select that returns normally would skip the catch block and the
            // row would pass unchecked.
            ADD_FAILURE() << "selected from " << c.candidates.join(u',').toStdString();
        } catch (const Error& error) {
            EXPECT_EQ(CloudHistoryJoin::FailureError::from(error), c.failure);
            EXPECT_EQ(error.localizedDescription(),
                      CloudHistoryJoin::FailureError::errorDescription(c.failure));
        }
    }
    EXPECT_EQ(CloudHistoryJoin::FailureError::errorDescription(CloudHistoryJoin::Failure::noHistory),
              QStringLiteral("No Pandelworth Sync history was found."));
    EXPECT_EQ(CloudHistoryJoin::FailureError::errorDescription(CloudHistoryJoin::Failure::ambiguousHistory),
              QStringLiteral("Pandelworth found more than one Pandelworth Sync history and cannot choose "
                             "safely. Your data has "
                             "not been changed. Contact support to reconnect the correct history."));
}
