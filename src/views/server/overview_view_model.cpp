#include "views/server/overview_view_model.h"

#include "base/format.h"
#include "monitor/alerts/alert_rules.h"
#include "monitor/health/health_metrics.h"
#include "monitor/store/monitor_store.h"
#include "views/common/monitor_words.h"
#include "views/server/culture_numbers.h"

#include <QCollator>
#include <QHash>

#include <algorithm>

namespace quillmar::views {

CardLineViewModel::CardLineViewModel(QString title, QString value, desktop::ChartPoints points, QObject* parent)
    : QObject(parent), title_(std::move(title)), value_(std::move(value)), points_(std::move(points)) {}

CardViewModel::CardViewModel(ServerRowViewModel* row, Open open, std::vector<std::unique_ptr<CardLineViewModel>> lines,
                             QObject* parent)
    : QObject(parent),
      row_(row),
      open_(std::move(open)),
      lines_(new desktop::KeyedListModel<CardLineViewModel, desktop::RowIdentity>(this)) {
    lines_->Insert(0, std::move(lines));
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

CardGroupViewModel::CardGroupViewModel(std::optional<QString> title, std::vector<std::unique_ptr<CardViewModel>> cards,
                                       QObject* parent)
    : QObject(parent),
      title_(std::move(title)),
      cards_(new desktop::KeyedListModel<CardViewModel, desktop::RowIdentity>(this)) {
    cards_->Insert(0, std::move(cards));
}

LatestAlertViewModel::LatestAlertViewModel(store::AlertState alert, DateTime now, Open open, QObject* parent)
    : StateItemViewModel(parent), alert_(std::move(alert)), open_(std::move(open)) {
    title_ = alert_.ServerName + QStringLiteral(": ") + alerts::AlertRules::TitleOf(alert_.Rule);
    if (alert_.ResolvedUtc) {
        when_ = QStringLiteral("Fine again ") + MonitorWords::Ago(*alert_.ResolvedUtc, now) + QStringLiteral(", after ") +
                MonitorWords::State(alert_.WorstState);
        SetState(health::HealthState::Ok);
    } else {
        when_ = QStringLiteral("Fired ") + MonitorWords::Ago(alert_.FiredUtc, now) + QStringLiteral(", changed ") +
                MonitorWords::Ago(alert_.UpdatedUtc, now);
        SetState(alert_.State);
    }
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
      groups_(new desktop::KeyedListModel<CardGroupViewModel, desktop::RowIdentity>(this)),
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

std::vector<std::unique_ptr<CardLineViewModel>> OverviewViewModel::LinesOf(
    const ServerRowViewModel& row, const std::optional<store::EstateMetrics>& metrics) const {
    const store::MetricMap* server = nullptr;
    if (metrics) {
        const auto found = metrics->find(store::MonitorStore::KeyOf(row.Server().Target));
        if (found != metrics->end()) server = &found->second;
    }
    std::vector<std::unique_ptr<CardLineViewModel>> lines;
    for (const CardLine& line : CardLines()) {
        std::vector<store::MetricPoint> points;
        if (metrics) {
            // What the store holds, even when it knows nothing of the server and the row has live samples.
            if (server != nullptr) {
                const auto found = server->find(line.metric.toString());
                if (found != server->end()) points.assign(found->second.begin(), found->second.end());
            }
        } else {
            for (const ServerSample& sample : row.Samples()) {
                const auto found = sample.Values.find(line.metric.toString());
                if (found != sample.Values.end()) points.push_back(store::MetricPoint{sample.CheckedUtc, found->second});
            }
        }
        const QString value = points.empty() ? QStringLiteral("-") : Write(points.back().Value, line.unit);
        lines.push_back(std::make_unique<CardLineViewModel>(line.title.toString(), value,
                                                            desktop::Sparkline::Of(points, line.unit == u"%")));
    }
    return lines;
}

void OverviewViewModel::Show(const QList<ServerRowViewModel*>& rows, const std::optional<store::EstateMetrics>& metrics,
                             CardViewModel::Open open) {
    std::vector<std::optional<QString>> names;
    names.reserve(static_cast<std::size_t>(rows.size()));
    bool anyGroup = false;
    for (const ServerRowViewModel* row : rows) {
        names.push_back(row->Server().Group);
        anyGroup = anyGroup || row->Server().Group.has_value();
    }
    std::vector<std::unique_ptr<CardGroupViewModel>> groups;
    for (const GroupPlan& plan : GroupsOf(names)) {
        std::vector<std::unique_ptr<CardViewModel>> cards;
        for (const int index : plan.rows) {
            ServerRowViewModel* row = rows[index];
            cards.push_back(std::make_unique<CardViewModel>(row, open, LinesOf(*row, metrics)));
        }
        std::optional<QString> title;
        if (anyGroup) {
            // The group's name as its first server spells it.
            title = plan.name.isEmpty() ? QStringLiteral("Other servers") : plan.name;
        }
        groups.push_back(std::make_unique<CardGroupViewModel>(std::move(title), std::move(cards)));
    }
    groups_->Clear();
    groups_->Insert(0, std::move(groups));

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

} // namespace quillmar::views
