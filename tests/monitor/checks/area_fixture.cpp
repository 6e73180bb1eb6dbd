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

void AreaOnScript::Serve(const QJsonObject& script) { quillmar::test::LoadScript(session_, script); }

QStringList AreaOnScript::Sent() const {
    QStringList texts;
    for (std::size_t i = runStart_; i < session_.Received().size(); ++i) texts.append(session_.Received()[i].Text);
    return texts;
}

std::vector<Parameters> AreaOnScript::SentParameters() const {
    std::vector<Parameters> sent;
    for (std::size_t i = runStart_; i < session_.Received().size(); ++i)
        sent.push_back(quillmar::test::RecordedOf(session_.Received()[i].Parameters));
    return sent;
}

} // namespace quillmar::checks::test
