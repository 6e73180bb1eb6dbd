#include "views/server/overview_view_model.h"

#include "base/format.h"
#include "monitor/alerts/alert_rules.h"
#include "monitor/health/health_metrics.h"
#include "monitor/store/monitor_store.h"
#include "views/common/monitor_words.h"
#include "views/server/culture_numbers.h"

#include <QCollator>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace quillmar::views {

CardLineViewModel::CardLineViewModel(QString title, QString value, desktop::ChartPoints points, QObject* parent)
    : QObject(parent), title_(std::move(title)), value_(std::move(value)), points_(std::move(points)) {}

void CardLineViewModel::Set(QString value, desktop::ChartPoints points) {
    if (value_ != value) {
        value_ = std::move(value);
        emit valueChanged();
    }
    if (!points_.SameAs(points) && points_.Items() != points.Items()) {
        points_ = std::move(points);
        emit pointsChanged();
    }
}

CardViewModel::CardViewModel(ServerRowViewModel* row, Open open, std::vector<std::unique_ptr<CardLineViewModel>> lines,
                             QObject* parent)
    : QObject(parent),
      key_(KeyOf(row)),
      row_(row),
      open_(std::move(open)),
      lines_(new desktop::KeyedListModel<CardLineViewModel, desktop::RowIdentity>(this)) {
    lines_->Insert(0, std::move(lines));
    if (row != nullptr) QObject::connect(row, &QObject::destroyed, this, &CardViewModel::hasRowChanged);
}

desktop::Command* CardViewModel::OpenCommand() {
    if (openCommand_ == nullptr) {
        openCommand_ = new desktop::Command(
            [this] {
                if (open_ && row_) open_(row_.data());
            },
            {}, this);
    }
    return openCommand_;
}

const QString& CardViewModel::StoreKey() {
    if (!storeKey_) storeKey_ = row_ ? store::MonitorStore::KeyOf(row_->Server().Target) : QString();
    return *storeKey_;
}

CardGroupViewModel::CardGroupViewModel(QString key, std::optional<QString> title, QObject* parent)
    : QObject(parent),
      key_(std::move(key)),
      title_(std::move(title)),
      cards_(new CardList([](const CardViewModel& card) { return card.CardKey(); }, this)) {}

void CardGroupViewModel::SetTitle(std::optional<QString> title) {
    if (title_ == title) return;
    title_ = std::move(title);
    emit titleChanged();
}

LatestAlertViewModel::LatestAlertViewModel(store::AlertState alert, DateTime now, Open open, QObject* parent)
    : StateItemViewModel(parent), alert_(std::move(alert)), open_(std::move(open)) {
    title_ = alert_.ServerName + QStringLiteral(": ") + alerts::AlertRules::TitleOf(alert_.Rule);
    TellAges(now);
    SetState(alert_.ResolvedUtc ? health::HealthState::Ok : alert_.State);
}

void LatestAlertViewModel::TellAges(DateTime now) {
    SetField(when_,
             alert_.ResolvedUtc ? QStringLiteral("Fine again ") + MonitorWords::Ago(*alert_.ResolvedUtc, now) +
                                      QStringLiteral(", after ") + MonitorWords::State(alert_.WorstState)
                                : AlertRowViewModel::FiredText(alert_, now),
             &LatestAlertViewModel::whenChanged);
}

desktop::Command* LatestAlertViewModel::OpenCommand() {
    if (openCommand_ == nullptr) {
        openCommand_ = new desktop::Command(
            [this] {
                if (open_) open_(alert_.ServerKey);
            },
            {}, this);
    }
    return openCommand_;
}

const std::array<OverviewViewModel::CardLine, 3>& OverviewViewModel::CardLines() {
    static const std::array<CardLine, 3> lines{{
        {health::MetricNames::WaitsMsPerSec, u"Waits", u"ms/s"},
        {health::MetricNames::CpuSqlPercent, u"CPU", u"%"},
        {health::MetricNames::IoMbPerSec, u"Disk I/O", u"MB/s"},
    }};
    return lines;
}

OverviewViewModel::OverviewViewModel(QObject* parent)
    : ViewModelBase(parent),
      groups_(new desktop::KeyedListModel<CardGroupViewModel, QString>(
          [](const CardGroupViewModel& group) { return group.GroupKey(); }, this)),
      latestAlerts_(new desktop::KeyedListModel<LatestAlertViewModel, desktop::RowIdentity>(this)),
      versions_(new VersionsViewModel(this)) {}

void OverviewViewModel::SetTab(int tab) { SetField(tab_, tab, &OverviewViewModel::tabChanged); }

