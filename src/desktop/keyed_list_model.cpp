#include "desktop/keyed_list_model.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace quillmar::desktop {

namespace {

// Reordering that needs more single-row moves than this is told as one
// layout change (persistent indexes, hence selection and current item, are
// carried over): each move costs the views a pass over their rows.
constexpr std::size_t kMaxMoves = 16;

// The positions in `sequence` (distinct numbers) of one of its longest
// increasing subsequences, as flags; O(n log n).
std::vector<char> LongestIncreasing(const std::vector<int>& sequence) {
    std::vector<int> tails;        // position of the smallest tail of each length
    std::vector<int> previous(sequence.size(), -1);
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), sequence[i],
                                         [&](int position, int value) { return sequence[static_cast<std::size_t>(position)] < value; });
        if (at != tails.begin()) previous[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(static_cast<int>(i));
        else
            *at = static_cast<int>(i);
    }
    std::vector<char> in(sequence.size(), 0);
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[static_cast<std::size_t>(i)])
        in[static_cast<std::size_t>(i)] = 1;
    return in;
}

} // namespace

// The receiver of the change signals of the rows in a run of consecutive
// slots. A row is connected once, for all its signals, rather than once per
// change signal: an estate's lists hold thousands of rows, and each
// connection costs about a hundred bytes. The signal and its row are told by
// `sender()` and `senderSignalIndex()`, which look through the sink's own
// few senders, hence a sink per run of slots rather than one for the list.
class KeyedListModelBase::SignalSink final : public QObject {
public:
    static inline const int kMethod = QObject::staticMetaObject.methodCount();
    static constexpr int kRows = 16;

    SignalSink(KeyedListModelBase& model, int firstSlot) : QObject(&model), model_(model), firstSlot_(firstSlot) {}

    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override {
        id = QObject::qt_metacall(call, id, arguments);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
        model_.OnRowSignal(firstSlot_, sender(), senderSignalIndex());
        return -1;
    }

private:
    KeyedListModelBase& model_;
    const int firstSlot_;
};

// What a row type gives its models: its properties (the roles after "item"),
// the role names, and for each of its change signals the roles it changes.
struct KeyedListModelBase::RowType {
    std::vector<QMetaProperty> properties;
    QHash<int, QByteArray> roleNames;
    // By the method index of each of the type's methods: the roles that
    // method, when it is a change signal, marks changed (a bit per property).
    std::vector<std::uint64_t> rolesBySignal;
    bool notifies = false; // some property has a change signal
};

const KeyedListModelBase::RowType& KeyedListModelBase::RowTypeOf(const QMetaObject& rowType) {
    // Made once per type and kept for the process: a handful of types.
    static std::mutex lock;
    static std::unordered_map<const QMetaObject*, std::unique_ptr<const RowType>> types;
    const std::lock_guard<std::mutex> guard(lock);
    if (const auto it = types.find(&rowType); it != types.end()) return *it->second;

    auto type = std::make_unique<RowType>();
    type->rolesBySignal.assign(static_cast<std::size_t>(rowType.methodCount()), 0);
    type->roleNames.insert(kItemRole, QByteArrayLiteral("item"));
    for (int i = QObject::staticMetaObject.propertyCount(); i < rowType.propertyCount(); ++i) {
        const QMetaProperty property = rowType.property(i);
        if (qstrcmp(property.name(), "item") == 0) continue;
        const std::size_t bit = type->properties.size();
        if (bit >= 64)
            throw ArgumentOutOfRangeError(QStringLiteral("A row type has more than 64 properties."), QStringLiteral("rowType"));
        type->properties.push_back(property);
        type->roleNames.insert(kItemRole + 1 + static_cast<int>(bit), QByteArray(property.name()));
        if (property.hasNotifySignal())
            type->rolesBySignal[static_cast<std::size_t>(property.notifySignalIndex())] |= std::uint64_t{1} << bit;
    }
    type->notifies = std::any_of(type->rolesBySignal.begin(), type->rolesBySignal.end(), [](auto roles) { return roles != 0; });
    return *types.emplace(&rowType, std::move(type)).first->second;
}

