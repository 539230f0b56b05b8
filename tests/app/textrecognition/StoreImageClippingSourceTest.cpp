// The indexer's view of a real history store: the listing it keeps between
// readings follows every change of the history, and the clipping it recognises
// is the current one.
#include "app/textrecognition/StoreImageClippingSource.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/objectstore/PersistentContainer.h"
#include "tests/app/textrecognition/IndexerFixture.h"

#include <gtest/gtest.h>

namespace brovik {
namespace {

using Checksums = std::vector<std::optional<QString>>;

class StoreImageClippingSourceTest : public ::testing::Test {
protected:
    StoreImageClippingSourceTest() {
        PersistenceController::Options options;
        options.inMemory = true;
        controller = std::make_unique<PersistenceController>(options);
        store = std::make_unique<ClippingStore>(controller->viewContext());
        source = std::make_unique<StoreImageClippingSource>(*store);
    }

    Clipping* addImage(const QByteArray& bytes, qint64 seconds) {
        Clipping* clipping = Clipping::create(context());
        clipping->setId(QUuid::createUuid());
        clipping->setCreatedAt(QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC));
        clipping->populate(ClipContent::image(bytes), QString::fromLatin1(bytes));
        return clipping;
    }

    // Changes a clipping in a background context, saves, and lets the view
    // context merge the save.
    void elsewhere(const ObjectID& id, const std::function<void(ManagedObjectContext&, Clipping*)>& change) {
        auto background = controller->container().newBackgroundContext();
        background->performAndWait([&] {
            change(*background, Clipping::cast(background->existingObject(id)));
            background->save();
        });
        fixtures::drainEvents();
    }

    ManagedObjectContext& context() { return *controller->viewContext(); }

    std::unique_ptr<PersistenceController> controller;
    std::unique_ptr<ClippingStore> store;
    std::unique_ptr<StoreImageClippingSource> source;
};

TEST_F(StoreImageClippingSourceTest, TheListingFollowsEveryChangeOfTheHistory) {
    Clipping* first = addImage("first", 1);
    ASSERT_TRUE(store->save());
    const ObjectID firstID = first->objectID();
    EXPECT_EQ(source->imageChecksums(), Checksums{QStringLiteral("first")});
    EXPECT_EQ(source->imageChecksums(), Checksums{QStringLiteral("first")});

    // Unsaved, then saved: the saved clipping is the one found at its position.
    addImage("second", 2);
    EXPECT_EQ(source->imageChecksums(), (Checksums{QStringLiteral("second"), QStringLiteral("first")}));
    ASSERT_TRUE(store->save());
    EXPECT_EQ(source->imageChecksums(), (Checksums{QStringLiteral("second"), QStringLiteral("first")}));
    ASSERT_NE(source->clipping(0), nullptr);
    EXPECT_EQ(source->clipping(0)->checksum(), QStringLiteral("second"));
    EXPECT_EQ(source->clipping(0)->binaryContent(), QByteArray("second"));

    // Saves of other contexts, once merged.
    elsewhere(firstID, [](ManagedObjectContext&, Clipping* clipping) {
        clipping->populate(ClipContent::image("changed"), QStringLiteral("changed"));
    });
    EXPECT_EQ(source->imageChecksums(), (Checksums{QStringLiteral("second"), QStringLiteral("changed")}));
    EXPECT_EQ(source->clipping(1)->binaryContent(), QByteArray("changed"));
    const ObjectID secondID = store->imageChecksums()->front().objectID;
    elsewhere(secondID, [](ManagedObjectContext& background, Clipping* clipping) {
        background.deleteObject(clipping);
    });
    EXPECT_EQ(source->imageChecksums(), Checksums{QStringLiteral("changed")});

    // A reset context forgets its objects: the listed one is loaded again.
    context().reset();
    EXPECT_EQ(source->imageChecksums(), Checksums{QStringLiteral("changed")});
    const auto clipping = source->clipping(0);
    EXPECT_EQ(clipping->checksum(), QStringLiteral("changed"));
    EXPECT_EQ(clipping->binaryContent(), QByteArray("changed"));
    EXPECT_EQ(source->clipping(1), nullptr);
}

// The listing is read from the saved rows and does not refresh the objects
// already made; a clipping whose row moved on since its values were loaded is
// read afresh when it is picked.
TEST_F(StoreImageClippingSourceTest, APickedClippingReadsItsSavedRowNotOlderValues) {
    Clipping* image = addImage("before", 1);
    ASSERT_TRUE(store->save());
    const ObjectID id = image->objectID();
    EXPECT_EQ(image->checksum(), QStringLiteral("before"));
    context().setAutomaticallyMergesChangesFromParent(false);
    elsewhere(id, [](ManagedObjectContext&, Clipping* clipping) {
        clipping->populate(ClipContent::image("after"), QStringLiteral("after"));
    });
    EXPECT_EQ(source->imageChecksums(), Checksums{QStringLiteral("after")});
    const auto picked = source->clipping(0);
    EXPECT_EQ(picked->checksum(), QStringLiteral("after"));
    EXPECT_EQ(picked->binaryContent(), QByteArray("after"));

    // Without merges the listing is read anew every time.
    elsewhere(id, [](ManagedObjectContext&, Clipping* clipping) {
        clipping->populate(ClipContent::image("third"), QStringLiteral("third"));
    });
    EXPECT_EQ(source->imageChecksums(), Checksums{QStringLiteral("third")});
}

} // namespace
} // namespace brovik
