#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QObject>

namespace quillmar::desktop {

// The one list model of the views: rows are QObjects (row view models) that
// the model owns; a delegate reaches its row through the "row" role.
class ObjectListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ Count NOTIFY countChanged)

public:
    static constexpr int kRowRole = Qt::UserRole + 1;

    explicit ObjectListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int Count() const { return static_cast<int>(rows_.size()); }
    QObject* At(int index) const;
    Q_INVOKABLE int indexOf(QObject* row) const { return static_cast<int>(rows_.indexOf(row)); }
    const QList<QObject*>& Rows() const { return rows_; }

    // Replaces every row; the old rows are deleted.
    void Reset(QList<QObject*> rows);
    void Append(QObject* row);
    void Insert(int index, QObject* row);
    void RemoveAt(int index);
    // Keeps at most `count` rows, dropping the oldest (first) ones.
    void TrimFront(int count);
    // Tells the views that a row's content changed.
    void Touch(int index);

signals:
    void countChanged();

private:
    void Adopt(QObject* row);
    QList<QObject*> rows_;
};

} // namespace quillmar::desktop