QString OverviewViewModel::Write(double value, QStringView unit) {
    // Not "value >= 10": a value that is not a number takes "N0" too.
    const QString number = CultureNumber(value, value < 10 ? u"0.#" : u"N0");
    return unit == u"%" ? number + u'%' : number + u' ' + unit.toString();
}

std::vector<OverviewViewModel::GroupPlan> OverviewViewModel::GroupsOf(
    const std::vector<std::optional<QString>>& groups) {
    std::vector<GroupPlan> plans;
    // Names are compared ordinally ignoring case: the same upper-case form is the same group.
    QHash<QString, std::size_t> planOf;
    for (int i = 0; i < static_cast<int>(groups.size()); ++i) {
        const QString name = groups[i].value_or(QString());
        const QString key = format::InvariantUpper(name);
        auto found = planOf.constFind(key);
        if (found == planOf.constEnd()) {
            found = planOf.insert(key, plans.size());
            plans.push_back(GroupPlan{name, {}});
        }
        plans[found.value()].rows.push_back(i);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(plans.begin(), plans.end(), [&](const GroupPlan& a, const GroupPlan& b) {
        const bool aNamed = !a.name.isEmpty();
        const bool bNamed = !b.name.isEmpty();
        if (aNamed != bNamed) return aNamed;
        return aNamed && collator.compare(a.name, b.name) < 0;
    });
    return plans;
}

CardLinesSource OverviewViewModel::SourceOf(CardViewModel& card, const std::optional<store::EstateMetrics>& metrics) {
    CardLinesSource source;
    const ServerRowViewModel* row = card.Row();
    if (row == nullptr) return source;
    if (metrics) {
        // What the store holds, even when it knows nothing of the server and the row has live samples.
        source.stored = true;
        const auto server = metrics->find(card.StoreKey());
        if (server != metrics->end()) {
            for (std::size_t i = 0; i < CardLines().size(); ++i) {
                const auto found = server->second.find(CardLines()[i].metric.toString());
                if (found != server->second.end()) source.series[i] = found->second;
            }
        }
        return source;
    }
    const std::vector<ServerSample>& samples = row->Samples();
    source.samples = samples.size();
    if (!samples.empty()) {
        source.first = &samples.front();
        source.last = &samples.back();
        source.firstUtc = samples.front().CheckedUtc;
        source.lastUtc = samples.back().CheckedUtc;
    }
    return source;
}

std::array<OverviewViewModel::LineShown, 3> OverviewViewModel::LinesOf(const ServerRowViewModel& row,
                                                                       const CardLinesSource& source) {
    static const std::array<QString, 3> names = [] {
        std::array<QString, 3> made;
        for (std::size_t i = 0; i < made.size(); ++i) made[i] = CardLines()[i].metric.toString();
        return made;
    }();
    std::array<std::vector<store::MetricPoint>, 3> points;
    if (source.stored) {
        for (std::size_t i = 0; i < points.size(); ++i) points[i] = source.series[i].Items();
    } else {
        for (auto& line : points) line.reserve(row.Samples().size());
        for (const ServerSample& sample : row.Samples()) {
            for (std::size_t i = 0; i < points.size(); ++i) {
                if (const double* found = sample.Values.Find(names[i]))
                    points[i].push_back(store::MetricPoint{sample.CheckedUtc, *found});
            }
        }
    }
    std::array<LineShown, 3> lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const CardLine& line = CardLines()[i];
        lines[i].value = points[i].empty() ? QStringLiteral("-") : Write(points[i].back().Value, line.unit);
        lines[i].points = desktop::Sparkline::Of(points[i], line.unit == u"%");
    }
    return lines;
}

void OverviewViewModel::Draw(CardViewModel& card, CardLinesSource source) {
    const ServerRowViewModel* row = card.Row();
    if (row == nullptr) return;
    const std::array<LineShown, 3> lines = LinesOf(*row, source);
    for (std::size_t i = 0; i < lines.size(); ++i) card.LineAt(static_cast<int>(i))->Set(lines[i].value, lines[i].points);
    card.SetSource(std::move(source));
}

