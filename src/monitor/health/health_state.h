#pragma once

#include "base/record.h"
#include "base/enum_names.h"

#include <QString>

#include <array>
#include <cstdint>
#include <span>

namespace quillmar::health {

// The state of one result. The numbers are not an order of severity:
// HealthRules::Severity ranks them (NotAvailable < Ok < Warning < Failed <
// Critical). Where a state is optional, an absent one means "not checked yet".
enum class HealthState : std::int32_t {
    Ok = 0,
    Warning = 1,
    Critical = 2,
    NotAvailable = 3,
    Failed = 4,
};

// The eleven areas of a check, in the order a check runs them.
enum class HealthArea : std::int32_t {
    Cpu = 0,
    Memory = 1,
    Waits = 2,
    Blocking = 3,
    Deadlocks = 4,
    LongQueries = 5,
    Disk = 6,
    LogSpace = 7,
    Backups = 8,
    FailedJobs = 9,
    AvailabilityGroups = 10,
};

// The kind of SQL Server behind a target (HealthRules::KindOf).
enum class ServerKind : std::int32_t {
    SqlServer = 0,
    AzureSqlDatabase = 1,
    AzureSqlManagedInstance = 2,
    AmazonRds = 3,
};

inline constexpr std::array<QStringView, 5> kHealthStateNames{u"Ok", u"Warning", u"Critical", u"NotAvailable",
                                                              u"Failed"};
inline constexpr std::array<QStringView, 11> kHealthAreaNames{
    u"Cpu",  u"Memory",   u"Waits",   u"Blocking",   u"Deadlocks",         u"LongQueries",
    u"Disk", u"LogSpace", u"Backups", u"FailedJobs", u"AvailabilityGroups"};
inline constexpr std::array<QStringView, 4> kServerKindNames{u"SqlServer", u"AzureSqlDatabase",
                                                             u"AzureSqlManagedInstance", u"AmazonRds"};

constexpr std::span<const QStringView> EnumNames(HealthState) {
    return kHealthStateNames;
}
constexpr std::span<const QStringView> EnumNames(HealthArea) {
    return kHealthAreaNames;
}
constexpr std::span<const QStringView> EnumNames(ServerKind) {
    return kServerKindNames;
}

// What every per-area result offers: its state, its summary and its area.
// Each area record converts to it, so code that deals with any area (the
// report's Checks, the metrics, the views) takes this one type.
struct IHealthCheck {
    HealthState State = HealthState::Ok;
    QString Summary{};
    HealthArea Area = HealthArea::Cpu;

    bool operator==(const IHealthCheck&) const = default;
    static constexpr QStringView TypeName = u"IHealthCheck";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"State", &IHealthCheck::State),
            Member(u"Summary", &IHealthCheck::Summary),
            Member(u"Area", &IHealthCheck::Area)};
    }
    QString ToString() const { return TextOf(*this); }
};

} // namespace quillmar::health
