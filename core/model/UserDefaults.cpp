/*
 * Keeps settings in a map guarded by one mutex and saves them as JSON from a background thread. A
 * value given to set() is reduced by normalized() to the few types toJson() can write and
 * fromJson() gives back; changed() then counts the change and wakes the writer. The writer copies
 * the map under the lock, writes the copy with the lock released, and records which count it
 * covered. flush() waits on that count, and the writer uses it to know when nothing is left. Typed
 * readings take a copy through object() and interpret it without the lock.
 */
#include "core/model/UserDefaults.h"

#include "core/support/AppPaths.h"
#include "core/support/AtomicFile.h"
#include "core/support/FileContents.h"
#include "core/support/Json.h"
#include "core/support/Logging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>

namespace brovik {

namespace {

// The file is plain JSON with two tagged forms for what JSON cannot tell apart:
// data is {"$data": "<Base64>"} and a real that is not finite {"$real": "nan"}
// (or "inf", "-inf"). Finite reals are always written with a fraction or an
// exponent, so they read back as reals. Dictionary keys that begin with "$" are
// written with one more "$" in front, so no dictionary reads back as a tag.
const std::string dataTag = "$data";
const std::string realTag = "$real";

// Expects values reduced by normalized() or read by fromJson(). A plain int, for one, would reach
// the default case and be written as null.
json::Value toJson(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
        return std::int64_t(value.toLongLong());
    case QMetaType::ULongLong:
        return std::uint64_t(value.toULongLong());
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (std::isfinite(d))
            return d;
        // JSON has no token for these reals and the library would write null, losing the value at
        // the next read.
        return json::Value::object({{realTag, std::isnan(d) ? "nan" : (d > 0 ? "inf" : "-inf")}});
    }
    case QMetaType::QString:
        return json::str(value.toString());
    case QMetaType::QByteArray:
        return json::Value::object({{dataTag, json::base64(value.toByteArray())}});
    case QMetaType::QVariantList: {
        json::Value array = json::Value::array();
        for (const QVariant& element : value.toList())
            array.push_back(toJson(element));
        return array;
    }
    case QMetaType::QVariantMap: {
        json::Value object = json::Value::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            std::string key = json::str(it.key());
            // A dictionary key "$data" goes out as "$$data", and fromJson() takes one "$" off
            // again.
            if (key.starts_with('$'))
                key.insert(key.begin(), '$');
            object[key] = toJson(it.value());
        }
        return object;
    }
    default:
        return nullptr; // a null read from the file; normalized() refuses other types
    }
}

bool isNull(const QVariant& value) {
    return value.typeId() == QMetaType::Nullptr;
}

// `topLevel`: the document's object, whose nulls are kept.
QVariant fromJson(const json::Value& value, bool topLevel = false) {
    // An invalid result marks a value that cannot be used, such as a tag with broken Base64. The
    // enclosing list or dictionary leaves that entry out and keeps the rest.
    switch (value.type()) {
    case json::Value::value_t::null:
        return QVariant::fromValue(nullptr);
    case json::Value::value_t::boolean:
        return value.get<bool>();
    case json::Value::value_t::number_integer:
        return qint64(value.get<std::int64_t>());
    // The parser reports non-negative integers as unsigned, so 5 arrives here and becomes a
    // qint64, the type set() would have stored for it.
    case json::Value::value_t::number_unsigned: {
        const std::uint64_t u = value.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(u);
        return quint64(u);
    }
    case json::Value::value_t::number_float:
        return value.get<double>();
    case json::Value::value_t::string:
        return json::qstr(value.get<std::string>());
    case json::Value::value_t::array: {
        QVariantList list;
        for (const auto& element : value) {
            QVariant v = fromJson(element);
            // Elements left out close the gap: [1, null, 2] becomes a list of two.
            if (v.isValid() && !isNull(v))
                list.append(v);
        }
        return list;
    }
    case json::Value::value_t::object: {
        // A tag is exactly one entry with a string value. {"$data": 5}, or an object with a second
        // key, is read as an ordinary dictionary.
        if (value.size() == 1 && value.begin().value().is_string()) {
            const std::string& tag = value.begin().key();
            const std::string& text = value.begin().value().get_ref<const std::string&>();
            if (tag == dataTag) {
                const auto bytes = json::fromBase64(text);
                return bytes ? QVariant(*bytes) : QVariant();
            }
            if (tag == realTag) {
                if (text == "nan")
                    return std::numeric_limits<double>::quiet_NaN();
                if (text == "inf")
                    return std::numeric_limits<double>::infinity();
                if (text == "-inf")
                    return -std::numeric_limits<double>::infinity();
                return {};
            }
        }
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it) {
            QVariant v = fromJson(it.value());
            // Nulls are kept at the top level only (see object()).
            if (!v.isValid() || (!topLevel && isNull(v)))
                continue;
            std::string key = it.key();
            // Only a doubled "$" is undone. A key with a single one, which toJson() never writes
            // for a dictionary, is kept as it stands.
            if (key.starts_with("$$"))
                key.erase(key.begin());
            map.insert(json::qstr(key), v);
        }
        return map;
    }
    default:
        return {};
    }
}

