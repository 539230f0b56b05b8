#pragma once

#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ImageTextIndex.h"
#include "core/model/PersistenceController.h"
#include "core/model/Pinboard.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QDateTime>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace brovik::testing {

// Collects the Persistence log lines written while it lives (from any thread).
class PersistenceLog {
public:
    PersistenceLog();
    ~PersistenceLog();
    PersistenceLog(const PersistenceLog&) = delete;
    PersistenceLog& operator=(const PersistenceLog&) = delete;
    QStringList messages() const;

private:
    QtMessageHandler previous_ = nullptr;
};

// An in-memory history store with an empty image-text index, and helpers that
// make clippings and clip groups in its view context (unsaved until save()).
class HistoryStoreTest : public ::testing::Test {
protected:
    HistoryStoreTest();

    ManagedObjectContext& context() { return *controller->viewContext(); }
    // A fixed moment plus `seconds`.
    static QDateTime at(qint64 seconds);

    Clipping* add(const ClipContent& content, qint64 seconds,
                  const std::optional<QString>& title = std::nullopt, Pinboard* pinboard = nullptr);
    Clipping* addText(const QString& text, qint64 seconds, const std::optional<QString>& title = std::nullopt,
                      Pinboard* pinboard = nullptr);
    Pinboard* addPinboard(const QString& name, qint64 displayOrder = 0);
    void saveOrFail();

    // The text (or preview, for other kinds) of each clipping, for readable expectations.
    static QStringList labels(const QList<Clipping*>& clippings);

    std::unique_ptr<PersistenceController> controller;
    std::shared_ptr<ImageTextIndex> index;
    std::unique_ptr<ClippingStore> store;
};

} // namespace brovik::testing
