#pragma once

#include "base/format.h"

#include <QString>
#include <QStringView>

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

// Names of the records' enumerations. Each enumeration numbers its
// members 0, 1, 2, ... and offers `EnumNames(E)`, found by argument-dependent
// lookup, that lists the member names in number order. A value may still
// hold a number without a member (read from a store column, say); such a
// value is never used as an index.
namespace quillmar {

template <typename E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
    { EnumNames(e) } -> std::convertible_to<std::span<const QStringView>>;
};

// The member's name, or its number in plain digits when it has none (as a
// value without a member is written).
template <NamedEnum E>
QString NameOf(E value) {
    const std::span<const QStringView> names = EnumNames(E{});
    const auto number = static_cast<qint64>(static_cast<std::underlying_type_t<E>>(value));
    if (number >= 0 && number < static_cast<qint64>(names.size()))
        return names[static_cast<std::size_t>(number)].toString();
    return QString::number(number);
}

// The member with this number; none when no member has it.
template <NamedEnum E>
std::optional<E> EnumFromNumber(qint64 number) {
    const std::span<const QStringView> names = EnumNames(E{});
    if (number < 0 || number >= static_cast<qint64>(names.size())) return std::nullopt;
    return static_cast<E>(number);
}

// Reads a member from its name (trimmed, letter case ignored) or from its
// number in plain digits; none for any other text and for a number that no
// member has.
template <NamedEnum E>
std::optional<E> EnumFromText(QStringView text) {
    const QStringView trimmed = text.trimmed();
    const std::span<const QStringView> names = EnumNames(E{});
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (format::EqualsIgnoreCase(trimmed, names[i])) return static_cast<E>(i);
    }
    bool ok = false;
    const qint64 number = trimmed.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return EnumFromNumber<E>(number);
}

} // namespace quillmar
