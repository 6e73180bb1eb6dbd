#include "monitor/alerts/alert_rules.h"

#include "base/format.h"

#include <array>

namespace quillmar::alerts {

namespace {

using health::HealthArea;
using R = AlertRule;
constexpr auto W = AlertLevel::Warning;
constexpr auto None = std::nullopt;

const std::array<AlertRuleEntry, 34> kTable{{
    {u"unreachable", u"Server down", R::Unreachable, None, W},
    {u"restarted", u"Restarted", R::Restarted, None, W},
    {u"cpu", u"CPU", R::Cpu, HealthArea::Cpu, W},
    {u"memory", u"Memory", R::Memory, HealthArea::Memory, W},
    {u"waits", u"Waits", R::Waits, HealthArea::Waits, AlertLevel::Off},
    {u"blocking", u"Blocking", R::Blocking, HealthArea::Blocking, W},
    {u"deadlocks", u"Deadlocks", R::Deadlocks, HealthArea::Deadlocks, W},
    {u"longQueries", u"Long queries", R::LongQueries, HealthArea::LongQueries, W},
    {u"disk", u"Disk space", R::Disk, HealthArea::Disk, W},
    {u"logSpace", u"Log space", R::LogSpace, HealthArea::LogSpace, W},
    {u"backups", u"Backups", R::Backups, HealthArea::Backups, W},
    // The failed-jobs rule covers more than the area of that name does.
    {u"failedJobs", u"Failed jobs", R::FailedJobs, None, W},
    {u"agentStopped", u"SQL Server Agent", R::AgentStopped, None, W},
    {u"availabilityGroups", u"Availability groups", R::AvailabilityGroups, HealthArea::AvailabilityGroups, W},
    {u"checkFailed", u"Checks that failed", R::CheckFailed, None, AlertLevel::Off},
    {u"historyStore", u"History store", R::HistoryStore, None, W},
    {u"jobFailed", u"Job failed", R::JobFailed, None, W},
    {u"jobSkipped", u"Job skipped", R::JobSkipped, None, W},
    {u"down", u"Down", R::Down, None, W},
    {u"slow", u"Slow", R::Slow, None, W},
    {u"certificateExpiring", u"Certificate expiring", R::CertificateExpiring, None, W},
    {u"domainExpiring", u"Domain expiring", R::DomainExpiring, None, W},
    {u"hostCpu", u"Host CPU", R::HostCpu, None, W},
    {u"hostMemory", u"Host memory", R::HostMemory, None, W},
    {u"hostDisk", u"Host disk", R::HostDisk, None, W},
    {u"serviceStopped", u"Service stopped", R::ServiceStopped, None, W},
    {u"processMissing", u"Process missing", R::ProcessMissing, None, W},
    {u"eventLogError", u"Event log error", R::EventLogError, None, W},
    {u"blacklisted", u"Blacklisted", R::Blacklisted, None, W},
    {u"mailRecords", u"Mail records", R::MailRecords, None, W},
    {u"interfaces", u"Interfaces", R::Interfaces, None, W},
    {u"deviceValue", u"Device value", R::DeviceValue, None, W},
    {u"azureResource", u"Azure resource", R::AzureResource, None, W},
    {u"awsResource", u"AWS resource", R::AwsResource, None, W},
}};

const AlertRuleEntry* EntryOf(AlertRule rule) {
    const auto number = static_cast<qint64>(rule);
    if (number < 0 || number >= static_cast<qint64>(kTable.size())) return nullptr;
    return &kTable[static_cast<std::size_t>(number)];
}

} // namespace

std::span<const AlertRuleEntry> AlertRules::Table() { return kTable; }

const std::vector<AlertRule>& AlertRules::All() {
    static const std::vector<AlertRule> all = [] {
        std::vector<AlertRule> rules;
        for (const auto& entry : kTable) rules.push_back(entry.Rule);
        return rules;
    }();
    return all;
}

QString AlertRules::NameOf(AlertRule rule) {
    const auto* entry = EntryOf(rule);
    return entry ? entry->FileName.toString() : QString::number(static_cast<qint64>(rule));
}

QString AlertRules::TitleOf(AlertRule rule) {
    const auto* entry = EntryOf(rule);
    return entry ? entry->Title.toString() : QString::number(static_cast<qint64>(rule));
}

std::optional<health::HealthArea> AlertRules::AreaOf(AlertRule rule) {
    const auto* entry = EntryOf(rule);
    return entry ? entry->Area : std::nullopt;
}

AlertLevel AlertRules::DefaultLevelOf(AlertRule rule) {
    const auto* entry = EntryOf(rule);
    return entry ? entry->DefaultLevel : AlertLevel::Off;
}

std::optional<AlertRule> AlertRules::Parse(QStringView text) {
    const QStringView trimmed = text.trimmed();
    for (const auto& entry : kTable) {
        if (format::EqualsIgnoreCase(trimmed, entry.FileName)) return entry.Rule;
    }
    return std::nullopt;
}

} // namespace quillmar::alerts
