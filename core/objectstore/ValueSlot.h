#pragma once

// Internal to the object store: how a loaded object keeps one property value.

#include "core/objectstore/ObjectID.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>

#include <cstdint>

namespace brovik::detail {

// One property value of a loaded object with its property index, in 16 bytes.
// Integers, booleans, doubles, UTC dates and Latin-1 text of up to eight
// characters are held inline; longer Latin-1 text as its bytes, UUIDs and object
// IDs in one small block (lower-case hexadecimal text such as a digest as the
// bytes it spells); any other value as a QVariant of its own. value()
// gives back exactly the QVariant the slot was made from (type, nil-ness and
// content), so keeping values compact is invisible to the object's readers;
// only reading costs a conversion (text is widened to a new QString).
class ValueSlot {
public:
    ValueSlot(int index, const QVariant& value);
    // A string attribute read from the store as UTF-8 bytes: the same as
    // ValueSlot(index, QString::fromUtf8(text)) without making that QString when
    // the text is ASCII.
    static ValueSlot fromUtf8(int index, QByteArrayView text);
    // A string held as its UTF-8 bytes, shared rather than copied, and decoded
    // at each value(): a long text is held once, in the form it is written in.
    static ValueSlot holdingUtf8(int index, const QByteArray& text);

    ValueSlot(const ValueSlot& other);
    ValueSlot(ValueSlot&& other) noexcept;
    ValueSlot& operator=(const ValueSlot& other);
    ValueSlot& operator=(ValueSlot&& other) noexcept;
    ~ValueSlot();

    int index() const { return index_; }
    QVariant value() const;
    void setValue(const QVariant& value);
    bool isNil() const { return kind_ == Kind::nil; }
    // The bytes of a string made by holdingUtf8, else null.
    const QByteArray* heldUtf8() const { return kind_ == Kind::utf8 ? payload_.utf8 : nullptr; }

private:
    enum class Kind : std::uint8_t {
        nil,
        int64,
        boolean,
        real,
        utcDate,     // milliseconds since 1970
        shortLatin1, // up to 8 characters inline
        latin1,      // heap bytes
        lowerHex,    // lower-case hexadecimal text (digests), heap bytes of two digits each
        uuid,
        objectID,
        utf8,    // a string as its UTF-8 bytes (holdingUtf8)
        variant, // anything else, as it came
    };
    explicit ValueSlot(int index)
        : index_(std::uint16_t(index)) {}
    void assign(const QVariant& value);
    void assignLatin1(const char* bytes, qsizetype size);
    void assignHeapBytes(const char* bytes, size_t size);
    void release();
    void copyFrom(const ValueSlot& other);

    union Payload {
        qint64 integer;
        double real;
        char characters[8];
        char* bytes;
        QUuid* uuid;
        ObjectID* objectID;
        QByteArray* utf8;
        QVariant* variant;
    } payload_{0};
    std::uint32_t size_ = 0; // characters of Latin-1 text
    std::uint16_t index_;
    Kind kind_ = Kind::nil;
};

} // namespace brovik::detail