std::unique_ptr<CardViewModel> OverviewViewModel::MakeCard(ServerRowViewModel* row, const CardViewModel::Open& open,
                                                           const std::optional<store::EstateMetrics>& metrics) {
    // Lines of nothing, as a card of a server without samples draws them.
    static const QString nothing = QStringLiteral("-");
    std::vector<std::unique_ptr<CardLineViewModel>> none;
    for (const CardLine& line : CardLines())
        none.push_back(std::make_unique<CardLineViewModel>(line.title.toString(), nothing, desktop::ChartPoints()));
    auto card = std::make_unique<CardViewModel>(row, open, std::move(none));
    // Drawn with the kept cards that wait, in display order: the first few
    // hundred in the Show's own turn, the rest over the next turns.
    CardLinesSource source = SourceOf(*card, metrics);
    if (!(source == card->Source())) {
        waiting_.push_back(card.get());
        card->SetWanted(std::move(source));
    }
    return card;
}

void OverviewViewModel::ShowCards(CardGroupViewModel& group, const QList<ServerRowViewModel*>& rows,
                                  const std::vector<int>& plan, const CardViewModel::Open& open,
                                  const std::optional<store::EstateMetrics>& metrics) {
    CardGroupViewModel::CardList& cards = group.CardRows();
    // A card whose row was deleted goes first: a new row may have taken its
    // place in memory, and with it the card's key.
    for (int i = cards.Count() - 1; i >= 0; --i)
        if (cards.At(i)->Row() == nullptr) cards.Remove(i);
    // New cards past the turn's share wait for the next turn; being last in
    // display order, they are added at the ends of their groups then.
    std::vector<int> now;
    now.reserve(plan.size());
    for (int index : plan) {
        if (cards.Contains(CardViewModel::KeyOf(rows[index]))) {
            now.push_back(index);
        } else if (newCards_ > 0) {
            --newCards_;
            now.push_back(index);
        } else {
            later_ = true;
        }
    }
    cards.Merge(
        now, [&](int index) { return CardViewModel::KeyOf(rows[index]); },
        [&](int index) { return MakeCard(rows[index], open, metrics); },
        [&](CardViewModel& card, int) { Keep(card, open, metrics); });
}

void OverviewViewModel::Keep(CardViewModel& card, const CardViewModel::Open& open,
                             const std::optional<store::EstateMetrics>& metrics) {
    card.SetOpen(open);
    CardLinesSource source = SourceOf(card, metrics);
    if (source == card.Source()) {
        card.SetWanted(std::nullopt);
        return;
    }
    if (!card.Wanted()) waiting_.push_back(&card);
    card.SetWanted(std::move(source));
}

bool OverviewViewModel::KeepAll(const QList<ServerRowViewModel*>& rows, const CardViewModel::Open& open,
                                const std::optional<store::EstateMetrics>& metrics) {
    if (rows != shownRows_) return false;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i]->Server().Group != shownGroups_[static_cast<std::size_t>(i)]) return false;
    // A row deleted and another made in its place in memory looks the same by
    // address: its card then has no row, and the whole Show sorts it out.
    for (int g = 0; g < groups_->Count(); ++g) {
        const CardGroupViewModel::CardList& cards = groups_->At(g)->CardRows();
        for (int c = 0; c < cards.Count(); ++c)
            if (cards.At(c)->Row() == nullptr) return false;
    }
    for (int g = 0; g < groups_->Count(); ++g) {
        CardGroupViewModel::CardList& cards = groups_->At(g)->CardRows();
        for (int c = 0; c < cards.Count(); ++c) Keep(*cards.At(c), open, metrics);
    }
    return true;
}

void OverviewViewModel::DrawWaiting() {
    drawPosted_ = false;
    std::size_t work = 0;
    for (; nextWaiting_ < waiting_.size() && work < kWorkPerTurn; ++nextWaiting_) {
        CardViewModel* card = waiting_[nextWaiting_].data();
        if (card == nullptr || !card->Wanted()) continue;
        CardLinesSource source = *card->Wanted();
        card->SetWanted(std::nullopt);
        // Live samples are read as they are now, which may be newer than at the Show.
        if (!source.stored) source = SourceOf(*card, std::nullopt);
        if (source == card->Source()) continue;
        work += kCardCost + source.samples;
        Draw(*card, std::move(source));
    }
    if (nextWaiting_ < waiting_.size()) {
        drawPosted_ = true;
        QMetaObject::invokeMethod(this, [this] { if (drawPosted_) DrawWaiting(); }, Qt::QueuedConnection);
        return;
    }
    waiting_.clear();
    nextWaiting_ = 0;
}

