#pragma once

#include "base/datetime.h"
#include "base/record.h"
#include "base/shared_list.h"
#include "monitor/health/health_state.h"
#include "monitor/inventory/inventory_records.h"
#include "sql/sql_target.h"

#include <QString>
#include <QStringView>

#include <map>
#include <optional>
#include <tuple>

// The records the history store's reads give.
namespace quillmar::store {

// A server the collector has recorded.
struct StoredServer {
    int ServerId = 0;
    QString Server{};
    QString Database{};
    // The display name; none when the collector stored none.
    std::optional<QString> Name{};
    std::optional<health::ServerKind> Kind{};
    std::optional<QString> Version{};
    DateTime FirstSeenUtc{};
    std::optional<DateTime> LastCheckedUtc{};
    std::optional<health::HealthState> LastState{};

    // A new target of the stored names with Windows sign-in, made on each
    // call; it serves to form the server key and opens nothing. It takes no
    // part in equality.
    sql::SqlTarget Target() const;

    bool operator==(const StoredServer&) const = default;
    static constexpr QStringView TypeName = u"StoredServer";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"ServerId", &StoredServer::ServerId),
            Member(u"Server", &StoredServer::Server),
            Member(u"Database", &StoredServer::Database),
            Member(u"Name", &StoredServer::Name),
            Member(u"Kind", &StoredServer::Kind),
            Member(u"Version", &StoredServer::Version),
            Member(u"FirstSeenUtc", &StoredServer::FirstSeenUtc),
            Member(u"LastCheckedUtc", &StoredServer::LastCheckedUtc),
            Member(u"LastState", &StoredServer::LastState)};
    }
    static constexpr auto Shown() { return std::tuple{Computed(u"Target", &StoredServer::Target)}; }
    QString ToString() const { return TextOf(*this); }
};

// The state and summary of one area of a stored check.
struct AreaSummary {
    health::HealthArea Area = health::HealthArea::Cpu;
    // NotAvailable when the store holds none.
    health::HealthState State = health::HealthState::NotAvailable;
    QString Summary{};

    bool operator==(const AreaSummary&) const = default;
    static constexpr QStringView TypeName = u"AreaSummary";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Area", &AreaSummary::Area),
            Member(u"State", &AreaSummary::State),
            Member(u"Summary", &AreaSummary::Summary)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One stored check with its areas in area order.
struct CheckSummary {
    qint64 CheckId = 0;
    DateTime CheckedUtc{};
    health::HealthState Overall = health::HealthState::Ok;
    SharedList<AreaSummary> Areas{};
    std::optional<QString> Error{};

    bool operator==(const CheckSummary&) const = default;
    static constexpr QStringView TypeName = u"CheckSummary";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"CheckId", &CheckSummary::CheckId),
            Member(u"CheckedUtc", &CheckSummary::CheckedUtc),
            Member(u"Overall", &CheckSummary::Overall),
            Member(u"Areas", &CheckSummary::Areas),
            Member(u"Error", &CheckSummary::Error)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One stored value of a metric at the time of its check. Times compare by
// their ticks whatever their kind; a NaN value equals NaN.
struct MetricPoint {
    DateTime TimeUtc{};
    double Value = 0;

    bool operator==(const MetricPoint& other) const;
    static constexpr QStringView TypeName = u"MetricPoint";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"TimeUtc", &MetricPoint::TimeUtc),
            Member(u"Value", &MetricPoint::Value)};
    }
    QString ToString() const { return TextOf(*this); }
};

using MetricSeries = SharedList<MetricPoint>;
// Series by metric name, names compared ordinally.
using MetricMap = std::map<QString, MetricSeries>;
// Metric maps by server key, keys compared ordinally.
using EstateMetrics = std::map<QString, MetricMap>;

// The latest inventory of one server.
struct StoredInventory {
    QString Name{};
    DateTime ReadUtc{};
    int Findings = 0;
    inventory::ServerInventory Inventory{};

    bool operator==(const StoredInventory&) const = default;
    static constexpr QStringView TypeName = u"StoredInventory";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Name", &StoredInventory::Name),
            Member(u"ReadUtc", &StoredInventory::ReadUtc),
            Member(u"Findings", &StoredInventory::Findings),
            Member(u"Inventory", &StoredInventory::Inventory)};
    }
    QString ToString() const { return TextOf(*this); }
};

} // namespace quillmar::store
