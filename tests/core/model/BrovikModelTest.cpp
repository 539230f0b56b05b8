// The history model against the property indexes and names of its classes.
#include "core/model/BrovikModel.h"
#include "core/model/Clipping.h"
#include "core/model/Pinboard.h"
#include "core/sync/SyncModel.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace brovik;

namespace {

using Expected = std::vector<std::pair<int, QString>>;

const Expected& clippingProperties() {
    using C = Clipping;
    using A = Clipping::Attribute;
    // Each row pairs the index a class uses with the name the model must show at that index. The
    // check goes by these pairs and not by row position, so the order of the rows here does not
    // matter.
    static const Expected expected{
        {C::idKey, A::id},
        {C::createdAtKey, A::createdAt},
        {C::typeRawKey, A::typeRaw},
        {C::textContentKey, A::textContent},
        {C::binaryContentKey, A::binaryContent},
        {C::fileBookmarksKey, A::fileBookmarks},
        {C::urlStringKey, A::urlString},
        {C::previewKey, A::preview},
        {C::titleKey, A::title},
        {C::checksumKey, A::checksum},
        {C::sourceAppNameKey, A::sourceAppName},
        {C::sourceBundleIDKey, A::sourceBundleID},
        {C::byteCountKey, A::byteCount},
        {C::orderInPinboardKey, A::orderInPinboard},
        {C::thumbnailDataKey, A::thumbnailData},
        {C::pinboardKey, A::pinboard},
    };
    return expected;
}

const Expected& pinboardProperties() {
    using P = Pinboard;
    using A = Pinboard::Attribute;
    // The row for clippings is the counterpart of the pinboard row in the table above: the
    // relationship is a property on both classes and takes an index in each.
    static const Expected expected{
        {P::idKey, A::id},
        {P::nameKey, A::name},
        {P::colorARGBKey, A::colorARGB},
        {P::displayOrderKey, A::displayOrder},
        {P::clippingsKey, A::clippings},
    };
    return expected;
}

void expectProperties(const EntityDescription* entity, const Expected& expected, int count) {
    // A failed ASSERT leaves only this helper, so the caller still goes on to its next entity or
    // variant. Here it also stops a null entity from being dereferenced below.
    ASSERT_NE(entity, nullptr);
    // Comparing the table with the class's own count makes a property added to the class but not
    // to the table fail here, where the loop would simply not look at it.
    ASSERT_EQ(expected.size(), size_t(count));
    ASSERT_EQ(entity->properties().size(), size_t(count));
    // Both directions are checked: the index must lead to the name, and looking up the name must
    // lead back to the same index.
    for (const auto& [index, name] : expected) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(entity->property(index).name, name);
        EXPECT_EQ(entity->indexOf(name), index);
    }
}

} // namespace

// The classes read and write their properties by index; every variant of the
// model must keep the order their enums name.
TEST(BrovikModelTest, EveryVariantMatchesThePropertyIndexesOfItsClasses) {
    const std::vector<std::pair<const char*, std::shared_ptr<const ManagedObjectModel>>> variants{
        {"application", BrovikModel::model()},
        {"archive", BrovikModel::inlineModel()},
        {"sync", SyncModel::model()},
    };
    for (const auto& [label, model] : variants) {
        SCOPED_TRACE(label);
        expectProperties(model->entity(Clipping::entityName), clippingProperties(), Clipping::propertyCount);
        expectProperties(model->entity(Pinboard::entityName), pinboardProperties(), Pinboard::propertyCount);
    }
}

// Q_ASSERT expands to no check when Qt's assertions are switched off. The statement would then not
// end the process, and this test would fail.
TEST(BrovikModelDeathTest, AssertionsRunInTheTestBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second argument is a regular expression matched against the child's error output, so the
    // plus sign has to be escaped.
    EXPECT_DEATH(Q_ASSERT(1 + 1 == 3), "1 \\+ 1 == 3");
}
