#pragma once

#include "base/errors.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QHash>
#include <QMetaProperty>
#include <QObject>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillmar::desktop {

// The list model of the views: rows are QObjects of one row type (row view
// models), each with a stable key, in the order the view model gives.
//
// Roles: "item" is the row object itself (for a delegate's typed `required
// property`), and each property of the row type is a role of its own name,
// so a sort or filter proxy sees a row's state as data. A property's change
// signal marks its role changed; the changes of one event-loop turn reach
// the views on the next turn as one `dataChanged`, from the first to the
// last changed row, with the roles that changed. One notification, not one
// per run of rows: the rows already hold every change of the turn, and a
// proxy told of one run would place its rows among others whose change it
// has not yet been told of.
//
// Structure changes are precise: ranges inserted and removed, rows moved, so
// a view keeps its current item, selection and scroll position through a
// refresh (`KeyedListModel::Merge`). Every operation takes time linear in
// the number of rows (finding the fewest moves for a reorder, n log n).
//
// The model owns its rows. They have no parent (a QObject parent with
// thousands of children makes each removal a scan of them all); a removed
// row is deleted on a later turn of the event loop, never while a delegate
// or a slot of this turn may still read it. This class is the type-erased
// core; view models hold a `KeyedListModel<Row, Key>`.
//
// An estate makes thousands of models of a few rows each (every overview
// card has its lines): what a row type's properties and roles are is worked
// out once per type and shared, and the indexes are node maps, which cost
// nothing while empty and little for a few rows.
class KeyedListModelBase : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(KeyedListModel)
    QML_UNCREATABLE("Made by view models")
    Q_PROPERTY(int count READ Count NOTIFY countChanged FINAL)

public:
    // The role of the row object, named "item"; property roles follow it.
    static constexpr int kItemRole = Qt::UserRole;

    ~KeyedListModelBase() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int Count() const { return static_cast<int>(front_.size() + back_.size()); }
    QObject* ObjectAt(int row) const;
    // The row of a row object, -1 when it is none of this model's; O(1).
    int RowOf(const QObject* row) const;
    // The role of the row type's property `name`, -1 when it has none.
    Q_INVOKABLE int roleOf(const QString& name) const;
    // The row whose key is `key`, -1 when none (or the key is of another type).
    Q_INVOKABLE virtual int indexOfKey(const QVariant& key) const = 0;

    // Delivers the pending change notifications now rather than on the next
    // turn (before a test or a caller reads the views' state).
    void FlushChanges();

signals:
    void countChanged();

protected:
    // `rowType` is the meta-object of the rows (or of a base of theirs).
    explicit KeyedListModelBase(const QMetaObject& rowType, QObject* parent);

    // Takes the parentless `rows` and inserts them before `row`; each row's
    // slot is told to `Remember` as it is taken.
    void InsertObjects(int row, std::vector<QObject*> rows);
    // Removes `count` rows from `row` on.
    void RemoveObjects(int row, int count);
    // Puts the rows in the order of `target`: `from[i]` is the present row of
    // `target[i]`, or -1 for a new row the model takes. Present rows not in
    // `target` are removed. Removes ranges, then moves, then inserts ranges.
    void ArrangeObjects(std::vector<QObject*> target, const std::vector<int>& from);

    // A row is taken into `slot`: index its key.
    virtual void Remember(const QObject* row, int slot) = 0;
    // A row is removed: forget its key.
    virtual void Forget(const QObject* row) = 0;
    // The slot of a row object of this model, -1 when it is none of them.
    virtual int SlotOf(const QObject* row) const = 0;

    QObject* SlotObject(int slot) const { return slotRows_[static_cast<std::size_t>(slot)]; }
    int PositionOf(int slot) const;

private:
    class SignalSink;
    struct RowType;
    static const RowType& RowTypeOf(const QMetaObject& rowType);

    // Each row has a slot (a small number, reused once the row is deleted):
    // the rows' order, positions and pending changes are kept by slot.
    int Slot(QObject* row);
    void Seek(std::size_t row);
    int Adopt(QObject* row);
    int SlotAt(int row) const;
    void Retire(int slot);
    void EnsurePositions() const;
    void MoveKept(const std::vector<int>& byRank, const std::vector<int>& order);
    void DeleteRetired();
    void OnRowSignal(int firstSlot, const QObject* row, int method);
    QList<int> RolesOf(std::uint64_t mask) const;

    // The slots in row order are front_ followed by back_ read backwards: a
    // cursor (a gap) that operations move monotonically, so a merge of many
    // ranges moves every row at most a few times.
    std::vector<int> front_;
    std::vector<int> back_;
    std::vector<QObject*> slotRows_; // nullptr while free or retired
    mutable std::vector<int> slotPositions_;
    std::vector<std::uint64_t> slotPending_;
    std::vector<int> freeSlots_;
    mutable bool positionsDirty_ = false;

    // The row type's properties, roles and change signals, shared by every
    // model of the type.
    const RowType& type_;
    // The receivers of the rows' signals, one for each run of slots.
    std::vector<SignalSink*> sinks_;

    std::vector<int> pendingSlots_;
    bool flushPosted_ = false;
    std::vector<std::pair<int, QObject*>> retired_;
    bool deletePosted_ = false;
};

// The key of rows that have none of their own (a list only ever changed by
// ranges): the row's identity.
using RowIdentity = quintptr;

// A keyed list of `Row`s (QObjects), with `Key`s given by `keyOf` and never
// changing while the row is in the list. The key of each row is unique.
template <typename Row, typename Key = QString>
    requires std::derived_from<Row, QObject>
class KeyedListModel final : public KeyedListModelBase {
public:
    using KeyOf = std::function<Key(const Row&)>;

