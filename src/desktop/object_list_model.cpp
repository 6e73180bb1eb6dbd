#include "desktop/object_list_model.h"

namespace quillmar::desktop {

ObjectListModel::ObjectListModel(QObject* parent) : QAbstractListModel(parent) {}

int ObjectListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant ObjectListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if (role != kRowRole) return {};
    return QVariant::fromValue(rows_.at(index.row()));
}

QHash<int, QByteArray> ObjectListModel::roleNames() const {
    return {{kRowRole, "row"}};
}

QObject* ObjectListModel::At(int index) const {
    return index >= 0 && index < rows_.size() ? rows_.at(index) : nullptr;
}

void ObjectListModel::Adopt(QObject* row) {
    if (row != nullptr) row->setParent(this);
}

void ObjectListModel::Reset(QList<QObject*> rows) {
    beginResetModel();
    const QList<QObject*> old = std::exchange(rows_, std::move(rows));
    for (QObject* row : rows_) Adopt(row);
    endResetModel();
    for (QObject* row : old)
        if (!rows_.contains(row)) delete row;
    emit countChanged();
}

void ObjectListModel::Append(QObject* row) {
    Insert(Count(), row);
}

void ObjectListModel::Insert(int index, QObject* row) {
    index = std::clamp(index, 0, Count());
    beginInsertRows({}, index, index);
    Adopt(row);
    rows_.insert(index, row);
    endInsertRows();
    emit countChanged();
}

void ObjectListModel::RemoveAt(int index) {
    if (index < 0 || index >= Count()) return;
    beginRemoveRows({}, index, index);
    QObject* row = rows_.takeAt(index);
    endRemoveRows();
    delete row;
    emit countChanged();
}

void ObjectListModel::TrimFront(int count) {
    const int extra = Count() - std::max(count, 0);
    if (extra <= 0) return;
    beginRemoveRows({}, 0, extra - 1);
    const QList<QObject*> gone = rows_.mid(0, extra);
    rows_.remove(0, extra);
    endRemoveRows();
    qDeleteAll(gone);
    emit countChanged();
}

void ObjectListModel::Touch(int index) {
    if (index < 0 || index >= Count()) return;
    emit dataChanged(this->index(index), this->index(index), {kRowRole});
}

} // namespace quillmar::desktop