void OverviewViewModel::Show(const QList<ServerRowViewModel*>& rows, const std::optional<store::EstateMetrics>& metrics,
                             CardViewModel::Open open) {
    // The same servers in the same groups as last time (a refresh after a
    // check, the usual Show): the groups and cards stay as they are, and only
    // the cards whose servers have something new are queued to be redrawn.
    rest_.reset();
    if (KeepAll(rows, open, metrics)) {
        if (!drawPosted_) DrawWaiting();
        ShowNote(rows, metrics);
        return;
    }
    later_ = false;
    newCards_ = kNewCardsPerTurn;
    // One card per row: a row listed twice shows once, where first listed.
    QList<ServerRowViewModel*> distinct;
    distinct.reserve(rows.size());
    QSet<const ServerRowViewModel*> seen;
    seen.reserve(rows.size());
    std::vector<std::optional<QString>> names;
    names.reserve(static_cast<std::size_t>(rows.size()));
    bool anyGroup = false;
    for (ServerRowViewModel* row : rows) {
        if (seen.contains(row)) continue;
        seen.insert(row);
        distinct.append(row);
        names.push_back(row->Server().Group);
        anyGroup = anyGroup || row->Server().Group.has_value();
    }
    const auto titleOf = [anyGroup](const GroupPlan& plan) -> std::optional<QString> {
        if (!anyGroup) return std::nullopt;
        // The group's name as its first server spells it.
        return plan.name.isEmpty() ? QStringLiteral("Other servers") : plan.name;
    };
    groups_->Merge(
        GroupsOf(names), [](const GroupPlan& plan) { return format::InvariantUpper(plan.name); },
        [&](const GroupPlan& plan) {
            auto group = std::make_unique<CardGroupViewModel>(format::InvariantUpper(plan.name), titleOf(plan));
            ShowCards(*group, distinct, plan.rows, open, metrics);
            return group;
        },
        [&](CardGroupViewModel& group, const GroupPlan& plan) {
            group.SetTitle(titleOf(plan));
            ShowCards(group, distinct, plan.rows, open, metrics);
        });

    if (!drawPosted_) DrawWaiting();
    shownRows_.clear();
    shownGroups_.clear();
    if (later_) {
        // The same Show again next turn, for the cards that waited; a Show
        // asked for meanwhile takes its place.
        rest_ = std::make_unique<RestOfShow>();
        for (ServerRowViewModel* row : rows) rest_->rows.append(row);
        rest_->metrics = metrics;
        rest_->open = open;
        QMetaObject::invokeMethod(this, [this] { ShowRest(); }, Qt::QueuedConnection);
    } else {
        shownRows_ = rows;
        shownGroups_.reserve(static_cast<std::size_t>(rows.size()));
        for (const ServerRowViewModel* row : rows) shownGroups_.push_back(row->Server().Group);
    }
    ShowNote(distinct, metrics);
}

void OverviewViewModel::ShowRest() {
    if (!rest_) return;
    const std::unique_ptr<RestOfShow> rest = std::move(rest_);
    QList<ServerRowViewModel*> rows;
    rows.reserve(rest->rows.size());
    // A row deleted meanwhile is gone from the overview too.
    for (const QPointer<ServerRowViewModel>& row : rest->rows)
        if (row) rows.append(row.data());
    Show(rows, rest->metrics, rest->open);
}

void OverviewViewModel::ShowNote(const QList<ServerRowViewModel*>& rows,
                                 const std::optional<store::EstateMetrics>& metrics) {
    const bool live = std::any_of(rows.begin(), rows.end(), [](const ServerRowViewModel* row) {
        return row->Samples().size() >= 2;
    });
    if (metrics) {
        note_ = QStringLiteral("Waits, CPU and disk I/O over the last hour, from the history store.");
    } else if (live) {
        note_ = QStringLiteral("Waits, CPU and disk I/O from the checks run here. Set a history store to keep them.");
    } else {
        note_ = QStringLiteral("Check all to see each server's waits, CPU and disk I/O. Set a history store to keep them.");
    }
    emit noteChanged();
}

void OverviewViewModel::ShowAlerts(const std::optional<std::vector<store::AlertState>>& alerts, DateTime now,
                                   LatestAlertViewModel::Open open) {
    std::vector<std::unique_ptr<LatestAlertViewModel>> rows;
    if (alerts) {
        for (const store::AlertState& alert : *alerts) rows.push_back(std::make_unique<LatestAlertViewModel>(alert, now, open));
    }
    latestAlerts_->Clear();
    latestAlerts_->Insert(0, std::move(rows));
    hasAlerts_ = alerts.has_value();
    emit hasAlertsChanged();
    emit noAlertsChanged();
}

void OverviewViewModel::TellAges(DateTime now) {
    for (int i = 0; i < latestAlerts_->Count(); ++i) latestAlerts_->At(i)->TellAges(now);
}

} // namespace quillmar::views

#include "moc_overview_view_model.cpp"
