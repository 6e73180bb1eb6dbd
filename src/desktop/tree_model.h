#pragma once

#include "base/record.h"
#include "base/shared_list.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractItemModel>
#include <QByteArray>
#include <QStringList>
#include <QVariant>

#include <cctype>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace quillmar::desktop {

// A tree of immutable records for a Qt Quick `TreeView` (one column): each
// record a node, its children the records its children list holds. Roles
// are named values of a node's record. A new tree replaces the old one
// whole (a model reset). Which nodes the view opens is the caller's to say;
// `expandedIndexes()` gives them, parents first, and `expansionChanged`
// tells the view to open them again (after a new tree or a new rule). In
// QML:
//     function expandAsAsked() {
//         for (const index of model.expandedIndexes()) {
//             expandToIndex(index); expand(cellAtIndex(index).y)
//         }
//     }
// This class is the type-erased core; view models hold a `TreeModel<R>`.
class TreeModelBase : public QAbstractItemModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(TreeModel)
    QML_UNCREATABLE("Made by view models")
    Q_PROPERTY(int count READ Count NOTIFY countChanged FINAL)

public:
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Every node of the tree.
    int Count() const { return static_cast<int>(nodes_.size()); }
    // The role named `name`, -1 when none.
    Q_INVOKABLE int roleOf(const QString& name) const;
    // The nodes with children the caller wants open, each after its parent.
    Q_INVOKABLE QModelIndexList expandedIndexes() const;

signals:
    void countChanged();
    void expansionChanged();

protected:
    explicit TreeModelBase(const QList<QByteArray>& roleNames, QObject* parent);

    // A node's place: nodes are kept breadth first, so a node's children
    // follow one another from `firstChild` on, and the roots come first.
    struct Node {
        int parent = -1;
        int row = 0;
        int depth = 0;
        int firstChild = 0;
        int children = 0;
    };
    const std::vector<Node>& Nodes() const { return nodes_; }
    // Replaces the tree; `build` fills the nodes (see Node) between the
    // reset's begin and end.
    void Rebuild(const std::function<void(std::vector<Node>& nodes, int& roots)>& build);

    // The value of role `role` (counted from 0 in the names given) of `node`.
    virtual QVariant RoleData(int node, int role) const = 0;
    virtual bool Expands(int node) const = 0;

private:
    QHash<int, QByteArray> roleNames_;
    std::vector<Node> nodes_;
    int roots_ = 0;
};

// A named role of a record type.
template <typename R>
struct TreeRole {
    QByteArray name;
    std::function<QVariant(const R&)> value;
};

namespace detail {

template <typename T>
QVariant FieldVariant(const T& value) {
    if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, bool> || std::is_integral_v<T>) {
        return QVariant::fromValue(value);
    } else if constexpr (std::is_same_v<T, Real>) {
        return QVariant(static_cast<double>(value));
    } else if constexpr (std::is_arithmetic_v<T>) {
        return QVariant(static_cast<double>(value));
    } else if constexpr (std::is_enum_v<T>) {
        return QVariant(static_cast<int>(value));
    } else if constexpr (std::is_same_v<T, SharedList<QString>>) {
        return QVariant(QStringList(value.begin(), value.end()));
    } else if constexpr (quillmar::detail::IsOptional<T>::value) {
        return value ? FieldVariant(*value) : QVariant();
    } else {
        static_assert(sizeof(T) == 0, "no QVariant form for this member");
    }
}

template <typename T>
constexpr bool HasFieldVariant() {
    if constexpr (quillmar::detail::IsOptional<T>::value) {
        return HasFieldVariant<typename T::value_type>();
    } else {
        return std::is_same_v<T, QString> || std::is_arithmetic_v<T> || std::is_same_v<T, Real> || std::is_enum_v<T> ||
               std::is_same_v<T, SharedList<QString>>;
    }
}

} // namespace detail

