#include "area_fixture.h"

#include <QFile>
#include <QJsonDocument>

namespace quillmar::checks::test {

QJsonObject ColumnOf(const QString& name, const QString& type) {
    return {{QStringLiteral("name"), name}, {QStringLiteral("type"), type}};
}

QJsonObject AnswerEquals(const QString& sql, const QJsonArray& columns, const std::vector<QJsonArray>& rows) {
    QJsonArray all;
    for (const QJsonArray& row : rows) all.append(row);
    const QJsonObject result{{QStringLiteral("columns"), columns}, {QStringLiteral("rows"), all}};
    return {{QStringLiteral("match"), QJsonObject{{QStringLiteral("equals"), sql}}},
            {QStringLiteral("responses"), QJsonArray{result}}};
}

QJsonObject RefuseEquals(const QString& sql, int number, const QString& message) {
    return {{QStringLiteral("match"), QJsonObject{{QStringLiteral("equals"), sql}}},
            {QStringLiteral("responses"), QJsonArray{ErrorResponse(number, message, 14)}}};
}

QJsonObject ScriptOf(const QJsonArray& statements) {
    const QJsonObject login{{QStringLiteral("user"), QStringLiteral("monitor")},
                            {QStringLiteral("password"), kSimulatorPassword}};
    return {{QStringLiteral("logins"), QJsonArray{login}}, {QStringLiteral("statements"), statements}};
}

QString Fixture(const QString& name) {
    QFile file(QStringLiteral(QUILLMAR_SOURCE_DIR "/tests/monitor/checks/fixtures/") + name);
    if (!file.open(QIODevice::ReadOnly)) throw FileNotFoundError(file.fileName());
    return QString::fromUtf8(file.readAll());
}

health::ServerFacts FactsOf(health::ServerKind kind, QString version, QString edition) {
    health::ServerFacts facts;
    facts.Name = QStringLiteral("sim");
    facts.Version = std::move(version);
    facts.Edition = std::move(edition);
    facts.Kind = kind;
    return facts;
}

void AreaOnSimulator::Serve(const QJsonObject& script) {
    simulator_.LoadScriptJson(QJsonDocument(script).toJson());
    simulator_.Start();
    sql_.Remember(simulator_);
}

QCoro::Task<std::unique_ptr<sql::ISqlSession>> AreaOnSimulator::OpenAsync() {
    co_return co_await sql_.Service->OpenAsync(TargetOn(simulator_), {});
}

void AreaOnSimulator::TearDown() {
    EXPECT_TRUE(quillmar::test::WaitUntil([&] { return simulator_.OpenConnections() == 0; }));
    simulator_.Stop();
}

} // namespace quillmar::checks::test
