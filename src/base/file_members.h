#pragma once

#include "base/json.h"
#include "base/record.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// The program's JSON files read and written through the records' member
// tables, so that each member is named once: in its table. A file names a
// member as the table does with the first letter in lower case (CamelName:
// "CpuWarningPercent" is "cpuWarningPercent"). What a file may leave out is a
// FileMembers: each member of a record given or not.
namespace quillmar {

// The files' naming policy: the member table's name with its first letter
// in lower case.
QString CamelName(QStringView memberName);

// The name the member table of R gives `member`.
template <Described R, typename T>
QStringView MemberName(T R::*member) {
    QStringView name;
    ForEachField<R>([&](const auto& field) {
        if constexpr (std::is_same_v<typename std::decay_t<decltype(field)>::Type, T>) {
            if (field.member == member) name = field.name;
        }
    });
    if (name.isNull()) throw std::logic_error("a member that is not in its record's member table");
    return name;
}

// The file name of `member`: CamelName of its table name.
template <Described R, typename T>
QString FileName(T R::*member) {
    return CamelName(MemberName(member));
}

namespace detail {
template <typename Fields>
struct OptionalsOf;
template <typename... F>
struct OptionalsOf<std::tuple<F...>> {
    using Type = std::tuple<std::optional<typename F::Type>...>;
};
} // namespace detail

// The members of R as a file gives them: each one present or absent.
template <Described R>
class FileMembers {
public:
    using Record = R;

    // Calls visit(field, value) for each member in table order, `value`
    // being the member's std::optional.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        Walk(values_, visit, std::make_index_sequence<std::tuple_size_v<Values>>{});
    }
    template <typename Visit>
    void ForEach(Visit&& visit) {
        Walk(values_, visit, std::make_index_sequence<std::tuple_size_v<Values>>{});
    }

    template <typename T>
    const std::optional<T>& Get(T R::*member) const {
        const std::optional<T>* found = nullptr;
        ForEach([&](const auto& field, const auto& value) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::optional<T>>) {
                if (field.member == member) found = &value;
            }
        });
        if (!found) throw std::logic_error("a member that is not in its record's member table");
        return *found;
    }
    template <typename T>
    std::optional<T>& Get(T R::*member) {
        return const_cast<std::optional<T>&>(std::as_const(*this).Get(member));
    }

    // Each member of `record` that differs from `defaults`.
    static FileMembers Changed(const R& record, const R& defaults = R{}) {
        FileMembers changed;
        changed.ForEach([&](const auto& field, auto& value) {
            if (!(record.*field.member == defaults.*field.member)) value = record.*field.member;
        });
        return changed;
    }

    // `record` with each given member in its place.
    R Over(R record = R{}) const {
        ForEach([&](const auto& field, const auto& value) {
            if (value) record.*field.member = *value;
        });
        return record;
    }

    bool operator==(const FileMembers&) const = default;

private:
    using Values = typename detail::OptionalsOf<std::decay_t<decltype(R::Fields())>>::Type;

    template <typename V, typename Visit, std::size_t... I>
    static void Walk(V& values, Visit& visit, std::index_sequence<I...>) {
        const auto fields = R::Fields();
        (visit(std::get<I>(fields), std::get<I>(values)), ...);
    }

    Values values_;
};

namespace detail {
template <typename T>
struct IsFileMembers : std::false_type {};
template <typename R>
struct IsFileMembers<FileMembers<R>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
} // namespace detail

// How a file reads and writes the members of its records. A file record is
// a described record whose members are all optional: each is read when the
// file gives it (JSON null counts as absent) and written only when present.
// Its members are texts, whole numbers within 32 bits, truth values, nested
// file records and FileMembers (objects of their own), lists whose entries
// may be null, and objects read as ordered lists of name and text (or null).
// A FileMembers member that is not optional lies flat in its record's object.
struct FileFormat {
    // Member names in any letter case.
    bool ignoreCase = false;
    // The type words of a value of the wrong kind where an object or an array
    // is expected.
    QStringView objectType = u"an object";
    QStringView arrayType = u"an array";

