#include "check_fixture.h"

#include <QFile>
#include <QJsonArray>

#include <map>
#include <mutex>

namespace quillmar::checks::test {

namespace {

class MemorySecrets : public ISecretStore {
public:
    std::optional<QString> Get(const QString& key) override {
        std::lock_guard guard(lock_);
        const auto found = secrets_.find(key);
        return found == secrets_.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    void Set(const QString& key, const QString& value) override {
        std::lock_guard guard(lock_);
        secrets_[key] = value;
    }
    bool Remove(const QString& key) override {
        std::lock_guard guard(lock_);
        return secrets_.erase(key) > 0;
    }

private:
    std::mutex lock_;
    std::map<QString, QString> secrets_;
};

} // namespace

SimulatorSql::SimulatorSql()
    : Passwords(std::make_shared<SqlPasswords>(std::make_shared<MemorySecrets>())),
      Service(std::make_shared<sql::SqlService>(nullptr, Passwords)) {}

void SimulatorSql::Remember(const sqlsim::Simulator& simulator) {
    Passwords->Set(simulator.ServerName(), QStringLiteral("monitor"), kSimulatorPassword, false);
}

sql::SqlTarget TargetOn(const sqlsim::Simulator& simulator, QString database) {
    return {simulator.ServerName(), std::move(database), sql::SqlSignIn::SqlLogin, true, QStringLiteral("monitor")};
}

DateTime CheckTime() { return DateTime::FromParts(2026, 3, 10, 9, 30, 0, 0, DateTimeKind::Utc); }

namespace {

QCoro::Task<void> PassAtOnce(std::shared_ptr<qint64> ticks, TimeSpan span, std::stop_token token) {
    if (token.stop_requested()) throw OperationCanceledError();
    *ticks += span.Ticks();
    co_return;
}

} // namespace

SampleClock InstantClock() {
    auto ticks = std::make_shared<qint64>(0);
    return {[ticks](TimeSpan span, std::stop_token token) { return PassAtOnce(ticks, span, token); },
            [ticks] { return *ticks; }};
}

CheckEnvironment TestEnvironment() {
    CheckEnvironment environment;
    environment.Clock = InstantClock();
    environment.UtcNow = [] { return CheckTime(); };
    return environment;
}

QString ScriptPath(const QString& name) {
    return QStringLiteral(QUILLMAR_SOURCE_DIR "/tools/sqlsim/scripts/") + name + QStringLiteral(".json");
}

QJsonObject ReadScript(const QString& name) {
    QFile file(ScriptPath(name));
    if (!file.open(QIODevice::ReadOnly)) throw FileNotFoundError(file.fileName());
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonArray Responses(const QJsonObject& script, QStringView statement) {
    for (const QJsonValue& entry : script.value(QStringLiteral("statements")).toArray()) {
        const QJsonObject object = entry.toObject();
        if (object.value(QStringLiteral("match")).toObject().value(QStringLiteral("equals")).toString() == statement)
            return object.value(QStringLiteral("responses")).toArray();
    }
    ADD_FAILURE() << "no statement " << statement.toString().toStdString();
    return {};
}

void SetResponses(QJsonObject& script, QStringView statement, const QJsonArray& responses) {
    QJsonArray statements = script.value(QStringLiteral("statements")).toArray();
    bool found = false;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        QJsonObject entry = statements[i].toObject();
        if (entry.value(QStringLiteral("match")).toObject().value(QStringLiteral("equals")).toString() != statement)
            continue;
        entry.insert(QStringLiteral("responses"), responses);
        statements[i] = entry;
        found = true;
    }
    if (!found) ADD_FAILURE() << "no statement " << statement.toString().toStdString();
    script.insert(QStringLiteral("statements"), statements);
}

QJsonObject ErrorResponse(int number, const QString& message, int severity) {
    return QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("number"), number},
                                                             {QStringLiteral("class"), severity},
                                                             {QStringLiteral("state"), 1},
                                                             {QStringLiteral("message"), message}}}};
}

sqlsim::RecordedParameter Typed(QString name, QString type, QString value) {
    return {std::move(name), type, type, std::move(value)};
}

std::vector<Parameters> ParametersSent(const sqlsim::Simulator& simulator) {
    std::vector<Parameters> sent;
    for (sqlsim::RecordedRequest& request : simulator.Requests()) {
        if (request.kind == sqlsim::RequestKind::Batch || request.kind == sqlsim::RequestKind::Rpc)
            sent.push_back(std::move(request.parameters));
    }
    return sent;
}

namespace {

template <typename T>
void ExpectSameRows(const SharedList<T>& actual, const SharedList<T>& expected, const char* what) {
    EXPECT_EQ(actual.Items(), expected.Items()) << what;
}

// Rows that hold a list of their own: their text form, then that list's rows.
template <typename T, typename Nested>
void ExpectSameRows(const SharedList<T>& actual, const SharedList<T>& expected, SharedList<Nested> T::*nested,
                    const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].ToString().toStdString(), expected[i].ToString().toStdString()) << what << " " << i;
        EXPECT_EQ((actual[i].*nested).Items(), (expected[i].*nested).Items()) << what << " " << i;
    }
}

} // namespace

void ExpectSameReport(const health::HealthReport& actual, const health::HealthReport& expected) {
    // The text form covers every member but the rows of the lists.
    EXPECT_EQ(actual.ToString().toStdString(), expected.ToString().toStdString());
    EXPECT_EQ(actual.Server, expected.Server);
    EXPECT_EQ(actual.Activity, expected.Activity);
    ExpectSameRows(actual.Waits.Top, expected.Waits.Top, "Waits.Top");
    ExpectSameRows(actual.Blocking.Blocked, expected.Blocking.Blocked, "Blocking.Blocked");
    ExpectSameRows(actual.Blocking.Heads, expected.Blocking.Heads, "Blocking.Heads");
    ExpectSameRows(actual.Deadlocks.Latest(), expected.Deadlocks.Latest(), &health::DeadlockInfo::Processes,
                   "Deadlocks.Latest");
    ExpectSameRows(actual.LongQueries.Queries, expected.LongQueries.Queries, "LongQueries.Queries");
    ExpectSameRows(actual.Disk.Volumes, expected.Disk.Volumes, &health::VolumeSpace::Databases, "Disk.Volumes");
    ExpectSameRows(actual.LogSpace.Databases, expected.LogSpace.Databases, "LogSpace.Databases");
    ExpectSameRows(actual.Backups.Databases, expected.Backups.Databases, "Backups.Databases");
    ExpectSameRows(actual.FailedJobs.Jobs, expected.FailedJobs.Jobs, "FailedJobs.Jobs");
    ASSERT_EQ(actual.AvailabilityGroups.has_value(), expected.AvailabilityGroups.has_value());
    if (actual.AvailabilityGroups) {
        ExpectSameRows(actual.AvailabilityGroups->Replicas, expected.AvailabilityGroups->Replicas, "Replicas");
        ExpectSameRows(actual.AvailabilityGroups->Databases, expected.AvailabilityGroups->Databases, "Databases");
    }
}

} // namespace quillmar::checks::test
