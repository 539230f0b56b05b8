#pragma once

#include "core/objectstore/PersistentContainer.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace brovik::testing {

// A small history model for the store's tests: "Clipping" and "Pinboard" as the
// app has them, a sync-style "SyncState" table unique on "key", and "AllTypes"
// with one attribute of every type (with defaults) and a required string.
std::shared_ptr<const ManagedObjectModel> historyModel();
// The same model with the external-storage hint on the binary attributes.
std::shared_ptr<const ManagedObjectModel> historyModelWithExternalStorage();

// Opens a container over a store; throws what the store throws.
std::unique_ptr<PersistentContainer>
openContainer(const QString& path, std::shared_ptr<const ManagedObjectModel> model = historyModel(),
              const QMap<QString, QString>& pragmas = {});

// A test with a fresh store file in a private folder.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    QString storePath() const { return dir.filePath(QStringLiteral("Store.sqlite")); }
    ManagedObjectContext& view() { return *container->viewContext(); }

    ManagedObject* makeClipping(ManagedObjectContext& context, const QString& text,
                                const QDateTime& createdAt, ManagedObject* pinboard = nullptr);

    QTemporaryDir dir;
    std::unique_ptr<PersistentContainer> container;
};

QDateTime at(qint64 secondsSinceEpoch);

} // namespace brovik::testing
