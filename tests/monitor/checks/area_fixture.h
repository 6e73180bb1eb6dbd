#pragma once

// Runs one area check against the simulator on a connection of its own, with
// a script made in the test.

#include "check_fixture.h"

#include "monitor/checks/check_context.h"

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

class AreaOnSimulator : public ::testing::Test {
protected:
    template <typename Record>
    using Check = std::function<QCoro::Task<Record>(const CheckContext&, std::stop_token)>;

    void Serve(const QJsonObject& script);

    // Opens a connection, runs the check with a context of these facts and
    // limits at CheckTime(), and closes the connection.
    template <typename Record>
    Record Run(Check<Record> check, health::ServerFacts facts, health::HealthOptions options = {});

    // The batches the check sent, without those of the login.
    QStringList Sent() const { return simulator_.Statements(); }
    // The typed parameters of each of those, in the same order.
    std::vector<Parameters> SentParameters() const { return ParametersSent(simulator_); }

    void TearDown() override;

    QCoro::Task<std::unique_ptr<sql::ISqlSession>> OpenAsync();

    sqlsim::Simulator simulator_;
    SimulatorSql sql_;
};

// Facts of a server of this kind, version and edition.
health::ServerFacts FactsOf(health::ServerKind kind, QString version = QStringLiteral("16.0.4135.4"),
                            QString edition = QStringLiteral("Enterprise Edition (64-bit)"));

template <typename Record>
QCoro::Task<Record> RunOnConnection(std::unique_ptr<sql::ISqlSession> connection,
                                    std::function<QCoro::Task<Record>(const CheckContext&, std::stop_token)> check,
                                    health::ServerFacts facts, health::HealthOptions options) {
    const CheckContext context{connection.get(), std::move(facts), options, CheckTime()};
    std::exception_ptr failure;
    Record record;
    try {
        record = co_await check(context, {});
    } catch (...) {
        failure = std::current_exception();
    }
    connection->Close();
    if (failure) std::rethrow_exception(failure);
    co_return record;
}

} // namespace quillmar::checks::test

#include "run_task.h"

namespace quillmar::checks::test {

template <typename Record>
Record AreaOnSimulator::Run(Check<Record> check, health::ServerFacts facts, health::HealthOptions options) {
    std::unique_ptr<sql::ISqlSession> connection = quillmar::test::RunTask(OpenAsync());
    simulator_.ClearRecords();
    return quillmar::test::RunTask(
        RunOnConnection<Record>(std::move(connection), std::move(check), std::move(facts), options));
}

} // namespace quillmar::checks::test
