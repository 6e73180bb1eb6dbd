// The keyed row model under a server list's load, in milliseconds.
// Goals for 5,000 rows: a refresh by merge under 4 ms, every row's state
// changing (until the coalesced dataChanged is delivered) under 2 ms.
#include "desktop/keyed_list_model.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSortFilterProxyModel>

#include <random>
#include <vector>

namespace {

using quillmar::desktop::KeyedListModel;

// What the store gives for one server on a refresh.
struct Entry {
    QString key;
    QString name;
    QString group;
    int state = 0;
    QString checked;
};

// A server row as a list shows it: names, group, state and its text, when
// it was checked.
class ServerRow : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString key READ Key CONSTANT)
    Q_PROPERTY(QString displayName READ DisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString group READ Group NOTIFY groupChanged)
    Q_PROPERTY(int state READ State NOTIFY stateChanged)
    Q_PROPERTY(QString stateText READ StateText NOTIFY stateChanged)
    Q_PROPERTY(QString lastChecked READ LastChecked NOTIFY lastCheckedChanged)

public:
    explicit ServerRow(const Entry& entry) : key_(entry.key) { Update(entry); }

    QString Key() const { return key_; }
    QString DisplayName() const { return name_; }
    QString Group() const { return group_; }
    int State() const { return state_; }
    QString StateText() const { return QString::number(state_); }
    QString LastChecked() const { return checked_; }

    void Update(const Entry& entry) {
        Set(name_, entry.name, &ServerRow::displayNameChanged);
        Set(group_, entry.group, &ServerRow::groupChanged);
        SetState(entry.state);
        Set(checked_, entry.checked, &ServerRow::lastCheckedChanged);
    }
    void SetState(int state) { Set(state_, state, &ServerRow::stateChanged); }

signals:
    void displayNameChanged();
    void groupChanged();
    void stateChanged();
    void lastCheckedChanged();

private:
    template <typename T>
    void Set(T& field, const T& value, void (ServerRow::*signal)()) {
        if (field == value) return;
        field = value;
        (this->*signal)();
    }

    QString key_;
    QString name_;
    QString group_;
    int state_ = 0;
    QString checked_;
};

using Model = KeyedListModel<ServerRow>;

std::unique_ptr<Model> MakeModel() {
    return std::make_unique<Model>([](const ServerRow& row) { return row.Key(); });
}

// The estate of `count` servers; generation 1 is the next refresh: every
// hundredth server gone, one new beside every hundredth, every fiftieth in
// another state, the rest as they were.
std::vector<Entry> Estate(int count, int generation) {
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(count + count / 100));
    for (int i = 0; i < count; ++i) {
        if (generation == 1 && i % 100 == 0) continue;
        const QString key = QStringLiteral("server-%1").arg(i, 5, 10, QLatin1Char('0'));
        entries.push_back({key, key + QStringLiteral(".corp.example"), QStringLiteral("Group %1").arg(i % 20),
                           generation == 1 && i % 50 == 7 ? 3 : i % 4, QStringLiteral("12:00")});
        if (generation == 1 && i % 100 == 50)
            entries.push_back({QStringLiteral("new-%1").arg(i), QStringLiteral("new"), QStringLiteral("Group 0"), 0, {}});
    }
    return entries;
}

void Merge(Model& model, const std::vector<Entry>& entries) {
    model.Merge(
        entries, [](const Entry& entry) { return entry.key; },
        [](const Entry& entry) { return std::make_unique<ServerRow>(entry); },
        [](ServerRow& row, const Entry& entry) { row.Update(entry); });
}

// Delivers what the model queued: the coalesced dataChanged, retired rows.
void Deliver() {
    QCoreApplication::sendPostedEvents();
}

void BM_FirstFill(benchmark::State& state) {
    const auto entries = Estate(static_cast<int>(state.range(0)), 0);
    for (auto _ : state) {
        auto model = MakeModel();
        Merge(*model, entries);
        Deliver();
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstFill)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A refresh from the store: rows updated in place, a few inserted and removed.
void BM_RefreshByMerge(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<Entry> estates[2] = {Estate(count, 0), Estate(count, 1)};
    auto model = MakeModel();
    Merge(*model, estates[0]);
    Deliver();
    int next = 1;
    for (auto _ : state) {
        Merge(*model, estates[next]);
        Deliver();
        next = 1 - next;
    }
}
BENCHMARK(BM_RefreshByMerge)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Every row's state changes (checks arriving), until the one coalesced
// dataChanged reaches a listener.
void RunStateChanges(benchmark::State& state, Model& model) {
    int delivered = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++delivered; });
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < model.Count(); ++i) model.At(i)->SetState((i + round) % 5);
        const int before = delivered;
        while (delivered == before) Deliver();
    }
}

void BM_EveryStateChanges(benchmark::State& state) {
    auto model = MakeModel();
    Merge(*model, Estate(static_cast<int>(state.range(0)), 0));
    Deliver();
    RunStateChanges(state, *model);
}
BENCHMARK(BM_EveryStateChanges)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The same with a proxy sorting by state: delivered means re-sorted.
void BM_EveryStateChangesSorted(benchmark::State& state) {
    auto model = MakeModel();
    Merge(*model, Estate(static_cast<int>(state.range(0)), 0));
    Deliver();
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(model.get());
    proxy.setSortRole(model->roleOf(QStringLiteral("state")));
    proxy.setDynamicSortFilter(true);
    proxy.sort(0);
    RunStateChanges(state, *model);
}
BENCHMARK(BM_EveryStateChangesSorted)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A user sorts the list by state (each run the other way).
void BM_SortByState(benchmark::State& state) {
    auto model = MakeModel();
    Merge(*model, Estate(static_cast<int>(state.range(0)), 0));
    std::mt19937 random(7);
    for (int i = 0; i < model->Count(); ++i) model->At(i)->SetState(static_cast<int>(random() % 5));
    Deliver();
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(model.get());
    proxy.setSortRole(model->roleOf(QStringLiteral("state")));
    bool ascending = true;
    for (auto _ : state) {
        proxy.sort(0, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
    }
}
BENCHMARK(BM_SortByState)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "keyed_list_bench.moc"
