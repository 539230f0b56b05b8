/*
 * Keeps one value and its index in 16 bytes, choosing a compact form for common types and falling
 * back to a heap QVariant. assign picks the form from a QVariant and value() rebuilds an equal
 * one; `kind_` says which member of the payload union is live and whether it owns heap memory.
 * copyFrom, release and value() each switch on `kind_`, so a new kind that owns memory has to be
 * added to all three. Assigning never frees the old payload, so release must come first.
 */
#include "core/objectstore/ValueSlot.h"

#include "core/support/Text.h"

#include <QDateTime>
#include <QUuid>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace brovik::detail {

namespace {

// Collects the high bytes of all characters and tests them once: U+00E9 leaves 0, U+20AC leaves
// 0x2000.
bool isLatin1(const QString& text) {
    const char16_t* characters = reinterpret_cast<const char16_t*>(text.utf16());
    char16_t high = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        high |= characters[i] & 0xFF00;
    return high == 0;
}

// ASCII bytes mean the same in UTF-8 and Latin-1, which lets fromUtf8 store such text without
// decoding it.
bool isAscii(QByteArrayView bytes) {
    unsigned char high = 0;
    for (char byte : bytes)
        high |= static_cast<unsigned char>(byte) & 0x80;
    return high == 0;
}

// Text up to this length lies in the payload itself and needs no heap block.
constexpr qsizetype inlineCharacters = 8;
// Shorter hexadecimal text is not worth the conversions.
constexpr qsizetype shortestHex = 16;

// Upper-case digits don't qualify, since value() writes lower-case ones and the text must come
// back unchanged.
bool isLowerHex(const char* bytes, qsizetype size) {
    if (size < shortestHex || size % 2 != 0)
        return false;
    for (qsizetype i = 0; i < size; ++i) {
        if (text::lowerHexDigit(char16_t(bytes[i])) < 0)
            return false;
    }
    return true;
}

} // namespace

// The index is narrowed to 16 bits, where 65536 would become 0; the assertion checks the value
// before narrowing.
ValueSlot::ValueSlot(int index, const QVariant& value)
    : index_(std::uint16_t(index)) {
    Q_ASSERT(index >= 0 && index <= std::numeric_limits<std::uint16_t>::max());
    assign(value);
}

// ASCII text goes straight to its compact form. A null view, text with other characters and text
// too long for the 32-bit size are decoded first and take the way through assign.
ValueSlot ValueSlot::fromUtf8(int index, QByteArrayView text) {
    if (!text.isNull() && isAscii(text) &&
        text.size() <= qsizetype(std::numeric_limits<std::uint32_t>::max())) {
        ValueSlot slot(index);
        slot.assignLatin1(text.data(), text.size());
        return slot;
    }
    return ValueSlot(index, QVariant(brovik::text::fromUtf8(text)));
}

// Keeps the UTF-8 bytes, sharing them with `text`, and puts off decoding to value(), which decodes
// anew on each call. The kind is set last, so a failed allocation leaves the slot nil.
ValueSlot ValueSlot::holdingUtf8(int index, const QByteArray& text) {
    ValueSlot slot(index);
    slot.payload_.utf8 = new QByteArray(text);
    slot.kind_ = Kind::utf8;
    return slot;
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
    // The heap block now belongs to this slot; a nil source frees nothing.
    other.kind_ = Kind::nil;
}