KeyedListModelBase::KeyedListModelBase(const QMetaObject& rowType, QObject* parent)
    : QAbstractListModel(parent), type_(RowTypeOf(rowType)) {}

KeyedListModelBase::~KeyedListModelBase() {
    // No row's signal reaches a model being taken down.
    for (SignalSink* sink : std::exchange(sinks_, {})) delete sink;
    for (QObject* row : slotRows_) delete row;
    for (const auto& [slot, row] : retired_) delete row;
}

int KeyedListModelBase::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant KeyedListModelBase::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    QObject* row = ObjectAt(index.row());
    if (role == kItemRole) return QVariant::fromValue(row);
    const int property = role - kItemRole - 1;
    if (property < 0 || property >= static_cast<int>(type_.properties.size())) return {};
    return type_.properties[static_cast<std::size_t>(property)].read(row);
}

QHash<int, QByteArray> KeyedListModelBase::roleNames() const {
    return type_.roleNames;
}

QObject* KeyedListModelBase::ObjectAt(int row) const {
    if (row < 0 || row >= Count()) return nullptr;
    return slotRows_[static_cast<std::size_t>(SlotAt(row))];
}

int KeyedListModelBase::SlotAt(int row) const {
    const auto at = static_cast<std::size_t>(row);
    return at < front_.size() ? front_[at] : back_[back_.size() - 1 - (at - front_.size())];
}

int KeyedListModelBase::RowOf(const QObject* row) const {
    const int slot = row != nullptr ? SlotOf(row) : -1;
    return slot < 0 ? -1 : PositionOf(slot);
}

int KeyedListModelBase::PositionOf(int slot) const {
    EnsurePositions();
    return slotPositions_[static_cast<std::size_t>(slot)];
}

int KeyedListModelBase::roleOf(const QString& name) const {
    for (std::size_t i = 0; i < type_.properties.size(); ++i)
        if (QLatin1StringView(type_.properties[i].name()) == name) return kItemRole + 1 + static_cast<int>(i);
    return name == QLatin1StringView("item") ? kItemRole : -1;
}

void KeyedListModelBase::Seek(std::size_t row) {
    while (front_.size() > row) {
        back_.push_back(front_.back());
        front_.pop_back();
    }
    while (front_.size() < row) {
        front_.push_back(back_.back());
        back_.pop_back();
    }
}

int KeyedListModelBase::Slot(QObject* row) {
    int slot;
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        slot = static_cast<int>(slotRows_.size());
        if (slot == std::numeric_limits<int>::max())
            throw ArgumentOutOfRangeError(QStringLiteral("The list cannot hold more rows."), QStringLiteral("rows"));
        slotRows_.push_back(nullptr);
        slotPositions_.push_back(-1);
        slotPending_.push_back(0);
    }
    slotRows_[static_cast<std::size_t>(slot)] = row;
    return slot;
}

int KeyedListModelBase::Adopt(QObject* row) {
    const int slot = Slot(row);
    Remember(row, slot);
    if (!type_.notifies) return slot;
    const auto run = static_cast<std::size_t>(slot / SignalSink::kRows);
    if (run >= sinks_.size()) sinks_.resize(run + 1, nullptr);
    if (sinks_[run] == nullptr) sinks_[run] = new SignalSink(*this, static_cast<int>(run) * SignalSink::kRows);
    QMetaObject::connect(row, -1, sinks_[run], SignalSink::kMethod, Qt::DirectConnection);
    return slot;
}

