#include "desktop/tree_model.h"

namespace quillmar::desktop {

TreeModelBase::TreeModelBase(const QList<QByteArray>& roleNames, QObject* parent) : QAbstractItemModel(parent) {
    for (int i = 0; i < roleNames.size(); ++i) roleNames_.insert(Qt::UserRole + i, roleNames[i]);
}

QModelIndex TreeModelBase::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    int first = 0;
    int count = roots_;
    if (parent.isValid()) {
        if (parent.model() != this) return {};
        const Node& node = nodes_[static_cast<std::size_t>(parent.internalId())];
        first = node.firstChild;
        count = node.children;
    }
    if (row >= count) return {};
    return createIndex(row, 0, static_cast<quintptr>(first + row));
}

QModelIndex TreeModelBase::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.model() != this) return {};
    const int parent = nodes_[static_cast<std::size_t>(child.internalId())].parent;
    if (parent < 0) return {};
    return createIndex(nodes_[static_cast<std::size_t>(parent)].row, 0, static_cast<quintptr>(parent));
}

int TreeModelBase::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return roots_;
    if (parent.column() != 0 || parent.model() != this) return 0;
    return nodes_[static_cast<std::size_t>(parent.internalId())].children;
}

int TreeModelBase::columnCount(const QModelIndex& parent) const {
    (void)parent;
    return 1;
}

QVariant TreeModelBase::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const int ordinal = role - Qt::UserRole;
    if (ordinal < 0 || ordinal >= roleNames_.size()) return {};
    return RoleData(static_cast<int>(index.internalId()), ordinal);
}

QHash<int, QByteArray> TreeModelBase::roleNames() const {
    return roleNames_;
}

int TreeModelBase::roleOf(const QString& name) const {
    for (auto it = roleNames_.cbegin(); it != roleNames_.cend(); ++it)
        if (QLatin1StringView(it.value()) == name) return it.key();
    return -1;
}

QModelIndexList TreeModelBase::expandedIndexes() const {
    QModelIndexList indexes;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const Node& node = nodes_[i];
        if (node.children > 0 && Expands(static_cast<int>(i))) indexes.append(createIndex(node.row, 0, static_cast<quintptr>(i)));
    }
    return indexes;
}

void TreeModelBase::Rebuild(const std::function<void(std::vector<Node>&, int&)>& build) {
    const int before = Count();
    beginResetModel();
    nodes_.clear();
    roots_ = 0;
    build(nodes_, roots_);
    endResetModel();
    if (Count() != before) emit countChanged();
}

} // namespace quillmar::desktop

#include "moc_tree_model.cpp"
