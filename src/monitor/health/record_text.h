#pragma once

#include "base/datetime.h"
#include "base/format.h"
#include "base/shared_list.h"
#include "monitor/health/enum_names.h"

#include <QString>
#include <QStringView>

#include <cmath>
#include <concepts>
#include <optional>
#include <tuple>
#include <type_traits>

// The member-listing text form and the member-by-member equality of the
// health model's records.
//
// Text form: "TypeName { A = x, B = y }" ("TypeName { }" without members).
// Texts as they are, bools "True"/"False", numbers in the invariant culture
// (doubles in their shortest round-trip form), enumerations by member name,
// times as "MM/dd/yyyy HH:mm:ss", nested records in their own form, lists by
// their type name, and absent values as nothing.
//
// Equality: as the members' own, except that a double not-a-number equals
// itself, and lists compare as the same list object.
namespace quillmar::health {

template <typename T>
concept HasToString = requires(const T& v) {
    { v.ToString() } -> std::convertible_to<QString>;
};

namespace detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsSharedList : std::false_type {};
template <typename T>
struct IsSharedList<SharedList<T>> : std::true_type {};

template <typename T>
QString ElementTypeName() {
    if constexpr (std::is_same_v<T, QString>) {
        return QStringLiteral("QString");
    } else {
        return T::TypeName.toString();
    }
}

} // namespace detail

// The text of one member's value.
template <typename T>
QString ValueText(const T& value) {
    if constexpr (detail::IsOptional<T>::value) {
        return value ? ValueText(*value) : QString();
    } else if constexpr (std::is_same_v<T, QString>) {
        return value;
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? QStringLiteral("True") : QStringLiteral("False");
    } else if constexpr (std::is_floating_point_v<T>) {
        return format::ToText(static_cast<double>(value));
    } else if constexpr (std::is_integral_v<T>) {
        return QString::number(value);
    } else if constexpr (NamedEnum<T>) {
        return NameOf(value);
    } else if constexpr (std::is_same_v<T, DateTime>) {
        return value.ToString(u"MM/dd/yyyy HH:mm:ss");
    } else if constexpr (detail::IsSharedList<T>::value) {
        return QStringLiteral("SharedList<") + detail::ElementTypeName<typename T::value_type>() + u'>';
    } else {
        static_assert(HasToString<T>, "a record member needs a text form");
        return value.ToString();
    }
}

// Builds the text form member by member.
class RecordText {
public:
    explicit RecordText(QStringView typeName) : text_(typeName.toString()) { text_ += QStringLiteral(" {"); }

    template <typename T>
    RecordText& Add(QStringView name, const T& value) {
        text_ += first_ ? QStringLiteral(" ") : QStringLiteral(", ");
        first_ = false;
        text_ += name;
        text_ += QStringLiteral(" = ");
        text_ += ValueText(value);
        return *this;
    }

    QString Done() const { return text_ + QStringLiteral(" }"); }

private:
    QString text_;
    bool first_ = true;
};

// Equality of one member as records compare them.
inline bool SameValue(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}
inline bool SameValue(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || SameValue(*a, *b);
}
template <typename T>
requires(!std::is_same_v<T, double> && !std::is_same_v<T, std::optional<double>>) bool SameValue(const T& a,
                                                                                                 const T& b) {
    return a == b;
}

// Member-by-member equality of two tuples of member references.
template <typename... T>
bool SameMembers(const std::tuple<const T&...>& a, const std::tuple<const T&...>& b) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (SameValue(std::get<I>(a), std::get<I>(b)) && ...);
    }
    (std::index_sequence_for<T...>{});
}

} // namespace quillmar::health
