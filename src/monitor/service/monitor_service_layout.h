#pragma once

#include "base/record.h"
#include "base/enum_names.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <tuple>
#include <span>

// Where the collector service lives on each platform: its folders, program,
// definition file and account. The collector runs outside this program; the
// layout tells the status reader which service to ask for.
namespace quillmar::service {

enum class ServicePlatform : std::int32_t {
    Windows = 0,
    Linux = 1,
    Mac = 2,
};

inline constexpr std::array<QStringView, 3> kServicePlatformNames{u"Windows", u"Linux", u"Mac"};
constexpr std::span<const QStringView> EnumNames(ServicePlatform) {
    return kServicePlatformNames;
}

// The platform this program runs on.
ServicePlatform ThisPlatform();

// A service's command line. Nothing here fills or reads it; the layout only
// carries it.
struct ServiceCommand {
    QString File{};
    QStringList Arguments{};

    bool operator==(const ServiceCommand&) const = default;
    static constexpr QStringView TypeName = u"ServiceCommand";
    static constexpr auto Fields() {
        return std::tuple{Member(u"File", &ServiceCommand::File),
                          Member(u"Arguments", &ServiceCommand::Arguments,
                                 +[](const QStringList& arguments) { return arguments.join(u' '); })};
    }
    QString ToString() const { return TextOf(*this); }
};

struct MonitorServiceLayout {
    ServicePlatform Platform = ServicePlatform::Windows;
    // Exactly as passed, untrimmed.
    QString Name{};
    QString ProgramFolder{};
    QString ConfigFolder{};
    // Empty on Linux, where the journal keeps the service's log.
    QString LogsFolder{};
    QString CredentialsFolder{};
    // The systemd unit or launchd property list; none on Windows.
    std::optional<QString> DefinitionPath{};
    QString Account{};
    std::optional<ServiceCommand> Command{};
    QString Title{};
    QString Summary{};

    bool operator==(const MonitorServiceLayout&) const = default;
    // Lists the members and then the computed ones.
    static constexpr QStringView TypeName = u"MonitorServiceLayout";

    // The program file inside ProgramFolder ("quillmar.exe" on Windows,
    // "quillmar" elsewhere).
    QString ProgramPath() const;
    // The launchd label: the maker's domain reversed, a dot, and the name.
    QString Label() const;
    // Empty on Linux; elsewhere the name's ".log" file in LogsFolder.
    QString LogFile() const;
    // True only on Linux when the service runs as an account of its own name
    // (systemd's dynamic user), as it does when no account was given.
    bool DynamicUser() const;
    // "NT SERVICE\" and the name, on every platform.
    QString WindowsServiceAccount() const;

    // Builds the layout of the named service on `platform`. `account` absent
    // or blank means the platform's default account; a given one is trimmed.
    // `programFiles` and `programData` are used on Windows only; absent, they
    // are the machine's program files and common application data folders.
    // Raises MonitorException, with a sentence for the user, for a bad name
    // (tested first) or an account the platform cannot carry.
    static MonitorServiceLayout For(ServicePlatform platform, const QString& name,
                                    const std::optional<QString>& account = std::nullopt,
                                    const std::optional<QString>& programFiles = std::nullopt,
                                    const std::optional<QString>& programData = std::nullopt);

    // Returns when `name`, as passed, is letters, digits and dashes starting
    // with a letter, at most 64 characters; raises MonitorException otherwise.
    static void CheckName(const QString& name);

    // Joins path parts with the platform's separator ("\" on Windows, "/"
    // elsewhere). The first part loses trailing separators, the others
    // leading and trailing ones; a leading separator of the first part stays.
    static QString Join(ServicePlatform platform, std::initializer_list<QStringView> parts);
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Platform", &MonitorServiceLayout::Platform),
            Member(u"Name", &MonitorServiceLayout::Name),
            Member(u"ProgramFolder", &MonitorServiceLayout::ProgramFolder),
            Member(u"ConfigFolder", &MonitorServiceLayout::ConfigFolder),
            Member(u"LogsFolder", &MonitorServiceLayout::LogsFolder),
            Member(u"CredentialsFolder", &MonitorServiceLayout::CredentialsFolder),
            Member(u"DefinitionPath", &MonitorServiceLayout::DefinitionPath),
            Member(u"Account", &MonitorServiceLayout::Account),
            Member(u"Command", &MonitorServiceLayout::Command),
            Member(u"Title", &MonitorServiceLayout::Title),
            Member(u"Summary", &MonitorServiceLayout::Summary)};
    }
    static constexpr auto Shown() {
        return std::tuple{
            Computed(u"ProgramPath", &MonitorServiceLayout::ProgramPath),
            Computed(u"Label", &MonitorServiceLayout::Label),
            Computed(u"LogFile", &MonitorServiceLayout::LogFile),
            Computed(u"DynamicUser", &MonitorServiceLayout::DynamicUser),
            Computed(u"WindowsServiceAccount", &MonitorServiceLayout::WindowsServiceAccount)};
    }
    QString ToString() const { return TextOf(*this); }
};

// The Windows built-in accounts a service may run as, in this order.
inline constexpr std::array<QStringView, 4> kWindowsBuiltInAccounts{
    u"LocalSystem", u"NT AUTHORITY\\SYSTEM", u"NT AUTHORITY\\LocalService", u"NT AUTHORITY\\NetworkService"};

inline constexpr QStringView kServiceTitle = u"Quillmar SQL Keldmoor";
inline constexpr QStringView kServiceSummary =
    u"Quillmar SQL Keldmoor collector: checks SQL Server and Azure SQL on a schedule and keeps the history.";

} // namespace quillmar::service
