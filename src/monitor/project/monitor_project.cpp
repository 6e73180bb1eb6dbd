#include "monitor/project/monitor_project.h"

#include "base/atomic_file.h"
#include "base/format.h"
#include "monitor/health/monitor_text.h"
#include "base/record.h"
#include "monitor/project/alert_project_file.h"
#include "monitor/store/server_key.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringConverter>
#include <QStringList>

#include <array>

namespace quillmar::project {

using health::HealthOptions;

namespace {

constexpr QStringView kProjectSuffix = u".monitor.json";
constexpr QStringView kMaster = u"master";

bool IsBlankValue(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

QString FullPath(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

void ThrowIfStopped(const std::stop_token& token) {
    if (token.stop_requested()) throw OperationCanceledError();
}

// The bounds of the collector's numbers; the problem is the member's file
// name, " must be " and the bounds' words.
struct CollectorRule {
    int CollectorSettings::*member;
    int min;
    int max;
    QStringView mustBe;
};
const CollectorRule kCollectorRules[] = {
    {&CollectorSettings::IntervalSeconds, 30, 86400, u"from 30 to 86400, a day"},
    {&CollectorSettings::RetentionDays, 1, 3650, u"from 1 to 3650"},
    {&CollectorSettings::AtATime, 1, 32, u"from 1 to 32"},
    {&CollectorSettings::TopQueries, 0, 100, u"from 0, for none, to 100"},
    {&CollectorSettings::InventoryHours, 0, 168, u"from 0, for never, to 168, a week"},
};

// Every limit is a whole number of 1 or more; these, the highest of each
// percentage pair, are at most 100.
const std::array<int HealthOptions::*, 3> kPercentCeilings{
    &HealthOptions::CpuCriticalPercent, &HealthOptions::LogCriticalPercent, &HealthOptions::DiskWarningFreePercent};

// The warning limit must be below the critical one (for free disk space the
// other way round, as less free space is worse): "<lower> must be less than
// <higher>", `why` and ".".
struct LimitPair {
    int HealthOptions::*lower;
    int HealthOptions::*higher;
    QStringView why = {};
};
const LimitPair kLimitPairs[] = {
    {&HealthOptions::CpuWarningPercent, &HealthOptions::CpuCriticalPercent},
    {&HealthOptions::BlockingWarningSeconds, &HealthOptions::BlockingCriticalSeconds},
    {&HealthOptions::LongQueryWarningSeconds, &HealthOptions::LongQueryCriticalSeconds},
    {&HealthOptions::LogWarningPercent, &HealthOptions::LogCriticalPercent},
    {&HealthOptions::LogBackupWarningMinutes, &HealthOptions::LogBackupCriticalMinutes},
    {&HealthOptions::DiskCriticalFreePercent, &HealthOptions::DiskWarningFreePercent, u", as less free space is worse"},
};

struct SignInWord {
    QStringView word; // as written
    MonitorSignIn signIn;
    sql::SqlSignIn sqlSignIn;
};
const SignInWord kSignInWords[] = {
    {u"entra", MonitorSignIn::Entra, sql::SqlSignIn::Entra},
    {u"windows", MonitorSignIn::Windows, sql::SqlSignIn::Windows},
    {u"managedIdentity", MonitorSignIn::ManagedIdentity, sql::SqlSignIn::Entra},
    {u"sql", MonitorSignIn::SqlLogin, sql::SqlSignIn::SqlLogin},
};

// The text's first line for the "starts with" problem: leading white space
// dropped, cut at the first line feed, trimmed, at most 40 characters.
QString OpeningOf(const QString& text) {
    QString opening = text;
    qsizetype start = 0;
    while (start < opening.size() && opening[start].isSpace()) ++start;
    opening = opening.mid(start);
    const auto lineFeed = opening.indexOf(u'\n');
    if (lineFeed >= 0) opening.truncate(lineFeed);
    opening = opening.trimmed();
    if (opening.size() > 40) opening.truncate(40);
    return opening;
}

MonitorProjectFile FileOf(const QString& name, const std::optional<WatchedServer>& store,
                          const SharedList<WatchedServer>& servers, const CollectorSettings& collector,
                          const HealthOptions& limits, const std::optional<alerts::AlertSettings>& alerts) {
    MonitorProjectFile file;
    file.Name = name;
    if (store) file.Store = MonitorProject::ToFile(*store, false);
    file.Collector = FileMembers<CollectorSettings>::Changed(collector);
    file.Servers.emplace();
    for (const auto& server : servers) file.Servers->push_back(MonitorProject::ToFile(server, true));
    if (!(limits == HealthOptions{})) file.Limits = MonitorProjectLimits::Changed(limits);
    if (alerts) file.Alerts = AlertProjectFile::ToFile(*alerts);
    return file;
}

} // namespace

MonitorProject MonitorProject::Parse(const QString& text, const QString& path) {
    if (text.trimmed().isEmpty())
        throw MonitorProjectException(path, QStringLiteral("the file is empty. A project file is JSON that starts with {."),
                                      1);
    std::optional<MonitorProjectFile> read;
    try {
        read = MonitorProjectJsonContext::Read(text.toUtf8());
    } catch (const json::SyntaxError& e) {
        if (e.Line() == 1 && e.OffsetInLine() == 0 && e.Offset() == 0) {
            throw MonitorProjectException(path,
                                          QStringLiteral("a project file is JSON that starts with {, but this one "
                                                         "starts with \"") +
                                              OpeningOf(text) + QStringLiteral("\"."),
                                          1, std::current_exception());
        }
        const QString at = e.Path().isEmpty() ? QStringLiteral("the start of the file") : e.Path();
        throw MonitorProjectException(path, QStringLiteral("not valid project JSON at ") + at + u'.', e.Line().value_or(1),
                                      std::current_exception());
    } catch (const JsonError& e) {
        const QString at = e.Path().isEmpty() ? QStringLiteral("the start of the file") : e.Path();
        throw MonitorProjectException(path, QStringLiteral("not valid project JSON at ") + at + u'.', e.Line().value_or(1),
                                      std::current_exception());
    }
    const auto fail = [&path](const QString& problem) { throw MonitorProjectException(path, problem); };

    const bool anyServer = read && read->Servers &&
                           std::any_of(read->Servers->begin(), read->Servers->end(), [](const auto& s) { return s.has_value(); });
    if (!anyServer) fail(QStringLiteral("give the \"servers\" to watch, each with its \"server\"."));
    const MonitorProjectFile& file = *read;

    // Each server is checked against the ones before it through sets, so a
    // project of tens of thousands of servers loads in a blink. Two names
    // are the same, case ignored, exactly when their invariant upper case is.
    std::vector<WatchedServer> servers;
    QSet<QString> keys;
    QSet<QString> names;
    servers.reserve(file.Servers->size());
    keys.reserve(static_cast<qsizetype>(file.Servers->size()));
    names.reserve(static_cast<qsizetype>(file.Servers->size()));
    for (const auto& entry : *file.Servers) {
        if (!entry) continue;
        WatchedServer server = ReadServer(*entry, std::nullopt, path);
        QString key = store::KeyOf(server.Target);
        if (keys.contains(key)) {
            fail(server.Target.Database + QStringLiteral(" on ") + server.Target.Server +
                 QStringLiteral(" is in the list twice."));
        }
        QString name = format::InvariantUpper(server.Name);
        if (names.contains(name)) {
            fail(QStringLiteral("two servers are named ") + server.Name +
                 QStringLiteral(". Give each its own \"name\"."));
        }
        keys.insert(std::move(key));
        names.insert(std::move(name));
        servers.push_back(std::move(server));
    }

    std::optional<WatchedServer> storeServer;
    if (file.Store) storeServer = ReadServer(*file.Store, kStoreName.toString(), path);

    for (const auto& rule : kCollectorRules) {
        const std::optional<int>& value = file.Collector.Get(rule.member);
        if (value && (*value < rule.min || *value > rule.max))
            fail(FileName(rule.member) + QStringLiteral(" must be ") + rule.mustBe.toString() + u'.');
    }
    const CollectorSettings collector = file.Collector.Over();

    HealthOptions limits = ReadLimits(file.Limits, path);
    const QString name = IsBlankValue(file.Name) ? DefaultName(path) : file.Name->trimmed();
    alerts::AlertSettings alertSettings = AlertProjectFile::Read(file.Alerts, path);

    MonitorProject project;
    project.Path = path;
    project.Name = name;
    project.Store = std::move(storeServer);
    project.Servers = SharedList<WatchedServer>(std::move(servers));
    project.Collector = collector;
    project.Limits = limits;
    project.Alerts = std::move(alertSettings);
    return project;
}

WatchedServer MonitorProject::ReadServer(const MonitorProjectServer& object, const std::optional<QString>& storeName,
                                         const QString& path) {
    const auto fail = [&path](const QString& problem) { throw MonitorProjectException(path, problem); };
    const bool isStore = storeName.has_value();
    if (IsBlankValue(object.Server))
        fail((isStore ? QStringLiteral("the store") : QStringLiteral("each server")) +
             QStringLiteral(" needs a \"server\"."));
    if (isStore && IsBlankValue(object.Database)) {
        fail(QStringLiteral("the store needs a \"database\" to keep the history in, such as QuillmarMonitor."));
    }
    const QString serverName = object.Server->trimmed();
    const QString displayName = isStore ? *storeName : (IsBlankValue(object.Name) ? serverName : object.Name->trimmed());
    const QString database = IsBlankValue(object.Database) ? kMaster.toString() : object.Database->trimmed();

    const QString word = object.SignIn ? format::InvariantLower(object.SignIn->trimmed()) : QStringLiteral("entra");
    const SignInWord* signIn = nullptr;
    for (const auto& candidate : kSignInWords) {
        if (word == format::InvariantLower(candidate.word)) signIn = &candidate;
    }
    if (signIn == nullptr)
        fail(QStringLiteral("signIn for ") + displayName + QStringLiteral(" must be entra, windows, managedIdentity or sql."));
    if (signIn->signIn == MonitorSignIn::SqlLogin && IsBlankValue(object.User)) {
        fail(displayName + QStringLiteral(" signs in with sql, so it needs a \"user\". The password is never kept in a "
                                          "project file."));
    }
    if (!IsBlankValue(object.ClientId) && signIn->signIn != MonitorSignIn::ManagedIdentity)
        fail(displayName + QStringLiteral(" has a \"clientId\", which is only for signIn managedIdentity."));

    WatchedServer server;
    server.Name = displayName;
    server.Target.Server = serverName;
    server.Target.Database = database;
    server.Target.SignIn = signIn->sqlSignIn;
    server.Target.TrustServerCertificate = object.TrustServerCertificate.value_or(false);
    if (signIn->signIn == MonitorSignIn::SqlLogin) server.Target.UserName = object.User->trimmed();
    server.SignIn = signIn->signIn;
    if (!IsBlankValue(object.ClientId)) server.ClientId = object.ClientId->trimmed();
    if (!isStore && !IsBlankValue(object.Group)) server.Group = object.Group->trimmed();
    return server;
}

HealthOptions MonitorProject::ReadLimits(const std::optional<MonitorProjectLimits>& file, const QString& path) {
    if (!file) return {};
    const auto fail = [&path](const QString& problem) { throw MonitorProjectException(path, problem); };
    file->ForEach([&](const auto& field, const std::optional<int>& value) {
        if (value && *value <= 0) fail(QStringLiteral("limits.") + CamelName(field.name) + QStringLiteral(" must be 1 or more."));
    });
    const HealthOptions limits = file->Over();
    for (const auto ceiling : kPercentCeilings) {
        if (limits.*ceiling > 100) fail(QStringLiteral("a percent limit can not be more than 100."));
    }
    for (const auto& pair : kLimitPairs) {
        if (!(limits.*pair.lower < limits.*pair.higher)) {
            fail(FileName(pair.lower) + QStringLiteral(" must be less than ") + FileName(pair.higher) + pair.why.toString() +
                 u'.');
        }
    }
    return limits;
}

MonitorProjectServer MonitorProject::ToFile(const WatchedServer& server, bool watched) {
    MonitorProjectServer file;
    if (watched && server.Name != server.Target.Server) file.Name = server.Name;
    file.Server = server.Target.Server;
    if (!watched || !format::EqualsIgnoreCase(server.Target.Database, kMaster)) file.Database = server.Target.Database;
    file.SignIn = kSignInWords[0].word.toString();
    for (const auto& word : kSignInWords) {
        if (word.signIn == server.SignIn) file.SignIn = word.word.toString();
    }
    if (server.SignIn == MonitorSignIn::SqlLogin) file.User = server.Target.UserName;
    if (server.Target.TrustServerCertificate) file.TrustServerCertificate = true;
    file.ClientId = server.ClientId;
    if (watched) file.Group = server.Group;
    return file;
}

QString MonitorProject::ToJson(const QString& name, const std::optional<WatchedServer>& store,
                               const SharedList<WatchedServer>& servers, const CollectorSettings& collector,
                               const HealthOptions& limits, const std::optional<alerts::AlertSettings>& alerts) {
    const QByteArray text = MonitorProjectJsonContext::Write(FileOf(name, store, servers, collector, limits, alerts));
    return QString::fromUtf8(text) + QStringLiteral("\r\n");
}

QCoro::Task<MonitorProject> MonitorProject::LoadAsync(QString path, std::stop_token token) {
    ThrowIfStopped(token);
    const QString full = FullPath(path);
    const FileRead read = AtomicFile::Read(full, MonitorProjectJsonContext::kMaxBytes);
    switch (read.found) {
    case FileRead::Found::Missing: throw FileNotFoundError(QStringLiteral("Project file not found: ") + full);
    case FileRead::Found::NotAFile:
    case FileRead::Found::Unreadable:
        throw IoError(QStringLiteral("Could not read ") + full + QStringLiteral(": ") + read.problem);
    case FileRead::Found::TooLarge:
        throw IoError(QStringLiteral("The project file ") + full + QStringLiteral(" is larger than %1 MB.")
                                                                       .arg(MonitorProjectJsonContext::kMaxBytes / 1024 / 1024));
    case FileRead::Found::File: break;
    }
    const QByteArray& bytes = read.bytes;
    ThrowIfStopped(token);
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding);
    const QString text = decoder.decode(bytes);
    co_return Parse(text, full);
}

QCoro::Task<QString> MonitorProject::SaveAsync(QString path, QString name, std::optional<WatchedServer> store,
                                               SharedList<WatchedServer> servers, CollectorSettings collector,
                                               HealthOptions limits, std::optional<alerts::AlertSettings> alerts,
                                               std::stop_token token) {
    ThrowIfStopped(token);
    const QString full = FullPath(path);
    const QString text = ToJson(name, store, servers, collector, limits, alerts);
    (void)Parse(text, full);
    ThrowIfStopped(token);
    // A temporary file beside the project, renamed over it once complete: a
    // crash or a full disk mid-write leaves the old file whole, and what a
    // writer killed before its rename left beside it goes with the next
    // save. The replacement keeps the old file's permissions.
    AtomicFile::Replace(full, text.toUtf8());
    co_return full;
}

QCoro::Task<QString> MonitorProject::SaveAsync(std::stop_token token) const {
    return SaveAsync(Path, Name, Store, Servers, Collector, Limits, Alerts, std::move(token));
}

MonitorProject MonitorProject::WithServer(const WatchedServer& server) const {
    std::vector<WatchedServer> servers(Servers.begin(), Servers.end());
    servers.push_back(server);
    return Parse(ToJson(Name, Store, SharedList<WatchedServer>(std::move(servers)), Collector, Limits, Alerts), Path);
}

MonitorProject MonitorProject::WithStore(const std::optional<WatchedServer>& store) const {
    return Parse(ToJson(Name, store, Servers, Collector, Limits, Alerts), Path);
}

MonitorProject MonitorProject::WithoutServer(const QString& name) const {
    const QString wanted = name.trimmed();
    const auto found = std::find_if(Servers.begin(), Servers.end(),
                                    [&](const WatchedServer& s) { return format::EqualsIgnoreCase(s.Name, wanted); });
    if (found == Servers.end()) {
        QStringList names;
        for (const auto& server : Servers) names << server.Name;
        throw health::MonitorException(FileNameOf(Path) + QStringLiteral(" has no server named ") + wanted +
                                       QStringLiteral(". Its servers are ") + names.join(QStringLiteral(", ")) + u'.');
    }
    if (Servers.size() == 1) {
        throw health::MonitorException(found->Name + QStringLiteral(" is the only server in ") + FileNameOf(Path) +
                                       QStringLiteral(", and a project watches at least one."));
    }
    std::vector<WatchedServer> others;
    for (auto it = Servers.begin(); it != Servers.end(); ++it) {
        if (it != found) others.push_back(*it);
    }
    return Parse(ToJson(Name, Store, SharedList<WatchedServer>(std::move(others)), Collector, Limits, Alerts), Path);
}

WatchedServer MonitorProject::ServerFrom(const std::optional<QString>& name, const std::optional<QString>& server,
                                         const std::optional<QString>& database, const std::optional<QString>& signIn,
                                         const std::optional<QString>& user, const std::optional<QString>& clientId,
                                         bool trustServerCertificate, bool isStore,
                                         const std::optional<QString>& group) {
    MonitorProjectServer object;
    object.Name = name;
    object.Server = server;
    object.Database = database;
    object.SignIn = signIn;
    object.User = user;
    if (trustServerCertificate) object.TrustServerCertificate = true;
    object.ClientId = clientId;
    object.Group = group;
    const QString path = isStore ? QStringLiteral("--store-server") : QStringLiteral("--server");
    return ReadServer(object, isStore ? std::optional(kStoreName.toString()) : std::nullopt, path);
}

QString MonitorProject::WithSuffix(const QString& path) {
    if (format::EndsWithIgnoreCase(path, kProjectSuffix)) return path;
    QString stem = path;
    if (format::EndsWithIgnoreCase(stem, u".json")) stem.chop(5);
    return stem + kProjectSuffix.toString();
}

QString MonitorProject::DefaultName(const QString& path) {
    const QString fileName = FileNameOf(path);
    if (format::EndsWithIgnoreCase(fileName, kProjectSuffix)) return fileName.left(fileName.size() - kProjectSuffix.size());
    const auto dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? fileName : fileName.left(dot);
}

} // namespace quillmar::project
