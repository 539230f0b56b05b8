#pragma once

#include <QVariant>

#include <optional>

namespace brovik::managedvalue {

// Conversions between an attribute's canonical QVariant (invalid for nil) and the
// std::optional the typed accessors of the history classes expose.
template <typename T> std::optional<T> read(const QVariant& value) {
    if (!value.isValid())
        return std::nullopt;
    return value.value<T>();
}

template <typename T> QVariant write(const std::optional<T>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace brovik::managedvalue
