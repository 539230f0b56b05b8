/*
 * Captures the persistence log and sets up an in-memory history store for tests to fill. The log
 * lines go into one process-wide list guarded by a mutex, because a Qt message handler is a plain
 * function with no object to write to. The store helpers insert into the view context without
 * saving, so a test ends its set-up with saveOrFail().
 */
#include "HistoryStoreFixture.h"

#include "core/support/Logging.h"

#include <QMutex>
#include <QUuid>

namespace brovik::testing {

namespace {

QMutex logMutex;
QStringList& logLines() {
    static QStringList lines;
    return lines;
}

void collectPersistenceLine(QtMsgType, const QMessageLogContext& context, const QString& message) {
    // Messages of other categories are dropped, not passed on to the previous handler.
    if (QLatin1String(context.category) != QLatin1String(lcPersistence().categoryName()))
        return;
    QMutexLocker locker(&logMutex);
    logLines().append(message);
}

} // namespace

PersistenceLog::PersistenceLog() {
    {
        // Cleared before the handler goes in, so lines of an earlier log are gone and no new one
        // is lost.
        QMutexLocker locker(&logMutex);
        logLines().clear();
    }
    previous_ = qInstallMessageHandler(&collectPersistenceLine);
}

PersistenceLog::~PersistenceLog() {
    // Puts back the handler found at construction, so nested logs must end in reverse order.
    qInstallMessageHandler(previous_);
}

QStringList PersistenceLog::messages() const {
    QMutexLocker locker(&logMutex);
    // The copy is made while the lock is still held.
    return logLines();
}

HistoryStoreTest::HistoryStoreTest() {
    PersistenceController::Options options;
    options.inMemory = true;
    controller = std::make_unique<PersistenceController>(options);
    index = std::make_shared<ImageTextIndex>();
    store = std::make_unique<ClippingStore>(controller->viewContext(), index);
}

QDateTime HistoryStoreTest::at(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC);
}

Clipping* HistoryStoreTest::add(const ClipContent& content, qint64 seconds,
                                const std::optional<QString>& title, Pinboard* pinboard) {
    Clipping* clipping = Clipping::create(context());
    clipping->setId(QUuid::createUuid());
    clipping->setCreatedAt(at(seconds));
    clipping->populate(content);
    clipping->setTitle(title);
    clipping->setPinboard(pinboard);
    return clipping;
}

Clipping* HistoryStoreTest::addText(const QString& text, qint64 seconds, const std::optional<QString>& title,
                                    Pinboard* pinboard) {
    return add(ClipContent::text(text), seconds, title, pinboard);
}

Pinboard* HistoryStoreTest::addPinboard(const QString& name, qint64 displayOrder) {
    Pinboard* pinboard = Pinboard::create(context());
    pinboard->setId(QUuid::createUuid());
    pinboard->setName(name);
    pinboard->setDisplayOrder(displayOrder);
    return pinboard;
}

void HistoryStoreTest::saveOrFail() {
    // lastSaveError() may be null, hence the empty fallback.
    ASSERT_TRUE(store->save()) << (store->lastSaveError() ? store->lastSaveError()->what() : "");
}

QStringList HistoryStoreTest::labels(const QList<Clipping*>& clippings) {
    QStringList list;
    for (Clipping* clipping : clippings)
        list.append(clipping->textContent().value_or(clipping->preview().value_or(QString())));
    return list;
}

} // namespace brovik::testing