// The row leaves the list now and is deleted on a later turn; its slot is
// free again only then, so a late signal of it cannot reach another row.
void KeyedListModelBase::Retire(int slot) {
    Forget(slotRows_[static_cast<std::size_t>(slot)]);
    QObject* row = std::exchange(slotRows_[static_cast<std::size_t>(slot)], nullptr);
    slotPending_[static_cast<std::size_t>(slot)] = 0;
    slotPositions_[static_cast<std::size_t>(slot)] = -1;
    retired_.emplace_back(slot, row);
    if (deletePosted_) return;
    deletePosted_ = true;
    QMetaObject::invokeMethod(this, &KeyedListModelBase::DeleteRetired, Qt::QueuedConnection);
}

void KeyedListModelBase::DeleteRetired() {
    deletePosted_ = false;
    for (const auto& [slot, row] : std::exchange(retired_, {})) {
        delete row;
        freeSlots_.push_back(slot);
    }
}

void KeyedListModelBase::EnsurePositions() const {
    if (!positionsDirty_) return;
    int position = 0;
    for (const int slot : front_) slotPositions_[static_cast<std::size_t>(slot)] = position++;
    for (auto it = back_.rbegin(); it != back_.rend(); ++it) slotPositions_[static_cast<std::size_t>(*it)] = position++;
    positionsDirty_ = false;
}

void KeyedListModelBase::InsertObjects(int row, std::vector<QObject*> rows) {
    if (rows.empty()) return;
    const int count = Count();
    const int added = static_cast<int>(rows.size());
    beginInsertRows({}, row, row + added - 1);
    Seek(static_cast<std::size_t>(row));
    for (QObject* object : rows) {
        front_.push_back(Adopt(object));
        if (row == count) slotPositions_[static_cast<std::size_t>(front_.back())] = static_cast<int>(front_.size()) - 1;
    }
    if (row != count) positionsDirty_ = true;
    endInsertRows();
    emit countChanged();
}

void KeyedListModelBase::RemoveObjects(int row, int count) {
    const int total = Count();
    row = std::max(row, 0);
    count = std::min(count, total - row);
    if (count <= 0) return;
    beginRemoveRows({}, row, row + count - 1);
    Seek(static_cast<std::size_t>(row + count));
    for (int i = 0; i < count; ++i) {
        const int slot = front_.back();
        front_.pop_back();
        Retire(slot);
    }
    if (row + count != total) positionsDirty_ = true;
    endRemoveRows();
    emit countChanged();
}

void KeyedListModelBase::ArrangeObjects(std::vector<QObject*> target, const std::vector<int>& from) {
    const int before = Count();
    std::vector<int> rank(static_cast<std::size_t>(before), -1);
    int kept = 0;
    for (const int row : from)
        if (row >= 0) rank[static_cast<std::size_t>(row)] = kept++;

    // The kept rows' slots by the rank they take, read before anything moves.
    std::vector<int> byRank(static_cast<std::size_t>(kept));
    for (int row = 0; row < before; ++row)
        if (rank[static_cast<std::size_t>(row)] >= 0)
            byRank[static_cast<std::size_t>(rank[static_cast<std::size_t>(row)])] = SlotAt(row);

    // Removed ranges, from the last, so the rows before each keep their place.
    for (int end = before; end > 0;) {
        if (rank[static_cast<std::size_t>(end - 1)] >= 0) {
            --end;
            continue;
        }
        int start = end - 1;
        while (start > 0 && rank[static_cast<std::size_t>(start - 1)] < 0) --start;
        beginRemoveRows({}, start, end - 1);
        Seek(static_cast<std::size_t>(end));
        for (int i = start; i < end; ++i) {
            const int slot = front_.back();
            front_.pop_back();
            Retire(slot);
        }
        positionsDirty_ = true;
        endRemoveRows();
        end = start;
    }

    // The kept rows, as they stand, by rank.
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(kept));
    for (const int r : rank)
        if (r >= 0) order.push_back(r);
    if (!std::is_sorted(order.begin(), order.end())) MoveKept(byRank, order);

    // New ranges, from the first: the rows before each are in place.
    for (std::size_t i = 0; i < target.size();) {
        if (from[i] >= 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < target.size() && from[j] < 0) ++j;
        beginInsertRows({}, static_cast<int>(i), static_cast<int>(j) - 1);
        Seek(i);
        for (std::size_t k = i; k < j; ++k) front_.push_back(Adopt(target[k]));
        positionsDirty_ = true;
        endInsertRows();
        i = j;
    }
    if (Count() != before) emit countChanged();
}

