#include "views/common/list_rows.h"

#include "base/format.h"
#include "monitor/alerts/alert_rules.h"
#include "monitor/health/health_metrics.h"
#include "monitor/health/health_rules.h"
#include "monitor/project/project_file.h"
#include "views/common/monitor_words.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quillmar::views {

using health::HealthState;

// ---- ProjectItemViewModel

ProjectItemViewModel::ProjectItemViewModel(QString path, QObject* parent)
    : ViewModelBase(parent), path_(std::move(path)) {}

void ProjectItemViewModel::SetProject(std::optional<project::MonitorProject> project) {
    if (project_ == project) return;
    project_ = std::move(project);
    emit projectChanged();
    emit nameChanged();
    emit descriptionChanged();
}

void ProjectItemViewModel::SetError(std::optional<QString> error) {
    // Texts compare ordinally; a null text counts as none.
    if (error_ == error) return;
    error_ = std::move(error);
    emit errorChanged();
    emit descriptionChanged();
    emit hasErrorChanged();
}

QString ProjectItemViewModel::Name() const {
    if (project_ && !project_->Name.isNull()) return project_->Name;
    return project::MonitorProject::DefaultName(path_);
}

QString ProjectItemViewModel::Description() const {
    if (error_) return *error_;
    if (!project_) return project::FileNameOf(path_);
    return health::HealthRules::Plural(static_cast<int>(project_->Servers.size()), u"server") +
           (project_->Store ? QStringLiteral(", with history") : QString());
}

// ---- MetricValues

namespace {

// The name lists in use, so that sets with the same names share one list.
// A handful at most: the metrics a check gives differ only by what a server
// can tell.
std::shared_ptr<const std::vector<QString>> SharedNames(std::vector<QString> names) {
    static std::mutex lock;
    static std::vector<std::weak_ptr<const std::vector<QString>>> known;
    const std::lock_guard<std::mutex> guard(lock);
    std::erase_if(known, [](const auto& list) { return list.expired(); });
    for (const auto& list : known)
        if (auto shared = list.lock(); *shared == names) return shared;
    auto made = std::make_shared<const std::vector<QString>>(std::move(names));
    known.push_back(made);
    return made;
}

} // namespace

MetricValues MetricValues::Of(const SharedList<health::HealthMetric>& metrics) {
    std::vector<std::pair<QString, double>> entries;
    entries.reserve(metrics.size());
    for (const health::HealthMetric& metric : metrics) entries.emplace_back(metric.Name, static_cast<double>(metric.Value));
    // Stable, so that of two entries with one name the later stays last.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QString> names;
    MetricValues made;
    names.reserve(entries.size());
    made.values_.reserve(entries.size());
    for (auto& [name, value] : entries) {
        if (!names.empty() && names.back() == name) {
            made.values_.back() = value;
            continue;
        }
        names.push_back(std::move(name));
        made.values_.push_back(value);
    }
    made.names_ = SharedNames(std::move(names));
    return made;
}

const double* MetricValues::Find(const QString& name) const {
    if (!names_) return nullptr;
    const auto at = std::lower_bound(names_->begin(), names_->end(), name);
    return at != names_->end() && *at == name ? &values_[static_cast<std::size_t>(at - names_->begin())] : nullptr;
}

double MetricValues::at(const QString& name) const {
    const double* found = Find(name);
    if (found == nullptr) throw std::out_of_range("no such metric");
    return *found;
}

bool MetricValues::operator==(const MetricValues& other) const {
    if (values_ != other.values_) return false;
    if (names_ == other.names_) return true;
    return values_.empty() || (names_ && other.names_ && *names_ == *other.names_);
}

// ---- ServerRowViewModel

ServerRowViewModel::ServerRowViewModel(project::WatchedServer server, QObject* parent)
    : StateItemViewModel(parent), server_(std::move(server)) {}

QString ServerRowViewModel::Key() const { return format::InvariantLower(server_.Name.trimmed()); }

QString ServerRowViewModel::Where() const { return MonitorWords::Where(server_); }

void ServerRowViewModel::SetLine(QString line) { SetField(line_, std::move(line), &ServerRowViewModel::lineChanged); }

void ServerRowViewModel::SetWhen(std::optional<QString> when) {
    SetField(when_, std::move(when), &ServerRowViewModel::whenChanged);
}

void ServerRowViewModel::SetNeedsPassword(bool needsPassword) {
    SetField(needsPassword_, needsPassword, &ServerRowViewModel::needsPasswordChanged);
}

