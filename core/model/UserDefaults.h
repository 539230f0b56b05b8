#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QWaitCondition>

#include <chrono>
#include <optional>
#include <thread>

namespace brovik {

// The user's settings: a typed key-value store, read once and cached, and
// written through at every change. Values keep their types apart: Booleans
// (bool), integers (qint64, or quint64 above the qint64 range), reals (double),
// strings (QString), data (QByteArray), arrays (QVariantList) and dictionaries
// (QVariantMap) of these. Other Qt integer and list types are converted on the
// way in; values of any other type are refused.
//
// A store made over a file keeps it as JSON. A change is in memory at once; the
// file is rewritten by a thread of the store's own, writeDelay after the first
// change not yet written, with every change made until then (so a burst of
// changes is one write), and atomically: the file holds the old contents or the
// new, never a mix. flush() waits for the changes made so far; the store
// flushes when it goes. One made without a file lives in memory only. Safe to
// use from any thread.
//
// A JSON null stored under a top-level key is kept as it is and written back:
// object() gives it as a QVariant of type std::nullptr_t, every other reading
// (contains() too) treats the key as absent, so a setting that must not read a
// damaged value as its default can still tell the two apart.
class UserDefaults {
public:
    // In memory only.
    UserDefaults();
    // Over the JSON file at `filePath`, read now. A missing file is an empty
    // store; an unreadable one (malformed, nested deeper than JSON of ours may
    // be, larger than maximumFileSize, or not a regular file) is moved aside to
    // "<file>.unreadable" and the store starts empty. The folder is created at
    // the first write.
    explicit UserDefaults(const QString& filePath);

    ~UserDefaults();

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The process-wide store: "Brovik/defaults.json" in the configuration folder.
    static UserDefaults& standard();
    static QString standardFilePath();

    // The file behind the store; empty for an in-memory store.
    QString filePath() const { return filePath_; }
    // Where the file was moved aside when it could not be read at the start;
    // none when it was read (or there was none).
    std::optional<QString> setAsidePath() const { return setAsidePath_; }

    // The stored object, or an invalid QVariant when the key holds none (a
    // QVariant of type std::nullptr_t for a stored null).
    QVariant object(const QString& key) const;
    bool contains(const QString& key) const;
    // Stores `value`; an invalid QVariant removes the key. Returns false (and
    // stores nothing) for a value of a type the store cannot keep.
    bool set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    QVariantMap dictionaryRepresentation() const;

    // Waits until every change made before the call is written to the file
    // (or its write failed, which is logged).
    void flush();
    // How long the writer waits after a change for more before it writes.
    static constexpr std::chrono::milliseconds writeDelay{150};

    // Typed readings. Each gives none (or false) when the key is absent or holds
    // another type, with these exceptions of the platform's Boolean reading:
    // a number reads true unless it is zero; the strings "YES", "true" (in any
    // case) and "1" read true, every other string false.
    bool boolValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    // A list whose elements are all strings.
    std::optional<QStringList> stringArray(const QString& key) const;
    // A number that converts exactly to a signed 64-bit integer (a real only
    // when it has no fraction and lies in range). Booleans are not numbers.
    std::optional<qint64> exactInteger(const QString& key) const;
    // A number that converts exactly to a double (an integer only when the
    // double holds it without rounding).
    std::optional<double> exactDouble(const QString& key) const;

    // The normalised form of a value that the store can keep, or an invalid
    // QVariant when it cannot keep it (among them lists and dictionaries nested
    // deeper than json::maximumNestingDepth).
    static QVariant normalized(const QVariant& value);

    // The largest settings file read: 16 MiB, thousands of times a real one.
    static constexpr qint64 maximumFileSize = 16ll * 1024 * 1024;

private:
    static QVariant normalized(const QVariant& value, int depth);
    // A change was made: the writer writes it. With lock_ held.
    void changed();
    void writeLoop();
    void write(const QVariantMap& values) const;

    QString filePath_;
    std::optional<QString> setAsidePath_;
    mutable QMutex lock_;
    QVariantMap values_;
    // Changes made, and changes written (or given up on), in order.
    quint64 changes_ = 0;
    quint64 written_ = 0;
    // Callers of flush() waiting: the writer does not wait for more changes.
    int flushing_ = 0;
    bool stopping_ = false;
    QWaitCondition wake_;
    QWaitCondition done_;
    std::thread writer_;
};

} // namespace brovik