ValueSlot& ValueSlot::operator=(const ValueSlot& other) {
    if (this != &other) {
        // Freed before copying, which leaves the slot nil if the copy's allocation throws.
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
    // `size_` counts characters, so there are half as many bytes. The byte 0xAF gives 'a' from its
    // upper four bits and 'f' from its lower four.
    case Kind::lowerHex: {
        static constexpr char16_t digits[] = u"0123456789abcdef";
        QString text(qsizetype(size_), Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        for (std::uint32_t i = 0; i < size_ / 2; ++i) {
            const auto byte = static_cast<unsigned char>(payload_.bytes[i]);
            out[2 * i] = digits[byte >> 4];
            out[2 * i + 1] = digits[byte & 0x0F];
        }
        return QVariant(text);
    }
    case Kind::uuid:
        return QVariant(*payload_.uuid);
    case Kind::objectID:
        return QVariant::fromValue(*payload_.objectID);
    case Kind::utf8:
        return QVariant(brovik::text::fromUtf8(*payload_.utf8));
    case Kind::variant:
        return *payload_.variant;
    }
    return {};
}

// Overwrites the payload without freeing it. The type has to match exactly: an int, for instance,
// is kept as a QVariant rather than widened, so that it comes back as an int.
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
        // Only UTC dates shrink to milliseconds; for others the number would lose the zone or
        // offset, so they stay whole in a QVariant.
        if (date.isValid() && date.timeSpec() == Qt::UTC) {
            payload_.integer = date.toMSecsSinceEpoch();
            kind_ = Kind::utcDate;
            return;
        }
        break;
    }
    case QMetaType::QString: {
        const QString text = value.toString();
        // A null string is kept as a QVariant, because the compact forms would bring it back as an
        // empty one.
        if (!text.isNull() && isLatin1(text) &&
            text.size() <= qsizetype(std::numeric_limits<std::uint32_t>::max())) {
            const QByteArray latin1 = text.toLatin1();
            assignLatin1(latin1.constData(), latin1.size());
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

// Chooses among three forms: up to 8 characters inline, hexadecimal text packed two digits to a
// byte, and the rest as a heap copy. The caller has checked that `size` fits in 32 bits.
void ValueSlot::assignLatin1(const char* bytes, qsizetype size) {
    size_ = std::uint32_t(size);
    if (size <= inlineCharacters) {
        payload_.integer = 0;
        if (size > 0)
            std::memcpy(payload_.characters, bytes, size_t(size));
        kind_ = Kind::shortLatin1;
        return;
    }
    if (isLowerHex(bytes, size)) {
        // Only allocates; the loop fills the block. Sixteen digits take 8 bytes, while `size_`
        // stays 16.
        assignHeapBytes(nullptr, size_t(size / 2));
        for (qsizetype i = 0; i < size / 2; ++i)
            payload_.bytes[i] = char(text::lowerHexDigit(char16_t(bytes[2 * i])) << 4 |
                                     text::lowerHexDigit(char16_t(bytes[2 * i + 1])));
        kind_ = Kind::lowerHex;
        return;
    }
    assignHeapBytes(bytes, size_t(size));
    kind_ = Kind::latin1;
}

// Points the payload at a new heap block of `size` bytes, copied from `bytes` when given.
void ValueSlot::assignHeapBytes(const char* bytes, size_t size) {
    // The size is never 0 here: plain text has at least 9 characters and packed text at least 8
    // bytes. The block comes from malloc, so release must use free.
    char* block = static_cast<char*>(std::malloc(size));
    if (!block)
        throw std::bad_alloc();
    if (bytes)
        std::memcpy(block, bytes, size);
    payload_.bytes = block;
}

void ValueSlot::copyFrom(const ValueSlot& other) {
    // Stays nil until the copy is complete, so an allocation that throws leaves no kind that
    // points at a block the slot doesn't own.
    kind_ = Kind::nil;
    switch (other.kind_) {
    case Kind::latin1:
        assignHeapBytes(other.payload_.bytes, other.size_);
        break;
    case Kind::lowerHex:
        // Half of `size_`, as packed text has two characters to a byte; copying `size_` bytes
        // would read past the block.
        assignHeapBytes(other.payload_.bytes, other.size_ / 2);
        break;
    case Kind::uuid:
        payload_.uuid = new QUuid(*other.payload_.uuid);
        break;
    case Kind::objectID:
        payload_.objectID = new ObjectID(*other.payload_.objectID);
        break;
    case Kind::utf8:
        payload_.utf8 = new QByteArray(*other.payload_.utf8);
        break;
    case Kind::variant:
        payload_.variant = new QVariant(*other.payload_.variant);
        break;
    default:
        // The remaining kinds lie wholly in the payload, so copying it is enough.
        payload_ = other.payload_;
        break;
    }
    size_ = other.size_;
    kind_ = other.kind_;
}

void ValueSlot::release() {
    switch (kind_) {
    case Kind::latin1:
    case Kind::lowerHex:
        std::free(payload_.bytes);
        break;
    case Kind::uuid:
        delete payload_.uuid;
        break;
    case Kind::objectID:
        delete payload_.objectID;
        break;
    case Kind::utf8:
        delete payload_.utf8;
        break;
    case Kind::variant:
        delete payload_.variant;
        break;
    default:
        break;
    }
    // Makes a second release harmless and leaves the slot ready for assign or copyFrom.
    kind_ = Kind::nil;
}

} // namespace brovik::detail
// With 8 bytes of payload, 4 of size and 2 of index, 2 are left for the kind; a larger field stops
// the build here.
static_assert(sizeof(brovik::detail::ValueSlot) == 16, "a slot stays 16 bytes");