// Brings the kept rows (`order` holds their ranks as they stand) into rank
// order: the rows off a longest increasing run move, each just after the row
// ranked before it; many such moves become one layout change.
void KeyedListModelBase::MoveKept(const std::vector<int>& byRank, const std::vector<int>& order) {
    const std::vector<char> staying = LongestIncreasing(order);
    std::vector<int> movers;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (!staying[i]) movers.push_back(order[i]);
    positionsDirty_ = true;

    if (movers.size() > kMaxMoves) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList was = persistentIndexList();
        QModelIndexList now;
        now.reserve(was.size());
        for (const QModelIndex& index : was) now.append(index.isValid() ? this->index(order[static_cast<std::size_t>(index.row())]) : QModelIndex());
        front_ = byRank;
        back_.clear();
        changePersistentIndexList(was, now);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        return;
    }

    std::sort(movers.begin(), movers.end());
    const auto find = [this](int slot) {
        Seek(0);
        for (std::size_t i = 0; i < back_.size(); ++i)
            if (back_[back_.size() - 1 - i] == slot) return static_cast<int>(i);
        return -1;
    };
    for (const int r : movers) {
        const int at = find(byRank[static_cast<std::size_t>(r)]);
        const int destination = r == 0 ? 0 : find(byRank[static_cast<std::size_t>(r - 1)]) + 1;
        if (destination == at || destination == at + 1) continue;
        beginMoveRows({}, at, at, {}, destination);
        Seek(static_cast<std::size_t>(at));
        const int slot = back_.back();
        back_.pop_back();
        Seek(static_cast<std::size_t>(destination > at ? destination - 1 : destination));
        front_.push_back(slot);
        endMoveRows();
    }
}

void KeyedListModelBase::OnRowSignal(int firstSlot, const QObject* row, int method) {
    if (row == nullptr || method < 0 || static_cast<std::size_t>(method) >= type_.rolesBySignal.size()) return;
    const std::uint64_t roles = type_.rolesBySignal[static_cast<std::size_t>(method)];
    if (roles == 0) return;
    const auto first = static_cast<std::size_t>(firstSlot);
    const std::size_t end = std::min(first + SignalSink::kRows, slotRows_.size());
    std::size_t slot = first;
    while (slot < end && slotRows_[slot] != row) ++slot;
    if (slot == end) return; // a retired row
    if (slotPending_[slot] == 0) pendingSlots_.push_back(static_cast<int>(slot));
    slotPending_[slot] |= roles;
    if (flushPosted_) return;
    flushPosted_ = true;
    QMetaObject::invokeMethod(this, [this] { if (flushPosted_) FlushChanges(); }, Qt::QueuedConnection);
}

QList<int> KeyedListModelBase::RolesOf(std::uint64_t mask) const {
    QList<int> roles;
    for (int bit = 0; bit < 64; ++bit)
        if (mask & (std::uint64_t{1} << bit)) roles.append(kItemRole + 1 + bit);
    return roles;
}

void KeyedListModelBase::FlushChanges() {
    flushPosted_ = false;
    if (pendingSlots_.empty()) return;
    EnsurePositions();
    int first = Count();
    int last = -1;
    std::uint64_t mask = 0;
    for (const int slot : std::exchange(pendingSlots_, {})) {
        const auto at = static_cast<std::size_t>(slot);
        if (slotPending_[at] == 0) continue;
        first = std::min(first, slotPositions_[at]);
        last = std::max(last, slotPositions_[at]);
        mask |= std::exchange(slotPending_[at], 0);
    }
    if (last >= first) emit dataChanged(index(first), index(last), RolesOf(mask));
}

} // namespace quillmar::desktop

#include "moc_keyed_list_model.cpp"
