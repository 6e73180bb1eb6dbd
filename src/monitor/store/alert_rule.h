#pragma once

#include <QStringView>

#include <array>
#include <cstdint>
#include <span>

namespace quillmar::store {

// The rule under which the collector raised an alert, kept by number in the
// history store's alert rows. A number read from the store that no member has
// stays that number.
enum class AlertRule : std::int32_t {
    Unreachable = 0,
    Restarted = 1,
    Cpu = 2,
    Memory = 3,
    Waits = 4,
    Blocking = 5,
    Deadlocks = 6,
    LongQueries = 7,
    Disk = 8,
    LogSpace = 9,
    Backups = 10,
    FailedJobs = 11,
    AgentStopped = 12,
    AvailabilityGroups = 13,
    CheckFailed = 14,
    HistoryStore = 15,
    JobFailed = 16,
    JobSkipped = 17,
    Down = 18,
    Slow = 19,
    CertificateExpiring = 20,
    DomainExpiring = 21,
    HostCpu = 22,
    HostMemory = 23,
    HostDisk = 24,
    ServiceStopped = 25,
    ProcessMissing = 26,
    EventLogError = 27,
    Blacklisted = 28,
    MailRecords = 29,
    Interfaces = 30,
    DeviceValue = 31,
    AzureResource = 32,
    AwsResource = 33,
};

inline constexpr std::array<QStringView, 34> kAlertRuleNames{
    u"Unreachable",     u"Restarted",          u"Cpu",           u"Memory",         u"Waits",
    u"Blocking",        u"Deadlocks",          u"LongQueries",   u"Disk",           u"LogSpace",
    u"Backups",         u"FailedJobs",         u"AgentStopped",  u"AvailabilityGroups", u"CheckFailed",
    u"HistoryStore",    u"JobFailed",          u"JobSkipped",    u"Down",           u"Slow",
    u"CertificateExpiring", u"DomainExpiring", u"HostCpu",       u"HostMemory",     u"HostDisk",
    u"ServiceStopped",  u"ProcessMissing",     u"EventLogError", u"Blacklisted",    u"MailRecords",
    u"Interfaces",      u"DeviceValue",        u"AzureResource", u"AwsResource"};

constexpr std::span<const QStringView> EnumNames(AlertRule) {
    return kAlertRuleNames;
}

} // namespace quillmar::store