// A role for each member of a described record whose value QML can take
// (texts, numbers, flags, enumerations as numbers, lists of texts, each
// optionally absent), named as QML names properties: "PhysicalOp" is
// "physicalOp". Lists of records (the children) are left out.
template <Described R>
std::vector<TreeRole<R>> FieldRoles() {
    std::vector<TreeRole<R>> roles;
    ForEachField<R>([&](const auto& field) {
        using T = typename std::remove_cvref_t<decltype(field)>::Type;
        if constexpr (detail::HasFieldVariant<T>()) {
            QByteArray name = field.name.toString().toUtf8();
            if (!name.isEmpty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
            const auto member = field.member;
            roles.push_back({std::move(name), [member](const R& record) { return detail::FieldVariant(record.*member); }});
        }
    });
    return roles;
}

// A tree of `R` records: the roots given to Reset and, under each record,
// the records `children` gives (held by the record, as a SharedList is).
template <typename R>
class TreeModel final : public TreeModelBase {
public:
    using Children = std::function<std::span<const R>(const R&)>;

    TreeModel(std::vector<TreeRole<R>> roles, Children children, QObject* parent = nullptr)
        : TreeModelBase(Names(roles), parent), roles_(std::move(roles)), children_(std::move(children)) {}
    TreeModel(std::vector<TreeRole<R>> roles, SharedList<R> R::*children, QObject* parent = nullptr)
        : TreeModel(std::move(roles), [children](const R& record) { return std::span<const R>((record.*children).Items()); }, parent) {}

    // Shows the trees under `roots`.
    void Reset(std::vector<R> roots) {
        Rebuild([&](std::vector<Node>& nodes, int& rootCount) {
            roots_ = std::move(roots);
            records_.clear();
            for (std::size_t i = 0; i < roots_.size(); ++i) {
                records_.push_back(&roots_[i]);
                nodes.push_back(Node{-1, static_cast<int>(i), 0, 0, 0});
            }
            rootCount = static_cast<int>(roots_.size());
            for (std::size_t at = 0; at < records_.size(); ++at) {
                const std::span<const R> children = children_(*records_[at]);
                nodes[at].firstChild = static_cast<int>(records_.size());
                nodes[at].children = static_cast<int>(children.size());
                const int depth = nodes[at].depth + 1;
                for (std::size_t i = 0; i < children.size(); ++i) {
                    records_.push_back(&children[i]);
                    nodes.push_back(Node{static_cast<int>(at), static_cast<int>(i), depth, 0, 0});
                }
            }
        });
        emit expansionChanged();
    }
    void Clear() { Reset({}); }

    // The record of a node, null for an invalid index.
    const R* RecordAt(const QModelIndex& index) const {
        return index.isValid() && index.model() == this ? records_[static_cast<std::size_t>(index.internalId())] : nullptr;
    }

    // Which nodes the view opens: those `expands(record, depth)` accepts.
    void SetExpansion(std::function<bool(const R&, int depth)> expands) {
        expands_ = std::move(expands);
        emit expansionChanged();
    }
    void ExpandAll() {
        SetExpansion([](const R&, int) { return true; });
    }
    // Opens the first `levels` levels (the roots are level 1).
    void ExpandLevels(int levels) {
        SetExpansion([levels](const R&, int depth) { return depth < levels; });
    }

private:
    static QList<QByteArray> Names(const std::vector<TreeRole<R>>& roles) {
        QList<QByteArray> names;
        for (const auto& role : roles) names.append(role.name);
        return names;
    }
    QVariant RoleData(int node, int role) const override {
        return roles_[static_cast<std::size_t>(role)].value(*records_[static_cast<std::size_t>(node)]);
    }
    bool Expands(int node) const override {
        return expands_ && expands_(*records_[static_cast<std::size_t>(node)], Nodes()[static_cast<std::size_t>(node)].depth);
    }

    std::vector<TreeRole<R>> roles_;
    Children children_;
    std::function<bool(const R&, int)> expands_;
    std::vector<R> roots_;
    std::vector<const R*> records_;
};

} // namespace quillmar::desktop
