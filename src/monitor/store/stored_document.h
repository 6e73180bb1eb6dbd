#pragma once

#include "base/datetime.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/shared_list.h"
#include "base/enum_names.h"
#include "monitor/health/health_state.h"
#include "base/record.h"
#include "sql/sql_target.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <concepts>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

// The documents the collector keeps in the history store: a whole report or
// inventory as JSON text, in UTF-16 little-endian unless a byte-order mark
// names another encoding, compressed as one gzip stream. This system only
// reads them. The JSON contract is strict: member names match exactly,
// integers and numbers are apart, no comments or trailing commas, at most 64
// levels of nesting; members a record lacks are skipped, missing members take
// the record's defaults, and every error names the JSON path of the value.
namespace quillmar::store::document {

// Larger documents are refused before they are read whole: a damaged or
// hostile row must not exhaust memory.
inline constexpr qsizetype kMaxUnpackedBytes = 64 * 1024 * 1024;
inline constexpr int kMaxDepth = 64;

// The bytes of a whole gzip stream (members one after another are read as
// one). Empty bytes give empty bytes. A stream that is not gzip, is damaged
// or ends early raises FormatError; one that unpacks to more than `cap`
// bytes raises MonitorException naming the cap.
QByteArray Inflate(QByteArrayView gzip, qsizetype cap = kMaxUnpackedBytes);

// The text of unpacked bytes: UTF-16 little-endian unless a byte-order mark
// at the start names UTF-8, UTF-16 big- or little-endian or UTF-32 (which
// the mark then also leaves out). Invalid byte sequences and unpaired
// surrogates become U+FFFD.
QString DecodeText(QByteArrayView bytes);

// Inflate and DecodeText.
QString Decompress(QByteArrayView blob);

// Exactly one JSON value under the strict contract; JsonError otherwise.
json::Value ParseStrict(const QString& text);

// "A stored document is larger than 64 MB unpacked; it was not read."
QString TooLargeText(qsizetype cap);

// ---------------------------------------------------------------- values

// The names errors give the enumerations.
constexpr QStringView EnumTypeName(health::HealthState) { return u"HealthState"; }
constexpr QStringView EnumTypeName(health::HealthArea) { return u"HealthArea"; }
constexpr QStringView EnumTypeName(health::ServerKind) { return u"ServerKind"; }
constexpr QStringView EnumTypeName(sql::SqlSignIn) { return u"SqlSignIn"; }

using quillmar::detail::IsOptional;
template <typename T>
using IsList = quillmar::detail::IsSharedList<T>;

// Reads an enumeration: a name (trimmed, letter case ignored) or an integer,
// as a JSON number or as text. A number is kept as read when it fits the
// enumeration's width, also when no member has it; such a value is shown by
// its number and never used as an index.
template <quillmar::NamedEnum E>
E ReadEnum(const json::Node& node, QStringView typeName) {
    using Underlying = std::underlying_type_t<E>;
    std::optional<qint64> number;
    if (node.value().IsString()) {
        const QString text = node.value().String().trimmed();
        const std::span<const QStringView> names = EnumNames(E{});
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (text.compare(names[i], Qt::CaseInsensitive) == 0) return static_cast<E>(i);
        }
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok);
        if (ok) number = parsed;
    } else if (node.value().IsInteger()) {
        number = node.value().Int();
    }
    if (!number || *number < std::numeric_limits<Underlying>::min() || *number > std::numeric_limits<Underlying>::max())
        node.FailType(typeName);
    return static_cast<E>(static_cast<Underlying>(*number));
}

// ---------------------------------------------------------------- records

// A record the documents hold: its member table (base/record.h) names each
// stored member as the model spells it; its JSON name is that name with the
// first letter lowered.
template <typename R>
concept StoredRecord = Described<R>;

// An area result: its area is a constant of the type, never read.
template <typename R>
concept AreaRecord = StoredRecord<R> && requires { R::Area; R::Failure(health::HealthState::Ok, QString()); };

// Whether a member is a calendar date ("yyyy-MM-dd" in the documents): the
// model marks one by showing it as a day in its text form.
template <typename F>
bool IsDay(const F& field) {
    using T = typename F::Type;
    if constexpr (std::is_same_v<T, std::optional<DateTime>>) {
        return field.text == &OptionalDayText;
    } else if constexpr (std::is_same_v<T, DateTime>) {
        return field.text == &DayText;
    } else {
        return false;
    }
}