QString ServerRowViewModel::LineOf(const health::HealthReport& report) {
    if (report.Error && !report.Error->trimmed().isEmpty()) return *report.Error;
    std::vector<health::IHealthCheck> bad;
    for (const health::IHealthCheck& check : report.Checks()) {
        if (check.State == HealthState::Warning || check.State == HealthState::Critical ||
            check.State == HealthState::Failed)
            bad.push_back(check);
    }
    if (bad.empty()) return QStringLiteral("All fine");
    std::stable_sort(bad.begin(), bad.end(), [](const health::IHealthCheck& a, const health::IHealthCheck& b) {
        return health::HealthRules::Severity(a.State) > health::HealthRules::Severity(b.State);
    });
    QString line = MonitorWords::Area(bad.front().Area) + QStringLiteral(": ") + bad.front().Summary;
    if (bad.size() > 1) line += QStringLiteral(" (and ") + QString::number(bad.size() - 1) + QStringLiteral(" more)");
    return line;
}

void ServerRowViewModel::Show(const health::HealthReport& report, DateTime now) {
    report_ = report;
    samples_.push_back({MetricValues::Of(health::HealthMetrics::From(report)), report.CheckedUtc});
    if (samples_.size() > static_cast<std::size_t>(kMaxSamples))
        samples_.erase(samples_.begin(), samples_.end() - kMaxSamples);
    SetState(report.Overall());
    SetLine(LineOf(report));
    whenUtc_ = report.CheckedUtc;
    whenStored_ = false;
    TellAges(now);
    SetNeedsPassword(false);
}

void ServerRowViewModel::ShowStored(const store::StoredServer& stored, const std::optional<store::AlertState>& alert,
                                    DateTime now) {
    if (!stored.LastCheckedUtc) return;
    // A live check at least as new wins.
    if (report_ && report_->CheckedUtc.Ticks() >= stored.LastCheckedUtc->Ticks()) return;
    SetState(stored.LastState);
    if (alert && !alert->Message.isNull()) {
        SetLine(alert->Message);
    } else {
        QString word = MonitorWords::State(stored.LastState);
        if (!word.isEmpty()) word = format::InvariantUpper(word.left(1)) + word.mid(1);
        SetLine(word + QStringLiteral(", as the collector saw it"));
    }
    whenUtc_ = *stored.LastCheckedUtc;
    whenStored_ = true;
    TellAges(now);
}

void ServerRowViewModel::TellAges(DateTime now) {
    if (!whenUtc_) return;
    SetWhen((whenStored_ ? QStringLiteral("Seen by the collector ") : QStringLiteral("Checked ")) +
            MonitorWords::Ago(*whenUtc_, now));
}

void ServerRowViewModel::ShowNeedsPassword() {
    SetNeedsPassword(true);
    SetLine(QStringLiteral("Needs the password for ") + server_.Target.UserName.value_or(QString()) +
            QStringLiteral(": check it to type it"));
}

// ---- AlertRowViewModel

AlertRowViewModel::AlertRowViewModel(store::AlertState alert, DateTime now, QObject* parent)
    : StateItemViewModel(parent), alert_(std::move(alert)) {
    title_ = alert_.ServerName + QStringLiteral(": ") + alerts::AlertRules::TitleOf(alert_.Rule);
    TellAges(now);
    SetState(alert_.State);
}

void AlertRowViewModel::TellAges(DateTime now) { SetField(when_, FiredText(alert_, now), &AlertRowViewModel::whenChanged); }

QString AlertRowViewModel::FiredText(const store::AlertState& alert, DateTime now) {
    return QStringLiteral("Fired ") + MonitorWords::Ago(alert.FiredUtc, now) + QStringLiteral(", changed ") +
           MonitorWords::Ago(alert.UpdatedUtc, now);
}

QString AlertRowViewModel::Key() const { return alert_.Key.toString(QUuid::WithoutBraces); }

// ---- ChannelRowViewModel

ChannelRowViewModel::ChannelRowViewModel(alerts::AlertChannel channel, QObject* parent)
    : ViewModelBase(parent), channel_(std::move(channel)) {}

QString ChannelRowViewModel::Key() const { return format::InvariantLower(channel_.Name.trimmed()); }

QString ChannelRowViewModel::Kind() const {
    switch (channel_.Kind) {
    case alerts::AlertChannelKind::Email: {
        QStringList to;
        if (channel_.To) {
            for (const QString& address : *channel_.To) to.append(address);
        }
        return QStringLiteral("Email to ") + to.join(QStringLiteral(", "));
    }
    case alerts::AlertChannelKind::Teams: return QStringLiteral("Teams");
    case alerts::AlertChannelKind::Slack: break;
    }
    return QStringLiteral("Slack");
}

void ChannelRowViewModel::SetSecretSaved(bool saved) {
    if (secretSaved_ == saved) return;
    secretSaved_ = saved;
    emit secretSavedChanged();
    emit descriptionChanged();
}

QString ChannelRowViewModel::Description() const {
    if (!channel_.NeedsSecret()) return Kind() + QStringLiteral(", needs no secret");
    return Kind() + QStringLiteral(", ") +
           (secretSaved_ ? QStringLiteral("secret saved") : QStringLiteral("secret not saved"));
}

} // namespace quillmar::views

#include "moc_list_rows.cpp"
