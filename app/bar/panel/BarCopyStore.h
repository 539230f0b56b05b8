#pragma once

#include "core/model/ClipContent.h"
#include "core/objectstore/ObjectID.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace brovik {

class ClippingStore;
class ImageTextIndex;

// What the bar's copy and paste actions read of one clipping.
struct CopiedClipping {
    ObjectID id;
    qint16 typeRaw = 0;
    // None when the stored content cannot be read.
    std::optional<ClipContent> content;
    std::optional<QByteArray> binaryContent;
    std::optional<QString> checksum;
    std::optional<QString> sourceAppName;
    std::optional<QString> sourceBundleID;
};

// What the bar's copy and paste actions ask of the history: a clipping by its ID
// (none once it is deleted or gone from the store), moving one to the top, and
// saving a text as a new clipping. The commands throw Error when the store
// refuses. The application's store serves it through ClippingStoreCopyStore;
// tests use fakes. Main thread only.
class BarCopyStore {
public:
    virtual ~BarCopyStore() = default;

    virtual std::optional<CopiedClipping> clipping(const ObjectID& id) const = 0;
    virtual void touchSeparately(const ObjectID& id, const QDateTime& at, bool promoteWithinGroup) = 0;
    // Answers the new clipping's ID; none when it was saved but is gone already.
    virtual std::optional<ObjectID> saveTextSeparately(const QString& text,
                                                       const std::optional<QString>& sourceAppName,
                                                       const std::optional<QString>& sourceBundleID,
                                                       const QDateTime& at) = 0;
    // The recognised texts of images; none without an index.
    virtual std::shared_ptr<ImageTextIndex> imageTextIndex() const = 0;
};

class ClippingStoreCopyStore final : public BarCopyStore {
public:
    explicit ClippingStoreCopyStore(ClippingStore& store)
        : store_(store) {}

    std::optional<CopiedClipping> clipping(const ObjectID& id) const override;
    void touchSeparately(const ObjectID& id, const QDateTime& at, bool promoteWithinGroup) override;
    std::optional<ObjectID> saveTextSeparately(const QString& text,
                                               const std::optional<QString>& sourceAppName,
                                               const std::optional<QString>& sourceBundleID,
                                               const QDateTime& at) override;
    std::shared_ptr<ImageTextIndex> imageTextIndex() const override;

private:
    ClippingStore& store_;
};

} // namespace brovik