// The Boolean reading of a string: "YES", "true" (any case) and "1" are true.
bool stringReadsTrue(const QString& s) {
    return s.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
           s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1");
}

// Lists and dictionaries nest at most this deep inside a stored value, so that
// the file, with its top-level object and the tagged form of data and reals
// inside the deepest container, stays within the nesting of JSON we read.
constexpr int deepestContainer = json::maximumNestingDepth - 2;

// Doubles hold these powers of two exactly, while the largest qint64, 2^63 - 1, would round up to
// 2^63. Upper range tests against them must therefore be strict.
constexpr double twoTo63 = 9223372036854775808.0;
constexpr double twoTo64 = 18446744073709551616.0;

} // namespace

UserDefaults::UserDefaults() = default;

// Takes no lock, as no other thread can know the store yet. The values read do not pass through
// changed(), so opening a file neither starts the writer nor rewrites the file.
UserDefaults::UserDefaults(const QString& filePath)
    : filePath_(filePath) {
    QByteArray contents;
    try {
        contents = readFileContents(filePath_, maximumFileSize);
    } catch (const Error& error) {
        if (error.code == CocoaError::fileReadNoSuchFile)
            return;
        if (error.code != CocoaError::fileReadUnknown && error.code != CocoaError::fileReadTooLarge) {
            qCWarning(lcBrovik, "could not read the settings file %s (%s)", qUtf8Printable(filePath_),
                      qUtf8Printable(error.localizedDescription()));
            return;
        }
        contents.clear(); // not a regular file, or far too large: moved aside below
    }
    // clear() leaves a null array, which skips decoding and goes on to the move. A document that
    // parses but is no object, such as [1, 2], ends up there too.
    if (!contents.isNull()) {
        try {
            const json::Value document = json::decode(contents);
            if (document.is_object()) {
                values_ = fromJson(document, true).toMap();
                return;
            }
        } catch (const Error&) {
        }
    }
    // Keep what could not be read for the user instead of overwriting it later.
    const QString aside = filePath_ + QStringLiteral(".unreadable");
    // QFile::rename() does not replace an existing file, so an earlier copy has to go first.
    // setAsidePath_ is set only once the move has succeeded.
    QFile::remove(aside);
    if (QFile::rename(filePath_, aside))
        setAsidePath_ = aside;
    qCWarning(lcBrovik, "the settings file %s could not be read and was moved aside",
              qUtf8Printable(filePath_));
}

QString UserDefaults::standardFilePath() {
    return QDir(AppPaths::configFolder()).filePath(QStringLiteral("defaults.json"));
}

UserDefaults& UserDefaults::standard() {
    // Built on the first call, while other threads calling at that moment wait. It is destroyed at
    // normal exit, when the destructor has pending changes written.
    static UserDefaults defaults(standardFilePath());
    return defaults;
}

QVariant UserDefaults::normalized(const QVariant& value) {
    return normalized(value, 0);
}

