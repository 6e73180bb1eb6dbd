#pragma once

#include "base/datetime.h"
#include "base/enum_names.h"
#include "base/format.h"
#include "base/shared_list.h"

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <cmath>
#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

// Records: immutable structs whose members are listed once, in a member table
// that the text form, the stored documents and anything else that walks a
// record's members read.
//
// A record `R` offers
//     static constexpr QStringView TypeName = u"R";
//     static constexpr auto Fields() {
//         return std::tuple{Member(u"A", &R::A), Member(u"B", &R::B)};
//     }
// and, when its text form shows values that are worked out rather than
// stored, `static constexpr auto Shown()` with a tuple of Computed(...) that
// follow the stored members there. Equality is the defaulted one: a double
// member is a `Real`, which equals itself when it is not a number, and lists
// compare as the same list object (SharedList).
namespace quillmar {

// A double that equals itself when it is not a number, so that records can
// default their equality. Reads and converts as a plain double.
class Real {
public:
    constexpr Real() = default;
    constexpr Real(double value) : value_(value) {} // NOLINT(google-explicit-constructor): a drop-in double
    constexpr operator double() const { return value_; } // NOLINT(google-explicit-constructor)

    constexpr Real& operator+=(double other) { value_ += other; return *this; }
    constexpr Real& operator-=(double other) { value_ -= other; return *this; }

    friend constexpr bool operator==(Real a, Real b) {
        return a.value_ == b.value_ || (a.value_ != a.value_ && b.value_ != b.value_);
    }
    template <typename T>
    requires std::is_arithmetic_v<T>
    friend constexpr bool operator==(Real a, T b) { return a == Real(static_cast<double>(b)); }

private:
    double value_ = 0;
};

// A stored member: its name, its data member and, where the text form shows
// it otherwise than ValueText does (`Shows`), how it is shown. A reader of
// the stored documents takes `name`, `member` and `Type`.
template <typename R, typename T, bool Shows = false>
struct MemberField {
    using Type = T;
    static constexpr bool HasText = Shows;
    QStringView name;
    T R::*member;
    QString (*text)(const T&) = nullptr;
};

// A value the text form shows that the record works out (a member function
// or a function of the record).
template <typename F>
struct ComputedField {
    QStringView name;
    F get;
};

template <typename R, typename T>
constexpr MemberField<R, T> Member(QStringView name, T R::*member) {
    return {name, member};
}
template <typename R, typename T>
constexpr MemberField<R, T, true> Member(QStringView name, T R::*member, QString (*text)(const T&)) {
    return {name, member, text};
}

template <typename F>
constexpr ComputedField<F> Computed(QStringView name, F get) {
    return {name, get};
}

// A record with a member table.
template <typename R>
concept Described = requires {
    { R::TypeName } -> std::convertible_to<QStringView>;
    R::Fields();
};

template <typename R>
concept HasShown = requires { R::Shown(); };

// Calls `visit(field)` for each stored member of R, in order.
template <Described R, typename Visit>
constexpr void ForEachField(Visit&& visit) {
    std::apply([&](const auto&... field) { (visit(field), ...); }, R::Fields());
}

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

template <typename T>
std::size_t HashValue(QtPrivate::QHashCombine& combine, std::size_t seed, const T& value) {
    if constexpr (IsOptional<T>::value) {
        seed = combine(seed, value.has_value());
        return value ? HashValue(combine, seed, *value) : seed;
    } else if constexpr (std::is_enum_v<T>) {
        return combine(seed, static_cast<std::underlying_type_t<T>>(value));
    } else {
        return combine(seed, value);
    }
}

template <typename T>
bool SameValue(const T& a, const T& b) {
    if constexpr (IsOptional<T>::value) {
        return a.has_value() == b.has_value() && (!a || SameValue(*a, *b));
    } else if constexpr (std::is_same_v<T, DateTimeOffset>) {
        return a == b && a.OffsetMinutes() == b.OffsetMinutes();
    } else {
        return a == b;
    }
}

} // namespace detail

// Equality over a described record's stored members where a member's own
// equality is looser than the record's: times with an offset are the same
// only at the same instant with the same offset (their own == compares the
// instant alone). Everything else compares as the defaulted equality does.
template <Described R>
bool SameMembers(const R& a, const R& b) {
    bool same = true;
    ForEachField<R>([&](const auto& field) {
        same = same && detail::SameValue(a.*(field.member), b.*(field.member));
    });
    return same;
}

// A hash of a described record's stored members, for records that serve as
// keys; equal records hash alike.
template <Described R>
std::size_t HashOf(const R& record, std::size_t seed = 0) noexcept {
    QtPrivate::QHashCombine combine;
    ForEachField<R>([&](const auto& field) { seed = detail::HashValue(combine, seed, record.*(field.member)); });
    return seed;
}

// The text of one member's value in a record's text form: texts as they are,
// bools "True"/"False", numbers in the invariant culture (doubles in their
// shortest round-trip form), enumerations by member name, times as
// "MM/dd/yyyy HH:mm:ss" (with " zzz" for the offset of a time that has one),
// nested records in their own form, lists by their type name, and absent
// values as nothing.
template <typename T>
QString ValueText(const T& value) {
    if constexpr (detail::IsOptional<T>::value) {
        return value ? ValueText(*value) : QString();
    } else if constexpr (std::is_same_v<T, QString>) {
        return value;
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? QStringLiteral("True") : QStringLiteral("False");
    } else if constexpr (std::is_floating_point_v<T> || std::is_same_v<T, Real>) {
        return format::ToText(static_cast<double>(value));
    } else if constexpr (std::is_integral_v<T>) {
        return QString::number(value);
    } else if constexpr (NamedEnum<T>) {
        return NameOf(value);
    } else if constexpr (std::is_same_v<T, DateTime>) {
        return value.ToString(u"MM/dd/yyyy HH:mm:ss");
    } else if constexpr (std::is_same_v<T, DateTimeOffset>) {
        return value.ToString(u"MM/dd/yyyy HH:mm:ss zzz");
    } else if constexpr (detail::IsSharedList<T>::value) {
        return QStringLiteral("SharedList<") + detail::ElementTypeName<typename T::value_type>() + u'>';
    } else {
        static_assert(HasToString<T>, "a record member needs a text form");
        return value.ToString();
    }
}

// A calendar date as text forms show it ("MM/dd/yyyy"); an absent one as
// nothing.
inline QString DayText(const DateTime& date) { return date.ToString(u"MM/dd/yyyy"); }
inline QString OptionalDayText(const std::optional<DateTime>& date) { return date ? DayText(*date) : QString(); }

// Builds a text form member by member:
// "TypeName { A = x, B = y }" ("TypeName { }" without members).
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

// The text form of a described record: its stored members, then the values
// it shows that are worked out.
template <Described R>
QString TextOf(const R& record) {
    RecordText text(R::TypeName);
    ForEachField<R>([&](const auto& field) {
        const auto& value = record.*(field.member);
        if constexpr (std::remove_cvref_t<decltype(field)>::HasText) {
            text.Add(field.name, field.text(value));
        } else {
            text.Add(field.name, value);
        }
    });
    if constexpr (HasShown<R>) {
        std::apply([&](const auto&... shown) { (text.Add(shown.name, std::invoke(shown.get, record)), ...); },
                   R::Shown());
    }
    return text.Done();
}

} // namespace quillmar