    template <typename T>
    T Read(const json::Node& node) const {
        if constexpr (std::is_same_v<T, QString>) {
            return node.AsString();
        } else if constexpr (std::is_same_v<T, int>) {
            return node.AsInt32();
        } else if constexpr (std::is_same_v<T, bool>) {
            return node.AsBool();
        } else if constexpr (detail::IsFileMembers<T>::value) {
            RequireObject(node);
            T members;
            ReadFlat(node, members);
            return members;
        } else if constexpr (std::is_same_v<T, std::vector<std::pair<QString, std::optional<QString>>>>) {
            RequireObject(node);
            T entries;
            for (const auto& [name, value] : node.Members())
                entries.emplace_back(name, value.IsNull() ? std::nullopt : std::optional(value.AsString()));
            return entries;
        } else if constexpr (detail::IsVector<T>::value) {
            using Entry = typename T::value_type::value_type; // a list of optionals
            if (!node.value().IsArray()) node.FailType(arrayType);
            T items;
            for (const json::Node& item : node.Items())
                items.push_back(item.IsNull() ? std::nullopt : std::optional<Entry>(Read<Entry>(item)));
            return items;
        } else {
            static_assert(Described<T>, "a kind of member the files do not hold");
            RequireObject(node);
            T record;
            ForEachField<T>([&](const auto& field) { ReadMember(node, field, record.*field.member); });
            return record;
        }
    }

    template <typename T>
    json::Value Write(const T& value) const {
        if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, int> || std::is_same_v<T, bool>) {
            return json::Value(value);
        } else if constexpr (detail::IsFileMembers<T>::value) {
            json::Value object = json::Value::MakeObject();
            WriteFlat(object, value);
            return object;
        } else if constexpr (std::is_same_v<T, std::vector<std::pair<QString, std::optional<QString>>>>) {
            json::Value object = json::Value::MakeObject();
            for (const auto& [name, text] : value) object.Add(name, text ? json::Value(*text) : json::Value());
            return object;
        } else if constexpr (detail::IsVector<T>::value) {
            json::Value items = json::Value::MakeArray();
            for (const auto& item : value) items.Append(item ? Write(*item) : json::Value());
            return items;
        } else {
            static_assert(Described<T>, "a kind of member the files do not hold");
            json::Value object = json::Value::MakeObject();
            ForEachField<T>([&](const auto& field) { WriteMember(object, field, value.*field.member); });
            return object;
        }
    }

    // The given members of `members` from the object `node` itself.
    template <typename R>
    void ReadFlat(const json::Node& node, FileMembers<R>& members) const {
        members.ForEach([&](const auto& field, auto& value) {
            using T = typename std::decay_t<decltype(value)>::value_type;
            if (auto member = node.FindValue(CamelName(field.name), ignoreCase)) value = Read<T>(*member);
        });
    }
    template <typename R>
    void WriteFlat(json::Value& object, const FileMembers<R>& members) const {
        members.ForEach([&](const auto& field, const auto& value) {
            if (value) object.Add(CamelName(field.name), Write(*value));
        });
    }

private:
    void RequireObject(const json::Node& node) const {
        if (!node.value().IsObject()) node.FailType(objectType);
    }

    template <typename Field, typename T>
    void ReadMember(const json::Node& node, const Field& field, T& value) const {
        if constexpr (detail::IsFileMembers<T>::value) {
            ReadFlat(node, value);
        } else {
            static_assert(detail::IsOptional<T>::value, "a file record's members are optional");
            if (auto member = node.FindValue(CamelName(field.name), ignoreCase))
                value = Read<typename T::value_type>(*member);
        }
    }

    template <typename Field, typename T>
    void WriteMember(json::Value& object, const Field& field, const T& value) const {
        if constexpr (detail::IsFileMembers<T>::value) {
            WriteFlat(object, value);
        } else if (value) {
            object.Add(CamelName(field.name), Write(*value));
        }
    }
};

} // namespace quillmar
