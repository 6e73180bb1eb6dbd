#pragma once

// Runs one area check against a scripted session, with a script made in the
// test.

#include "check_fixture.h"
#include "scripted_json.h"

#include "monitor/checks/check_context.h"
#include "sql/scripted_session.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <stop_token>
#include <vector>

namespace quillmar::checks::test {

// One result column of a scripted answer.
QJsonObject ColumnOf(const QString& name, const QString& type);
// A statement of the script answered with one result set; it matches the
// whole statement text.
QJsonObject AnswerEquals(const QString& sql, const QJsonArray& columns, const std::vector<QJsonArray>& rows);
// A statement of the script answered with an error.
QJsonObject RefuseEquals(const QString& sql, int number, const QString& message);
// A script with the test login and these statements.
QJsonObject ScriptOf(const QJsonArray& statements);

// The text of a fixture file of tests/monitor/checks/fixtures.
QString Fixture(const QString& name);

// Runs area checks against a scripted in-memory session that answers from a
// script in the simulator's format, made in the test: no socket, no login.
class AreaOnScript : public ::testing::Test {
protected:
    template <typename Record>
    using Check = std::function<QCoro::Task<Record>(const CheckContext&, std::stop_token)>;

    // Answers from now on as the script says (answers used in order, the
    // last repeating, across runs).
    void Serve(const QJsonObject& script);

    // Runs the check with a context of these facts and limits at
    // CheckTime() on the session.
    template <typename Record>
    Record Run(Check<Record> check, health::ServerFacts facts, health::HealthOptions options = {});

    // The statements the last run sent.
    QStringList Sent() const;
    // The typed parameters of each of those, in the same order, as the
    // simulator would record them.
    std::vector<Parameters> SentParameters() const;

    sql::ScriptedSession session_;
    std::size_t runStart_ = 0;
};

// Facts of a server of this kind, version and edition.
health::ServerFacts FactsOf(health::ServerKind kind, QString version = QStringLiteral("16.0.4135.4"),
                            QString edition = QStringLiteral("Enterprise Edition (64-bit)"));

} // namespace quillmar::checks::test

#include "run_task.h"

namespace quillmar::checks::test {

template <typename Record>
Record AreaOnScript::Run(Check<Record> check, health::ServerFacts facts, health::HealthOptions options) {
    runStart_ = session_.Received().size();
    const CheckContext context{&session_, std::move(facts), options, CheckTime()};
    return quillmar::test::RunTask(check(context, {}));
}

} // namespace quillmar::checks::test
