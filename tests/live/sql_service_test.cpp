// SqlService against a live server: a SQL-login target opens and writes its
// "Sql" line; a password the server refuses is forgotten, in memory and in
// the secret store.

#include "live_support.h"

#include "memory_secret_store.h"
#include "core/diagnostics.h"
#include "run_task.h"
#include "sql/sql_passwords.h"
#include "sql/tds_session.h"
#include "sql/sql_service_impl.h"
#include "sql/tds_session.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace quillmar::live {
namespace {

class LiveSqlService : public LiveTest {
protected:
    void SetUp() override {
        LiveTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(logs_.isValid());
        log_ = DiagnosticLog::TurnOn(logs_.path());
        ASSERT_TRUE(log_);
    }
    void TearDown() override { DiagnosticLog::TurnOff(); }

    sql::SqlTarget Target() const {
        return {Live().server, Live().database, sql::SqlSignIn::SqlLogin, Live().trustServerCertificate, Live().user};
    }

    // The messages of the log's "Sql" lines, each number of milliseconds made "N".
    QStringList SqlLines() const {
        static const QRegularExpression prefix(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}Z \[Sql\] )"));
        static const QRegularExpression millis(QStringLiteral(R"(\b\d+ ms\b)"));
        QStringList lines;
        for (const QString& line : LogText().split(QStringLiteral("\r\n")))
            if (prefix.match(line).hasMatch()) lines << QString(line).remove(prefix).replace(millis, QStringLiteral("N ms"));
        return lines;
    }
    QString LogText() const {
        QFile file(*log_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir logs_;
    std::optional<QString> log_;
    std::shared_ptr<test::MemorySecretStore> store_ = std::make_shared<test::MemorySecretStore>();
    std::shared_ptr<SqlPasswords> passwords_ = std::make_shared<SqlPasswords>(store_);
    sql::SqlService service_{{}, passwords_};
};

TEST_F(LiveSqlService, OpensASqlLoginTargetAndLogsIt) {
    passwords_->Set(Live().server, Live().user, Live().PasswordText(), false);
    const sql::SqlTarget target = Target();
    std::unique_ptr<sql::ISqlSession> session;
    try {
        session = test::RunTask(service_.OpenAsync(target, {}), kTaskLimit);
    } catch (const std::exception& e) {
        throw StatementFailed(QStringLiteral("(SqlService opening %1)").arg(sql::SqlService::Describe(target)), e);
    }
    auto* tds = dynamic_cast<sql::TdsSession*>(session.get());
    ASSERT_TRUE(tds && tds->IsOpen());
    tds::Connection* connection = &tds->Connection();
    // The connection carries the service's application name to the server.
    ExpectRow(Query(*connection, QStringLiteral("SELECT APP_NAME() AS app_name;")), 0,
              {{"app_name", {"nvarchar"}, QStringLiteral("Quillmar")}});
    EXPECT_EQ(SqlLines(), QStringList{QStringLiteral("Opened ") + sql::SqlService::Describe(target) +
                                      QStringLiteral(" in N ms, SQL Server ") + connection->ServerVersion()});
    EXPECT_FALSE(LogText().contains(Live().PasswordText())) << "the diagnostics log holds the password";
}

TEST_F(LiveSqlService, ForgetsAPasswordTheServerRefuses) {
    const QString wrong = QStringLiteral("not-the-password-") + QUuid::createUuid().toString(QUuid::Id128);
    passwords_->Set(Live().server, Live().user, wrong, true);
    ASSERT_EQ(store_->secrets.size(), 1u);
    const sql::SqlTarget target = Target();
    try {
        test::RunTask(service_.OpenAsync(target, {}), kTaskLimit);
        FAIL() << "(SqlService opening " << sql::SqlService::Describe(target).toStdString()
               << " with a wrong password) succeeded";
    } catch (const SqlPasswordRequiredException& e) {
        EXPECT_TRUE(e.WasRefused()) << e.Message().toStdString();
        EXPECT_EQ(e.Server(), Live().server);
        EXPECT_EQ(e.UserName(), Live().user);
        EXPECT_EQ(e.Message(), QStringLiteral("SQL Server refused the password for %1 on %2. Enter it again.")
                                   .arg(Live().user, Live().server));
    }
    EXPECT_FALSE(passwords_->Get(Live().server, Live().user).has_value()) << "the refused password is still remembered";
    EXPECT_TRUE(store_->secrets.empty()) << "the refused password is still in the secret store";
    EXPECT_EQ(SqlLines(), QStringList{QStringLiteral("Opening ") + sql::SqlService::Describe(target) +
                                      QStringLiteral(": SQL Server refused the login's password (18456)")});
}

} // namespace
} // namespace quillmar::live
