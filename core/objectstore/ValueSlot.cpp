#include "core/objectstore/ValueSlot.h"

#include <QDateTime>
#include <QUuid>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace brovik::detail {

namespace {

bool isLatin1(const QString& text) {
    const char16_t* characters = reinterpret_cast<const char16_t*>(text.utf16());
    char16_t high = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        high |= characters[i] & 0xFF00;
    return high == 0;
}

bool isAscii(QByteArrayView bytes) {
    unsigned char high = 0;
    for (char byte : bytes)
        high |= static_cast<unsigned char>(byte) & 0x80;
    return high == 0;
}

constexpr qsizetype inlineCharacters = 8;

} // namespace

ValueSlot::ValueSlot(int index, const QVariant& value)
    : index_(std::uint16_t(index)) {
    Q_ASSERT(index >= 0 && index <= std::numeric_limits<std::uint16_t>::max());
    assign(value);
}

ValueSlot ValueSlot::fromUtf8(int index, QByteArrayView text) {
    if (!text.isNull() && isAscii(text) &&
        text.size() <= qsizetype(std::numeric_limits<std::uint32_t>::max())) {
        ValueSlot slot(index);
        slot.assignLatin1(text.data(), text.size());
        return slot;
    }
    return ValueSlot(index, QVariant(QString::fromUtf8(text)));
}

ValueSlot::ValueSlot(const ValueSlot& other)
    : index_(other.index_) {
    copyFrom(other);
}

ValueSlot::ValueSlot(ValueSlot&& other) noexcept
    : payload_(other.payload_)
    , size_(other.size_)
    , index_(other.index_)
    , kind_(other.kind_) {
    other.kind_ = Kind::nil;
}

ValueSlot& ValueSlot::operator=(const ValueSlot& other) {
    if (this != &other) {
        release();
        index_ = other.index_;
        copyFrom(other);
    }
    return *this;
}

ValueSlot& ValueSlot::operator=(ValueSlot&& other) noexcept {
    if (this != &other) {
        release();
        payload_ = other.payload_;
        size_ = other.size_;
        index_ = other.index_;
        kind_ = other.kind_;
        other.kind_ = Kind::nil;
    }
    return *this;
}

ValueSlot::~ValueSlot() {
    release();
}

void ValueSlot::setValue(const QVariant& value) {
    release();
    assign(value);
}

QVariant ValueSlot::value() const {
    switch (kind_) {
    case Kind::nil:
        return {};
    case Kind::int64:
        return QVariant(payload_.integer);
    case Kind::boolean:
        return QVariant(payload_.integer != 0);
    case Kind::real:
        return QVariant(payload_.real);
    case Kind::utcDate:
        return QVariant(QDateTime::fromMSecsSinceEpoch(payload_.integer, Qt::UTC));
    case Kind::shortLatin1:
        return QVariant(QString::fromLatin1(payload_.characters, qsizetype(size_)));
    case Kind::latin1:
        return QVariant(QString::fromLatin1(payload_.bytes, qsizetype(size_)));
    case Kind::uuid:
        return QVariant(*payload_.uuid);
    case Kind::objectID:
        return QVariant::fromValue(*payload_.objectID);
    case Kind::variant:
        return *payload_.variant;
    }
    return {};
}

void ValueSlot::assign(const QVariant& value) {
    payload_.integer = 0;
    size_ = 0;
    kind_ = Kind::nil;
    if (!value.isValid())
        return;
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
        payload_.integer = value.toLongLong();
        kind_ = Kind::int64;
        return;
    case QMetaType::Bool:
        payload_.integer = value.toBool() ? 1 : 0;
        kind_ = Kind::boolean;
        return;
    case QMetaType::Double:
        payload_.real = value.toDouble();
        kind_ = Kind::real;
        return;
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (date.isValid() && date.timeSpec() == Qt::UTC) {
            payload_.integer = date.toMSecsSinceEpoch();
            kind_ = Kind::utcDate;
            return;
        }
        break;
    }
    case QMetaType::QString: {
        const QString text = value.toString();
        if (!text.isNull() && isLatin1(text) &&
            text.size() <= qsizetype(std::numeric_limits<std::uint32_t>::max())) {
            if (text.size() <= inlineCharacters) {
                const char16_t* characters = reinterpret_cast<const char16_t*>(text.utf16());
                for (qsizetype i = 0; i < text.size(); ++i)
                    payload_.characters[i] = char(characters[i]);
                size_ = std::uint32_t(text.size());
                kind_ = Kind::shortLatin1;
                return;
            }
            char* bytes = static_cast<char*>(std::malloc(size_t(text.size())));
            if (!bytes)
                throw std::bad_alloc();
            const char16_t* characters = reinterpret_cast<const char16_t*>(text.utf16());
            for (qsizetype i = 0; i < text.size(); ++i)
                bytes[i] = char(characters[i]);
            payload_.bytes = bytes;
            size_ = std::uint32_t(text.size());
            kind_ = Kind::latin1;
            return;
        }
        break;
    }
    case QMetaType::QUuid:
        payload_.uuid = new QUuid(value.toUuid());
        kind_ = Kind::uuid;
        return;
    default:
        if (value.metaType() == QMetaType::fromType<ObjectID>()) {
            payload_.objectID = new ObjectID(value.value<ObjectID>());
            kind_ = Kind::objectID;
            return;
        }
        break;
    }
    payload_.variant = new QVariant(value);
    kind_ = Kind::variant;
}

void ValueSlot::assignLatin1(const char* bytes, qsizetype size) {
    size_ = std::uint32_t(size);
    if (size <= inlineCharacters) {
        payload_.integer = 0;
        if (size > 0)
            std::memcpy(payload_.characters, bytes, size_t(size));
        kind_ = Kind::shortLatin1;
        return;
    }
    char* copy = static_cast<char*>(std::malloc(size_t(size)));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, bytes, size_t(size));
    payload_.bytes = copy;
    kind_ = Kind::latin1;
}

void ValueSlot::copyFrom(const ValueSlot& other) {
    kind_ = Kind::nil;
    switch (other.kind_) {
    case Kind::latin1:
        assignLatin1(other.payload_.bytes, qsizetype(other.size_));
        return;
    case Kind::uuid:
        payload_.uuid = new QUuid(*other.payload_.uuid);
        break;
    case Kind::objectID:
        payload_.objectID = new ObjectID(*other.payload_.objectID);
        break;
    case Kind::variant:
        payload_.variant = new QVariant(*other.payload_.variant);
        break;
    default:
        payload_ = other.payload_;
        break;
    }
    size_ = other.size_;
    kind_ = other.kind_;
}

void ValueSlot::release() {
    switch (kind_) {
    case Kind::latin1:
        std::free(payload_.bytes);
        break;
    case Kind::uuid:
        delete payload_.uuid;
        break;
    case Kind::objectID:
        delete payload_.objectID;
        break;
    case Kind::variant:
        delete payload_.variant;
        break;
    default:
        break;
    }
    kind_ = Kind::nil;
}

} // namespace brovik::detail
static_assert(sizeof(brovik::detail::ValueSlot) == 16, "a slot stays 16 bytes");
