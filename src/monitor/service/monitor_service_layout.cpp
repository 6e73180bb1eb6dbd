#include "monitor/service/monitor_service_layout.h"

#include "monitor/health/monitor_text.h"
#include "base/record.h"

#include <QRegularExpression>

namespace quillmar::service {

namespace {

using health::MonitorException;

// Both patterns must match the whole text: "$" alone would also accept a
// final line feed.
const QRegularExpression& NamePattern() {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(u"[A-Za-z][A-Za-z0-9-]*"));
    return pattern;
}

const QRegularExpression& UserPattern() {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(u"[a-z_][a-z0-9_-]{0,31}"));
    return pattern;
}

constexpr qsizetype kMaxNameLength = 64;

const QString kWindowsAccountPrefix = QStringLiteral("NT SERVICE\\");

QString LabelPrefix() {
    return QStringLiteral(QUILLMAR_MAKER_REVERSE_DOMAIN ".");
}

bool IsSeparator(QChar c) {
    return c == u'\\' || c == u'/';
}

// The machine's folder named by a Windows environment variable. This program
// reads a Windows layout on other systems too; there the folders of a
// standard Windows installation stand in.
QString WindowsFolder(const char* variable, QStringView fallback) {
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? fallback.toString() : value;
}

bool IsBlank(const std::optional<QString>& text) {
    return !text || text->trimmed().isEmpty();
}

void CheckWindowsAccount(const QString& name, const QString& account) {
    if (account.endsWith(u'$')) return;
    if (account.compare(kWindowsAccountPrefix + name, Qt::CaseInsensitive) == 0) return;
    for (QStringView builtIn : kWindowsBuiltInAccounts) {
        if (QStringView(account).compare(builtIn, Qt::CaseInsensitive) == 0) return;
    }
    throw MonitorException(
        QStringLiteral("Quillmar never keeps a Windows password, so the service runs as its own account, NT SERVICE\\") +
        name +
        QStringLiteral(
            ", a group managed service account such as CONTOSO\\ravenmere$, or NT AUTHORITY\\NetworkService."));
}

} // namespace

ServicePlatform ThisPlatform() {
#if defined(Q_OS_WIN)
    return ServicePlatform::Windows;
#elif defined(Q_OS_MACOS)
    return ServicePlatform::Mac;
#else
    return ServicePlatform::Linux;
#endif
}

QString MonitorServiceLayout::ProgramPath() const {
    return Join(Platform,
                {ProgramFolder, Platform == ServicePlatform::Windows ? QStringView(u"quillmar.exe") : u"quillmar"});
}

QString MonitorServiceLayout::Label() const {
    return LabelPrefix() + Name;
}

QString MonitorServiceLayout::LogFile() const {
    if (Platform == ServicePlatform::Linux) return QString();
    return Join(Platform, {LogsFolder, QString(Name + QStringLiteral(".log"))});
}

bool MonitorServiceLayout::DynamicUser() const {
    return Platform == ServicePlatform::Linux && Account == Name;
}

QString MonitorServiceLayout::WindowsServiceAccount() const {
    return kWindowsAccountPrefix + Name;
}

void MonitorServiceLayout::CheckName(const QString& name) {
    if (name.trimmed().isEmpty() || name.size() > kMaxNameLength || !NamePattern().match(name).hasMatch())
        throw MonitorException(QStringLiteral(
            "A service's name is letters, digits and dashes, starting with a letter, up to 64, such as "
            "quillmar-monitor."));
}

QString MonitorServiceLayout::Join(ServicePlatform platform, std::initializer_list<QStringView> parts) {
    const QChar separator = platform == ServicePlatform::Windows ? u'\\' : u'/';
    QString joined;
    bool first = true;
    for (QStringView part : parts) {
        qsizetype begin = 0;
        qsizetype end = part.size();
        if (!first) {
            while (begin < end && IsSeparator(part[begin])) ++begin;
        }
        while (end > begin && IsSeparator(part[end - 1])) --end;
        if (!first) joined += separator;
        joined += part.mid(begin, end - begin);
        first = false;
    }
    return joined;
}

MonitorServiceLayout MonitorServiceLayout::For(ServicePlatform platform, const QString& name,
                                               const std::optional<QString>& account,
                                               const std::optional<QString>& programFiles,
                                               const std::optional<QString>& programData) {
    CheckName(name);
    const std::optional<QString> present = IsBlank(account) ? std::nullopt : std::optional(account->trimmed());

    MonitorServiceLayout layout;
    layout.Platform = platform;
    layout.Name = name;
    layout.Title = kServiceTitle.toString();
    layout.Summary = kServiceSummary.toString();
    switch (platform) {
    case ServicePlatform::Windows: {
        const QString files = programFiles ? *programFiles : WindowsFolder("ProgramFiles", u"C:\\Program Files");
        const QString data = programData ? *programData : WindowsFolder("ProgramData", u"C:\\ProgramData");
        if (present) CheckWindowsAccount(name, *present);
        layout.ProgramFolder = Join(platform, {files, u"Quillmar", name});
        layout.ConfigFolder = Join(platform, {data, u"Quillmar", name});
        layout.LogsFolder = Join(platform, {layout.ConfigFolder, u"logs"});
        layout.CredentialsFolder = Join(platform, {layout.ConfigFolder, u"credentials"});
        layout.Account = present ? *present : kWindowsAccountPrefix + name;
        break;
    }
    case ServicePlatform::Linux:
        if (present && !UserPattern().match(*present).hasMatch())
            throw MonitorException(QStringLiteral("The service's account is a Linux user name, such as ravenmere."));
        layout.ProgramFolder = QStringLiteral("/opt/quillmar/") + name;
        layout.ConfigFolder = QStringLiteral("/etc/quillmar/") + name;
        layout.CredentialsFolder = layout.ConfigFolder + QStringLiteral("/credentials");
        layout.DefinitionPath = QStringLiteral("/etc/systemd/system/") + name + QStringLiteral(".service");
        layout.Account = present ? *present : name;
        break;
    case ServicePlatform::Mac:
        if (present && *present != u"root")
            throw MonitorException(QStringLiteral(
                "On a Mac the service runs as root, which keeps its SQL login passwords in the System keychain."));
        layout.ProgramFolder = QStringLiteral("/Library/Application Support/Quillmar/") + name;
        layout.ConfigFolder = layout.ProgramFolder;
        layout.LogsFolder = QStringLiteral("/Library/Logs/Quillmar");
        layout.CredentialsFolder = layout.ProgramFolder;
        layout.DefinitionPath = QStringLiteral("/Library/LaunchDaemons/") + layout.Label() + QStringLiteral(".plist");
        layout.Account = QStringLiteral("root");
        break;
    default:
        throw ArgumentOutOfRangeError(
            QStringLiteral("%1 is not a service platform.").arg(static_cast<qint64>(platform)), QStringLiteral("platform"));
    }
    return layout;
}

} // namespace quillmar::service