    explicit KeyedListModel(KeyOf keyOf, QObject* parent = nullptr)
        : KeyedListModelBase(Row::staticMetaObject, parent), keyOf_(std::move(keyOf)) {}
    explicit KeyedListModel(QObject* parent = nullptr)
        requires std::same_as<Key, RowIdentity>
        : KeyedListModel([](const Row& row) { return reinterpret_cast<RowIdentity>(&row); }, parent) {}

    Row* At(int row) const { return static_cast<Row*>(ObjectAt(row)); }
    Row* Find(const Key& key) const {
        const auto it = byKey_.find(key);
        return it == byKey_.end() ? nullptr : static_cast<Row*>(SlotObject(it->second));
    }
    bool Contains(const Key& key) const { return byKey_.contains(key); }
    // The row of `key`, -1 when none; O(1).
    int IndexOf(const Key& key) const {
        const auto it = byKey_.find(key);
        return it == byKey_.end() ? -1 : PositionOf(it->second);
    }
    int indexOfKey(const QVariant& key) const override {
        return key.canConvert<Key>() ? IndexOf(key.value<Key>()) : -1;
    }

    // Inserts `rows` (parentless, keys new and distinct) before `row`; throws
    // without changing anything when a key is already taken.
    void Insert(int row, std::vector<std::unique_ptr<Row>> rows) {
        if (row < 0 || row > Count()) throw ArgumentOutOfRangeError(QStringLiteral("The row is out of range."), QStringLiteral("row"));
        QHash<Key, char> added;
        added.reserve(static_cast<qsizetype>(rows.size()));
        for (const auto& r : rows) {
            if (!r || r->parent() != nullptr)
                throw ArgumentError(QStringLiteral("A row must be an object without a parent."), QStringLiteral("rows"));
            const Key key = keyOf_(*r);
            if (byKey_.contains(key) || added.contains(key)) throw DuplicateKey();
            added.insert(key, 0);
        }
        std::vector<QObject*> objects;
        objects.reserve(rows.size());
        for (auto& r : rows) objects.push_back(r.release());
        InsertObjects(row, std::move(objects));
    }
    void Append(std::unique_ptr<Row> row) {
        std::vector<std::unique_ptr<Row>> rows;
        rows.push_back(std::move(row));
        Insert(Count(), std::move(rows));
    }
    // Removes `count` rows from `row` on (clipped to the list).
    void Remove(int row, int count = 1) { RemoveObjects(row, count); }
    bool RemoveKey(const Key& key) {
        const int row = IndexOf(key);
        if (row < 0) return false;
        RemoveObjects(row, 1);
        return true;
    }
    void Clear() { RemoveObjects(0, Count()); }

    // Makes the list follow `items` (a range, in the order to show) by key:
    // the row of an item whose key is present stays and is brought up to
    // date by `update(Row&, const Item&)` (its property signals mark what
    // changed); a new key gets the row `make(const Item&)` returns (a
    // `std::unique_ptr<Row>`); rows whose key is gone are removed. Neither
    // callback may change the list. Throws, changing nothing, when two items
    // share a key.
    template <typename Items, typename ItemKey, typename Make, typename Update>
    void Merge(const Items& items, ItemKey itemKey, Make make, Update update) {
        std::vector<int> from;
        std::vector<Key> keys;
        std::vector<char> claimed(static_cast<std::size_t>(Count()), 0);
        QHash<Key, char> newKeys;
        for (const auto& item : items) {
            Key key = itemKey(item);
            int row = IndexOf(key);
            if (row >= 0) {
                if (claimed[static_cast<std::size_t>(row)]) throw DuplicateKey();
                claimed[static_cast<std::size_t>(row)] = 1;
            } else if (newKeys.contains(key)) {
                throw DuplicateKey();
            } else {
                newKeys.insert(key, 0);
            }
            from.push_back(row);
            keys.push_back(std::move(key));
        }

        std::vector<QObject*> target;
        target.reserve(from.size());
        std::vector<std::unique_ptr<Row>> made;
        std::size_t i = 0;
        for (const auto& item : items) {
            if (from[i] >= 0) {
                Row* row = At(from[i]);
                update(*row, item);
                target.push_back(row);
            } else {
                std::unique_ptr<Row> row = make(item);
                if (!row || row->parent() != nullptr || keyOf_(*row) != keys[i])
                    throw ArgumentError(QStringLiteral("A new row must be an object without a parent, with its item's key."),
                                        QStringLiteral("make"));
                target.push_back(row.get());
                made.push_back(std::move(row));
            }
            ++i;
        }
        for (auto& row : made) row.release();
        ArrangeObjects(std::move(target), from);
    }

private:
    static ArgumentError DuplicateKey() {
        return ArgumentError(QStringLiteral("Two rows have the same key."), QStringLiteral("key"));
    }

    void Remember(const QObject* row, int slot) override { byKey_.insert_or_assign(keyOf_(*static_cast<const Row*>(row)), slot); }
    void Forget(const QObject* row) override { byKey_.erase(keyOf_(*static_cast<const Row*>(row))); }
    int SlotOf(const QObject* object) const override {
        const auto* row = dynamic_cast<const Row*>(object);
        if (row == nullptr) return -1;
        const auto it = byKey_.find(keyOf_(*row));
        return it != byKey_.end() && SlotObject(it->second) == object ? it->second : -1;
    }

    struct KeyHash {
        std::size_t operator()(const Key& key) const { return static_cast<std::size_t>(qHash(key)); }
    };

    KeyOf keyOf_;
    // Each key's slot.
    std::unordered_map<Key, int, KeyHash> byKey_;
};

} // namespace quillmar::desktop