// `depth` counts the containers around the value, 0 for the value passed to set(). It is checked
// before any element is visited, which also bounds the recursion. One element that cannot be kept
// refuses the whole container, so nothing is stored with pieces missing.
QVariant UserDefaults::normalized(const QVariant& value, int depth) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::Float:
        return double(value.toFloat());
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return qint64(value.toLongLong());
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const quint64 u = value.toULongLong();
        // An unsigned 5 becomes a qint64 like a signed one, which leaves quint64 to mean a value
        // above the qint64 range.
        if (u <= quint64(std::numeric_limits<qint64>::max()))
            return qint64(u);
        return u;
    }
    case QMetaType::QStringList: {
        if (depth >= deepestContainer)
            return {};
        QVariantList list;
        for (const QString& s : value.toStringList())
            list.append(s);
        return list;
    }
    case QMetaType::QVariantList: {
        if (depth >= deepestContainer)
            return {};
        QVariantList list;
        for (const QVariant& element : value.toList()) {
            QVariant v = normalized(element, depth + 1);
            if (!v.isValid())
                return {};
            list.append(v);
        }
        return list;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        if (depth >= deepestContainer)
            return {};
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it) {
            QVariant v = normalized(it.value(), depth + 1);
            if (!v.isValid())
                return {};
            map.insert(it.key(), v);
        }
        return map;
    }
    default:
        return {};
    }
}

QVariant UserDefaults::object(const QString& key) const {
    QMutexLocker locker(&lock_);
    // The caller gets its own copy, which stays valid after the lock is released, whatever happens
    // to the map.
    return values_.value(key);
}

bool UserDefaults::contains(const QString& key) const {
    QMutexLocker locker(&lock_);
    const auto it = values_.constFind(key);
    return it != values_.cend() && !isNull(*it);
}

bool UserDefaults::set(const QString& key, const QVariant& value) {
    // Handled before the lock is taken: remove() takes it too, and lock_ is not recursive.
    if (!value.isValid()) {
        remove(key);
        return true;
    }
    // Converting touches no shared state, so it runs before the lock and a large value does not
    // hold up other threads.
    QVariant stored = normalized(value);
    if (!stored.isValid()) {
        qCWarning(lcBrovik, "refused to store a value of type %s under \"%s\"", value.typeName(),
                  qUtf8Printable(key));
        return false;
    }
    QMutexLocker locker(&lock_);
    // There is no comparison with the old value: storing an equal one counts as a change and
    // causes a write.
    values_.insert(key, stored);
    changed();
    return true;
}

void UserDefaults::remove(const QString& key) {
    QMutexLocker locker(&lock_);
    // Removing a key that is not there causes no write.
    if (values_.remove(key) > 0)
        changed();
}

// Leaves nulls out, in step with contains(). The writer copies values_ itself, so they still reach
// the file.
QVariantMap UserDefaults::dictionaryRepresentation() const {
    QMutexLocker locker(&lock_);
    QVariantMap values;
    for (auto it = values_.cbegin(); it != values_.cend(); ++it) {
        if (!isNull(it.value()))
            values.insert(it.key(), it.value());
    }
    return values;
}

UserDefaults::~UserDefaults() {
    {
        // The inner scope releases the lock before join(). The writer needs it to see stopping_
        // and finish, so joining with it held would never end.
        QMutexLocker locker(&lock_);
        stopping_ = true;
        wake_.wakeAll();
    }
    // The writer writes what is left, then ends.
    if (writer_.joinable())
        writer_.join();
}

void UserDefaults::changed() {
    // Without a file nothing is counted: changes_ and written_ both stay 0, and flush() returns at
    // once.
    if (filePath_.isEmpty())
        return;
    ++changes_;
    // The thread starts with the first change, so a store that is only read has none. It blocks on
    // lock_ until the caller lets go.
    if (!writer_.joinable())
        writer_ = std::thread([this] { writeLoop(); });
    wake_.wakeAll();
}

void UserDefaults::flush() {
    QMutexLocker locker(&lock_);
    // Fixed at the call, so later changes do not prolong the wait. If changes_ is 5 while a write
    // covering 3 is running, that write ends with written_ at 3, the loop waits on, and the next
    // write, started without the usual delay, covers 5.
    const quint64 target = changes_;
    if (written_ >= target)
        return;
    ++flushing_;
    wake_.wakeAll();
    while (written_ < target)
        done_.wait(&lock_);
    --flushing_;
}