// The summary of an area result that a stored report lacks altogether.
QString MissingAreaText();

QString JsonName(QStringView memberName);

template <typename T>
T ReadValue(const json::Node& node);

// A calendar date, exactly "yyyy-MM-dd": that day at midnight, of no zone.
template <typename T>
T ReadDay(const json::Node& node) {
    if constexpr (IsOptional<T>::value) {
        if (node.IsNull()) return std::nullopt;
    }
    return node.AsDate();
}

template <StoredRecord R>
R ReadRecord(const json::Node& node);

// What a member reads as when the document leaves it out: the zero value of
// its kind, and for a record the record of an object without members (not
// the defaults the model gives a record it makes itself).
template <typename T>
T ZeroOf() {
    if constexpr (StoredRecord<T>) {
        static const json::Value empty = json::Value::MakeObject();
        return ReadRecord<T>(json::Node(empty));
    } else {
        return T{};
    }
}

template <StoredRecord R>
R ReadRecord(const json::Node& node) {
    if (!node.value().IsObject()) node.FailType(R::TypeName);
    R record{};
    std::apply(
        [&](const auto&... field) {
            (
                [&](const auto& f) {
                    using T = typename std::remove_cvref_t<decltype(f)>::Type;
                    // Of members repeated in one object the last one counts,
                    // as the JSON readers of the platform take it.
                    const std::optional<json::Node> child = node.Find(JsonName(f.name));
                    if constexpr (AreaRecord<T>) {
                        // A report without one of its areas still reads, and
                        // that area shows as not available, not as Ok.
                        if (!child || child->IsNull()) {
                            record.*(f.member) = T::Failure(health::HealthState::NotAvailable, MissingAreaText());
                            return;
                        }
                    }
                    if (!child) {
                        record.*(f.member) = ZeroOf<T>();
                    } else if constexpr (std::is_same_v<T, DateTime> || std::is_same_v<T, std::optional<DateTime>>) {
                        record.*(f.member) = IsDay(f) ? ReadDay<T>(*child) : ReadValue<T>(*child);
                    } else {
                        record.*(f.member) = ReadValue<T>(*child);
                    }
                }(field),
                ...);
        },
        R::Fields());
    return record;
}

template <typename T>
T ReadValue(const json::Node& node) {
    if constexpr (IsOptional<T>::value) {
        if (node.IsNull()) return std::nullopt;
        return ReadValue<typename T::value_type>(node);
    } else if constexpr (std::is_same_v<T, bool>) {
        return node.AsBool();
    } else if constexpr (std::is_same_v<T, int>) {
        return node.AsInt32();
    } else if constexpr (std::is_same_v<T, qint64>) {
        return node.AsInt64();
    } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, Real>) {
        return node.AsDouble();
    } else if constexpr (std::is_same_v<T, QString>) {
        // A text the document leaves null reads as empty, as the model keeps
        // texts a server does not give.
        if (node.IsNull()) return QString();
        return node.AsString();
    } else if constexpr (std::is_same_v<T, DateTime>) {
        return node.AsDateTime();
    } else if constexpr (quillmar::NamedEnum<T>) {
        return ReadEnum<T>(node, EnumTypeName(T{}));
    } else if constexpr (IsList<T>::value) {
        using Element = typename T::value_type;
        if (node.IsNull()) return T{};
        if (!node.value().IsArray()) node.FailType(u"List");
        std::vector<Element> items;
        const std::vector<json::Node> elements = node.Items();
        items.reserve(elements.size());
        for (const json::Node& element : elements) {
            // A null element of a record or text list reads as a missing one.
            items.push_back(ReadValue<Element>(element));
        }
        return T(std::move(items));
    } else {
        static_assert(StoredRecord<T>, "a type the stored documents hold");
        if (node.IsNull()) return ZeroOf<T>();
        return ReadRecord<T>(node);
    }
}

// The record of a stored document's text: none when the text is the JSON
// null, JsonError when it is not JSON or does not fit the record.
template <StoredRecord R>
std::optional<R> ReadDocument(const QString& text) {
    const json::Value value = ParseStrict(text);
    if (value.IsNull()) return std::nullopt;
    return ReadValue<R>(json::Node(value));
}

} // namespace quillmar::store::document
