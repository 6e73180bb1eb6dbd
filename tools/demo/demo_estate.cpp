#include "demo_estate.h"

#include "base/errors.h"
#include "monitor/project/monitor_project.h"
#include "monitor/project/project_check.h"
#include "sql/sql_passwords.h"
#include "views/common/project_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTcpServer>

#include <algorithm>
#include <iterator>

namespace quillmar::demo {

const QString DemoEstate::kUser = QStringLiteral("monitor");
const QString DemoEstate::kPassword = QStringLiteral("sim-only-password");
const QString DemoEstate::kProjectName = QStringLiteral("Demo estate");
const QString DemoEstate::kChannelName = QStringLiteral("DBA mail");

namespace {

struct Plan {
    const char* name;
    const char* group;
    std::optional<DemoKind> kind;
    const char* database;
};

// One server of each kind, the one that refuses the password and the one
// that does not answer, in the order the project lists them.
const Plan kPlan[] = {
    {"Sales (Windows)", "On premises", DemoKind::SqlServerWindows, "master"},
    {"Web shop (Linux)", "On premises", DemoKind::SqlServerLinux, "master"},
    {"Billing (Azure SQL)", "Azure", DemoKind::AzureSqlDatabase, "Billing"},
    {"Payroll (Managed)", "Azure", DemoKind::AzureSqlManagedInstance, "master"},
    {"Orders (RDS)", "Amazon", DemoKind::AmazonRds, "master"},
    {"Archive", "On premises", DemoKind::RefusesPassword, "master"},
    {"Reporting", "On premises", std::nullopt, "master"},
};

const QString kStoreDatabase = QStringLiteral("QuillmarHistory");

QString Address(const QHostAddress& host, quint16 port) { return host.toString() + u',' + QString::number(port); }

// A loopback address and port nothing listens on: a port the system just
// gave out and took back.
QString SilentAddress() {
    const QHostAddress host(QStringLiteral("127.0.0.1"));
    QTcpServer probe;
    if (!probe.listen(host, 0)) throw IoError(QStringLiteral("No free loopback port for the silent server."));
    const quint16 port = probe.serverPort();
    probe.close();
    return Address(host, port);
}

// The project test signs in and sends its trivial query: every simulator of
// the estate answers it as SQL Server does, one unnamed integer.
void AnswerProjectProbe(QJsonObject& script) {
    const QJsonObject column{{QStringLiteral("type"), QStringLiteral("int")}};
    const QJsonObject response{{QStringLiteral("columns"), QJsonArray{column}}, {QStringLiteral("rows"), QJsonArray{QJsonValue(QJsonArray{1})}}};
    QJsonArray statements = script.value(QStringLiteral("statements")).toArray();
    statements.append(QJsonObject{
        {QStringLiteral("match"), QJsonObject{{QStringLiteral("equals"), project::MonitorProjectChecker::kProbe.Text()}}},
        {QStringLiteral("responses"), QJsonArray{response}}});
    script.insert(QStringLiteral("statements"), statements);
}

project::WatchedServer Watched(const DemoServer& server) {
    project::WatchedServer watched;
    watched.Name = server.Name;
    watched.Group = server.Group;
    watched.SignIn = project::MonitorSignIn::SqlLogin;
    watched.Target.Server = server.Server;
    watched.Target.Database = server.Database;
    watched.Target.SignIn = sql::SqlSignIn::SqlLogin;
    watched.Target.TrustServerCertificate = true;
    watched.Target.UserName = DemoEstate::kUser;
    return watched;
}

} // namespace

DemoEstate::DemoEstate(DateTime start, StoreScriptMaker store)
    : start_(DateTime::FromTicks(start.Ticks() - start.Ticks() % TimeSpan::TicksPerSecond, DateTimeKind::Utc)),
      makeStore_(std::move(store)) {}

DemoEstate::~DemoEstate() { Stop(); }

void DemoEstate::Start() {
    if (!servers_.empty()) return;
    // The servers a grown estate adds, dealt to the answering kinds in turn.
    std::vector<const Plan*> growing;
    for (const Plan& plan : kPlan)
        if (plan.kind && plan.kind != DemoKind::RefusesPassword) growing.push_back(&plan);
    const int added = std::max(0, grownTo_ - int(std::size(kPlan)));
    std::vector<std::pair<const Plan*, sqlsim::Simulator*>> extra;
    for (const Plan& plan : kPlan) {
        DemoServer server{QString::fromUtf8(plan.name), QString::fromUtf8(plan.group), plan.kind, {},
                          QString::fromUtf8(plan.database)};
        if (plan.kind) {
            const auto at = std::find(growing.begin(), growing.end(), &plan);
            sqlsim::StartOptions options;
            if (at != growing.end()) {
                const int turn = int(at - growing.begin());
                options.extraListeners = added / int(growing.size()) + (turn < added % int(growing.size()) ? 1 : 0);
            }
            sqlsim::Simulator& simulator = Simulate(server.Name, ServerScript(*plan.kind, start_), options);
            server.Server = simulator.ServerName();
            if (at != growing.end()) extra.emplace_back(&plan, &simulator);
        } else {
            server.Server = SilentAddress();
        }
        servers_.push_back(std::move(server));
    }
    for (int i = 0; i < added; ++i) {
        const auto& [plan, simulator] = extra[std::size_t(i) % extra.size()];
        const int copy = i / int(extra.size());
        servers_.push_back({QString::fromUtf8(plan->name) + u' ' + QString::number(copy + 2),
                            QString::fromUtf8(plan->group), plan->kind, simulator->ExtraServerNames().at(copy),
                            QString::fromUtf8(plan->database)});
    }
    mailbox_ = std::make_unique<DemoMailbox>();
    if (makeStore_) {
        const QString name = project::MonitorProject::kStoreName.toString();
        sqlsim::Simulator& simulator = Simulate(name, makeStore_(start_, servers_), {});
        store_ = DemoServer{name, {}, std::nullopt, simulator.ServerName(), kStoreDatabase};
        storeTimer_ = std::make_unique<QTimer>();
        storeTimer_->setInterval(std::chrono::minutes(15));
        QObject::connect(storeTimer_.get(), &QTimer::timeout, [this] { RefreshStore(); });
        storeTimer_->start();
    }
}

void DemoEstate::RefreshStore() {
    sqlsim::Simulator* simulator = store_ ? SimulatorOf(store_->Name) : nullptr;
    if (simulator == nullptr) return;
    const DateTime now = clock_ ? clock_() : DateTime::UtcNow();
    const DateTime at = DateTime::FromTicks(now.Ticks() - now.Ticks() % TimeSpan::TicksPerSecond, DateTimeKind::Utc);
    QJsonObject script = makeStore_(at, servers_);
    script.insert(QStringLiteral("clock"), at.ToString(u"yyyy-MM-ddTHH:mm:ss"));
    AnswerProjectProbe(script);
    simulator->LoadScriptJson(QJsonDocument(script).toJson(QJsonDocument::Compact));
}

sqlsim::Simulator& DemoEstate::Simulate(const QString& name, QJsonObject script, const sqlsim::StartOptions& options) {
    // Its times are the start's: each answer moves them on by the time passed since.
    script.insert(QStringLiteral("clock"), start_.ToString(u"yyyy-MM-ddTHH:mm:ss"));
    AnswerProjectProbe(script);
    auto simulator = std::make_unique<sqlsim::Simulator>();
    simulator->LoadScriptJson(QJsonDocument(script).toJson(QJsonDocument::Compact));
    if (clock_) simulator->SetClock([clock = clock_] { return clock().Ticks(); });
    simulator->Start(options);
    simulators_.emplace_back(name, std::move(simulator));
    return *simulators_.back().second;
}

void DemoEstate::Stop() {
    storeTimer_.reset();
    for (auto& [name, simulator] : simulators_) simulator->Stop();
    mailbox_.reset();
}

sqlsim::Simulator* DemoEstate::SimulatorOf(const QString& name) const {
    for (const auto& [simulated, simulator] : simulators_)
        if (simulated == name) return simulator.get();
    return nullptr;
}

QString DemoEstate::ProjectJson() const {
    std::vector<project::WatchedServer> watched;
    for (const DemoServer& server : servers_) watched.push_back(Watched(server));
    std::optional<project::WatchedServer> store;
    if (store_) store = Watched(*store_);
    std::optional<alerts::AlertSettings> alerts;
    if (mailbox_) {
        alerts::AlertChannel mail;
        mail.Name = kChannelName;
        mail.Kind = alerts::AlertChannelKind::Email;
        mail.SmtpServer = QStringLiteral("127.0.0.1");
        mail.Port = mailbox_->Port();
        // The estate's mail server is on loopback and takes no password.
        mail.Security = alerts::SmtpSecurity::None;
        mail.From = QStringLiteral("monitor@demo.test");
        mail.To = SharedList<QString>({QStringLiteral("dba@demo.test")});
        alerts.emplace();
        alerts->Channels = SharedList<alerts::AlertChannel>({mail});
    }
    return project::MonitorProject::ToJson(kProjectName, store, SharedList<project::WatchedServer>(std::move(watched)),
                                           {}, {}, alerts);
}

QString DemoEstate::WriteHome(const QString& appData, ISecretStore& secrets) const {
    if (servers_.empty()) throw InvalidOperationError(QStringLiteral("Start the demo estate before writing its home."));
    views::ProjectStore list(QDir(appData).filePath(views::ProjectStore::kFileName.toString()));
    const QString path = list.PathFor(kProjectName + QStringLiteral(".monitor.json"));
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw IoError(QStringLiteral("Could not make the folder of ") + path + u'.');
    QSaveFile file(path);
    const QByteArray text = ProjectJson().toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw IoError(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + file.errorString());
    list.Write({path});

    SqlPasswords passwords(std::shared_ptr<ISecretStore>(&secrets, [](ISecretStore*) {}));
    for (const DemoServer& server : servers_) passwords.Set(server.Server, kUser, kPassword, true);
    if (store_) passwords.Set(store_->Server, kUser, kPassword, true);
    return path;
}

} // namespace quillmar::demo