void UserDefaults::writeLoop() {
    QMutexLocker locker(&lock_);
    for (;;) {
        // Tested again after each wake-up, since flush() also signals wake_ and a wait may return
        // for no reason.
        while (written_ == changes_ && !stopping_)
            wake_.wait(&lock_);
        if (written_ == changes_)
            return; // stopping, with nothing left to write
        // More changes may follow: they go into the same write.
        const QDeadlineTimer deadline(std::chrono::duration_cast<std::chrono::milliseconds>(writeDelay));
        // Each wake-up waits again for the same deadline, so steady changes cannot put the write
        // off: changes 0, 50 and 140 ms after the writer wakes all go out at about 150 ms. flush()
        // or the destructor ends the wait early.
        while (!stopping_ && flushing_ == 0 && wake_.wait(&lock_, deadline)) {
        }
        // A copy of the map is a reference; the interface thread's next change
        // copies the map's nodes, never the values' contents.
        const QVariantMap values = values_;
        // Read under the same lock as the copy, so the number says exactly which changes the copy
        // holds. A change made during the write raises changes_ above it, and the loop goes round
        // again.
        const quint64 changes = changes_;
        locker.unlock();
        write(values);
        locker.relock();
        // Advances after a failed write too, since write() catches the Error. Otherwise flush()
        // could wait, and the loop retry, without end.
        written_ = changes;
        done_.wakeAll();
    }
}

// Runs without the lock, so the disk does not hold up readers and setters. It uses only the copy
// and filePath_, which does not change after construction. The replace handler substitutes invalid
// UTF-8, where the default one would throw outside the try block.
void UserDefaults::write(const QVariantMap& values) const {
    const std::string text = toJson(values).dump(2, ' ', false, json::Value::error_handler_t::replace) + "\n";
    try {
        QDir().mkpath(QFileInfo(filePath_).absolutePath());
        writeFileAtomically(filePath_, QByteArray::fromStdString(text));
    } catch (const Error& error) {
        // The change stays in memory; the next successful write saves it too.
        qCWarning(lcBrovik, "could not save the settings (%s, %lld)", qUtf8Printable(error.domain),
                  static_cast<long long>(error.code));
    }
}

bool UserDefaults::boolValue(const QString& key) const {
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
        return v.toLongLong() != 0;
    case QMetaType::ULongLong:
        return v.toULongLong() != 0;
    // NaN reads true, being unequal to zero; -0.0 reads false.
    case QMetaType::Double:
        return v.toDouble() != 0;
    case QMetaType::QString:
        return stringReadsTrue(v.toString());
    default:
        return false;
    }
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

// An empty list gives an empty result, not none. One element of another type, as in ["a", 1],
// gives none rather than a shortened list.
std::optional<QStringList> UserDefaults::stringArray(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList result;
    for (const QVariant& element : v.toList()) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        result.append(element.toString());
    }
    return result;
}

std::optional<qint64> UserDefaults::exactInteger(const QString& key) const {
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        // The range is tested before the cast, because casting a double out of range is undefined.
        // 3.0 gives 3 and 3.5 none; -2^63 passes and 2^63 does not.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -twoTo63 && d < twoTo63)
            return qint64(d);
        return std::nullopt;
    }
    default: // a quint64 here is always above the qint64 range
        return std::nullopt;
    }
}

std::optional<double> UserDefaults::exactDouble(const QString& key) const {
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::LongLong: {
        const qint64 i = v.toLongLong();
        const double d = double(i);
        // The way back reveals rounding: 9007199254740993 becomes 9007199254740992.0 and is
        // refused. The largest qint64 rounds up to 2^63, which the first test stops before the
        // cast back could overflow.
        if (d < twoTo63 && qint64(d) == i)
            return d;
        return std::nullopt;
    }
    case QMetaType::ULongLong: {
        const quint64 u = v.toULongLong();
        const double d = double(u);
        // The same for unsigned values: 2^63 passes, while the largest quint64 rounds up to 2^64
        // and is refused.
        if (d < twoTo64 && quint64(d) == u)
            return d;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace brovik
