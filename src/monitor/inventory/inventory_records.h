#pragma once

#include "base/datetime.h"
#include "base/record.h"
#include "base/shared_list.h"
#include "monitor/health/health_state.h"
#include "sql/sql_target.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <tuple>

// What an inventory holds: the server, its settings, databases, role members
// and findings. Texts read from SQL Server are never absent (a database NULL
// is the empty text). Calendar dates are DateTime values at midnight; their
// text form is "MM/dd/yyyy".
namespace quillmar::inventory {

// What the server is.
struct InventoryServer {
    QString Name{};
    // The build as four numbers separated by dots.
    QString Version{};
    QString Level{};
    // The cumulative update the build belongs to; empty when the server gives none.
    QString Update{};
    QString UpdateReference{};
    QString Edition{};
    health::ServerKind Kind = health::ServerKind::SqlServer;
    QString Collation{};
    bool Clustered = false;
    bool AlwaysOn = false;
    // Logical processors; none when they could not be read.
    std::optional<int> Cpus{};
    // Physical memory in megabytes; none when it could not be read.
    std::optional<qint64> MemoryMb{};
    // From InventoryRules::Release.
    QString Release{};
    // The last day of the release's extended support; none when not known.
    std::optional<DateTime> SupportEnds{};

    bool operator==(const InventoryServer&) const = default;
    static constexpr QStringView TypeName = u"InventoryServer";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Name", &InventoryServer::Name),
            Member(u"Version", &InventoryServer::Version),
            Member(u"Level", &InventoryServer::Level),
            Member(u"Update", &InventoryServer::Update),
            Member(u"UpdateReference", &InventoryServer::UpdateReference),
            Member(u"Edition", &InventoryServer::Edition),
            Member(u"Kind", &InventoryServer::Kind),
            Member(u"Collation", &InventoryServer::Collation),
            Member(u"Clustered", &InventoryServer::Clustered),
            Member(u"AlwaysOn", &InventoryServer::AlwaysOn),
            Member(u"Cpus", &InventoryServer::Cpus),
            Member(u"MemoryMb", &InventoryServer::MemoryMb),
            Member(u"Release", &InventoryServer::Release),
            Member(u"SupportEnds", &InventoryServer::SupportEnds, &OptionalDayText)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One server configuration setting: its name as sys.configurations gives it
// and its value in use (0 when the server gives none).
struct InventorySetting {
    QString Name{};
    qint64 Value = 0;

    bool operator==(const InventorySetting&) const = default;
    static constexpr QStringView TypeName = u"InventorySetting";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Name", &InventorySetting::Name), Member(u"Value", &InventorySetting::Value)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One database.
struct InventoryDatabase {
    QString Name{};
    QString State{};
    QString RecoveryModel{};
    int CompatibilityLevel = 0;
    QString Collation{};
    // Sizes of the data and the log files in whole megabytes, rounded down.
    qint64 DataMb = 0;
    qint64 LogMb = 0;
    // The owner's login name; empty when it cannot be resolved, and always on
    // Azure SQL Database.
    QString Owner{};
    std::optional<DateTime> CreatedUtc{};
    bool ReadOnly = false;
    bool AutoClose = false;
    bool AutoShrink = false;
    QString PageVerify{};
    bool Trustworthy = false;

    bool operator==(const InventoryDatabase&) const = default;
    static constexpr QStringView TypeName = u"InventoryDatabase";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Name", &InventoryDatabase::Name),
            Member(u"State", &InventoryDatabase::State),
            Member(u"RecoveryModel", &InventoryDatabase::RecoveryModel),
            Member(u"CompatibilityLevel", &InventoryDatabase::CompatibilityLevel),
            Member(u"Collation", &InventoryDatabase::Collation),
            Member(u"DataMb", &InventoryDatabase::DataMb),
            Member(u"LogMb", &InventoryDatabase::LogMb),
            Member(u"Owner", &InventoryDatabase::Owner),
            Member(u"CreatedUtc", &InventoryDatabase::CreatedUtc),
            Member(u"ReadOnly", &InventoryDatabase::ReadOnly),
            Member(u"AutoClose", &InventoryDatabase::AutoClose),
            Member(u"AutoShrink", &InventoryDatabase::AutoShrink),
            Member(u"PageVerify", &InventoryDatabase::PageVerify),
            Member(u"Trustworthy", &InventoryDatabase::Trustworthy)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One member of sysadmin, securityadmin or serveradmin.
struct InventoryLogin {
    QString Role{};
    QString Login{};
    // The member's type_desc.
    QString Kind{};
    bool Disabled = false;

    bool operator==(const InventoryLogin&) const = default;
    static constexpr QStringView TypeName = u"InventoryLogin";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Role", &InventoryLogin::Role),
            Member(u"Login", &InventoryLogin::Login),
            Member(u"Kind", &InventoryLogin::Kind),
            Member(u"Disabled", &InventoryLogin::Disabled)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One finding of the inventory rules: Warning or Critical, what it is about
// (a setting, a database, a login, a release) and one or two sentences.
struct InventoryFinding {
    health::HealthState State = health::HealthState::Warning;
    QString Subject{};
    QString Message{};

    bool operator==(const InventoryFinding&) const = default;
    static constexpr QStringView TypeName = u"InventoryFinding";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"State", &InventoryFinding::State),
            Member(u"Subject", &InventoryFinding::Subject),
            Member(u"Message", &InventoryFinding::Message)};
    }
    QString ToString() const { return TextOf(*this); }
};

// The whole inventory of one server.
struct ServerInventory {
    sql::SqlTarget Target{};
    // When the read finished.
    DateTime ReadUtc{};
    InventoryServer Server{};
    // By name.
    SharedList<InventorySetting> Settings{};
    // In the order of the databases statement (by name).
    SharedList<InventoryDatabase> Databases{};
    // By role name, then member name.
    SharedList<InventoryLogin> Logins{};
    // Enabled SQL logins other than sa whose password policy is off, by name.
    SharedList<QString> UnpolicedLogins{};
    // Most severe first.
    SharedList<InventoryFinding> Findings{};
    // None when the databases were read; why they are missing otherwise.
    std::optional<QString> DatabasesNote{};
    // None when the settings, role members and SQL logins were all read;
    // else the sentence of InventoryRules::PartsNote, so that what is missing
    // is not taken for nothing to find.
    std::optional<QString> PartsNote{};

    bool operator==(const ServerInventory&) const = default;
    static constexpr QStringView TypeName = u"ServerInventory";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Target", &ServerInventory::Target),
            Member(u"ReadUtc", &ServerInventory::ReadUtc),
            Member(u"Server", &ServerInventory::Server),
            Member(u"Settings", &ServerInventory::Settings),
            Member(u"Databases", &ServerInventory::Databases),
            Member(u"Logins", &ServerInventory::Logins),
            Member(u"UnpolicedLogins", &ServerInventory::UnpolicedLogins),
            Member(u"Findings", &ServerInventory::Findings),
            Member(u"DatabasesNote", &ServerInventory::DatabasesNote),
            Member(u"PartsNote", &ServerInventory::PartsNote)};
    }
    QString ToString() const { return TextOf(*this); }
};

} // namespace quillmar::inventory
