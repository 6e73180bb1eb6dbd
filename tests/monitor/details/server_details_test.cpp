#include "monitor/details/server_details_service.h"

#include "base/errors.h"
#include "monitor/details/detail_statements.h"
#include "record_printers.h"
#include "run_task.h"
#include "simulator_fixture.h"
#include "tds/errors.h"
#include "utc.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTimer>

#include <chrono>
#include <vector>

using namespace quillmar;
using namespace quillmar::details;
using health::HealthState;
using quillmar::test::RunTask;

namespace {

const DateTime kDetailsNow = DateTime::FromParts(2026, 11, 1, 10, 0, 0, 0, DateTimeKind::Utc);

using ::quillmar::test::Utc;

struct Reads {
    std::unique_ptr<sqlsim::Simulator> simulator;
    test::SimulatorSql sql;
    ServerDetailsService service{sql.Service, [] { return kDetailsNow; }};
    sql::SqlTarget target;

    explicit Reads(const QJsonObject& script) : simulator(test::StartSimulator(script)) {
        sql.Remember(*simulator);
        target = test::TargetOn(*simulator);
    }
    explicit Reads(const QString& script) : Reads(test::ReadScript(script)) {}

    FileIoReport FileIo(std::stop_token token = {}) {
        return RunTask(service.FileIoAsync(target, token), std::chrono::seconds(30));
    }
    SessionsReport Sessions(std::stop_token token = {}) {
        return RunTask(service.SessionsAsync(target, token), std::chrono::seconds(30));
    }
    bool Closed() const {
        return test::WaitUntil([this] { return simulator->OpenConnections() == 0; });
    }
};

FileLatency File(const char* database, const char* file, const char* path, const char* type, double sizeMb,
                 qint64 reads, qint64 writes, double readMb, double writtenMb, std::optional<double> readMs,
                 std::optional<double> writeMs, HealthState state) {
    return {QString::fromUtf8(database), QString::fromUtf8(file), QString::fromUtf8(path), QString::fromUtf8(type),
            sizeMb, reads, writes, readMb, writtenMb, readMs, writeMs, state};
}

// The server-wide files of the scripts, most severe first.
std::vector<FileLatency> ServerFiles() {
    return {
        File("Sales", "Sales_log", "L:\\Log\\Sales_log.ldf", "LOG", 4096, 10, 5000, 0.5, 900, 0.5, 50.0,
             HealthState::Critical),
        File("Sales", "Sales", "D:\\Data\\Sales.mdf", "ROWS", 20480, 1000, 300, 2048, 12, 20.0, 2.0,
             HealthState::Warning),
        // 500 ms a read, but under 100 reads: Ok, and first of the Ok files.
        File("tempdb", "tempdev", "T:\\tempdb.mdf", "ROWS", 8192, 99, 10, 99, 1, 500.0, 1.0, HealthState::Ok),
        File("master", "master", "C:\\Data\\master.mdf", "ROWS", 5.2, 500, 100, 10, 1.2, 2.0, 0.5, HealthState::Ok),
        File("alpha", "alpha", "D:\\Data\\alpha.mdf", "ROWS", 8, 100, 0, 1, 0, 1.0, std::nullopt, HealthState::Ok),
        File("Archive", "Archive", "D:\\Data\\Archive.mdf", "ROWS", 0.1, 0, 0, 0, 0, std::nullopt, std::nullopt,
             HealthState::Ok),
    };
}

void ExpectFileIo(const FileIoReport& actual, std::optional<DateTime> since, const std::vector<FileLatency>& files,
                  std::optional<QString> note = std::nullopt) {
    EXPECT_EQ(actual.ReadUtc, kDetailsNow);
    EXPECT_EQ(actual.SinceUtc, since);
    EXPECT_EQ(actual.Files.Items(), files);
    EXPECT_EQ(actual.Note, note);
}

SessionInfo Session(int id, const char* login, const char* host, const char* program, const char* database,
                    const char* status, std::optional<QString> command, qint64 cpu, qint64 reads, qint64 writes,
                    DateTime login_, DateTime lastBatch, std::optional<QString> waitType, std::optional<qint64> waitMs,
                    std::optional<int> blockedBy, int blocking, int openTransactions,
                    std::optional<QString> statement, HealthState state) {
    return {id,        QString::fromUtf8(login),
            QString::fromUtf8(host), QString::fromUtf8(program),
            QString::fromUtf8(database), QString::fromUtf8(status),
            std::move(command), cpu,
            reads,     writes,
            login_,    lastBatch,
            std::move(waitType), waitMs,
            blockedBy, blocking,
            openTransactions, std::move(statement),
            state};
}

} // namespace

TEST(ServerDetails, FileIoOfEachKind) {
    struct Case {
        const char* script;
        std::optional<DateTime> since;
        std::vector<FileLatency> files;
    };
    const Case cases[] = {
        {"details-sqlserver", Utc(2026, 10, 28, 6), ServerFiles()},
        {"details-azure-sql-managed-instance", Utc(2026, 10, 30, 22, 15), ServerFiles()},
        {"details-amazon-rds", Utc(2026, 10, 29, 1), ServerFiles()},
        // The connection's own database only; the start time is not there.
        {"details-azure-sql-database",
         std::nullopt,
         {File("shop", "data_0", "https://x.blob/shop.mdf", "ROWS", 2048, 5000, 800, 4096, 64, 8.0, 4.0,
               HealthState::Ok),
          File("shop", "log", "https://x.blob/shop.ldf", "LOG", 512, 0, 9000, 0, 700, std::nullopt, 3.0,
               HealthState::Ok)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Reads reads(QString::fromUtf8(c.script));
        ExpectFileIo(reads.FileIo(), c.since, c.files);
        const bool azureDatabase = QByteArray(c.script) == "details-azure-sql-database";
        EXPECT_EQ(reads.simulator->Statements(),
                  (QStringList{statements::Kind.Text(),
                               (azureDatabase ? statements::DatabaseFiles : statements::ServerFiles).Text(),
                               statements::Started.Text()}));
        EXPECT_TRUE(reads.Closed());
    }
}

TEST(ServerDetails, FileIoKeepsItsFilesWhenTheStartTimeIsRefused) {
    for (int error : {297, 208}) {
        QJsonObject script = test::ReadScript(QStringLiteral("details-sqlserver"));
        test::SetResponses(script, statements::Started, QJsonArray{test::ErrorResponse(error)});
        Reads reads(script);
        ExpectFileIo(reads.FileIo(), std::nullopt, ServerFiles());
    }
    QJsonObject script = test::ReadScript(QStringLiteral("details-sqlserver"));
    test::SetResponses(script, statements::Started, QJsonArray{test::ErrorResponse(1205)});
    Reads reads(script);
    EXPECT_THROW(reads.FileIo(), tds::SqlServerError);
}

TEST(ServerDetails, FileIoRefusedGivesThePermissionNote) {
    for (QStringView statement : {statements::Kind, statements::ServerFiles}) {
        QJsonObject script = test::ReadScript(QStringLiteral("details-sqlserver"));
        test::SetResponses(script, statement,
                           QJsonArray{test::ErrorResponse(300, QStringLiteral("VIEW SERVER STATE permission was "
                                                                              "denied on object 'server'."))});
        Reads reads(script);
        const FileIoReport report = reads.FileIo();
        EXPECT_EQ(report, (FileIoReport{kDetailsNow, std::nullopt, {}, ServerDetailsService::ViewServerStateNote}));
        EXPECT_EQ(*report.Note,
                  "The sign-in needs VIEW SERVER STATE to see this. Grant it with: GRANT VIEW SERVER STATE TO "
                  "[login];");
        EXPECT_TRUE(reads.Closed());
    }
}

TEST(ServerDetails, OtherFailuresReachTheCaller) {
    QJsonObject script = test::ReadScript(QStringLiteral("details-sqlserver"));
    test::SetResponses(script, statements::ServerFiles, QJsonArray{test::ErrorResponse(1205)});
    test::SetResponses(script, statements::Sessions, QJsonArray{test::ErrorResponse(8623)});
    Reads reads(script);
    EXPECT_THROW(reads.FileIo(), tds::SqlServerError);
    EXPECT_THROW(reads.Sessions(), tds::SqlServerError);
    EXPECT_TRUE(reads.Closed());

    // An unreachable server fails the open, outside the guard.
    const sql::SqlTarget nowhere{QStringLiteral("127.0.0.1,1"), QStringLiteral("master"), sql::SqlSignIn::SqlLogin,
                                 true, QStringLiteral("monitor")};
    reads.sql.Passwords->Set(nowhere.Server, QStringLiteral("monitor"), QStringLiteral("sim-only-password"), false);
    EXPECT_THROW(RunTask(reads.service.SessionsAsync(nowhere, {}), std::chrono::seconds(30)), tds::SqlServerError);
}

TEST(ServerDetails, CancelledReadIsNeverAPermissionNote) {
    QJsonObject script = test::ReadScript(QStringLiteral("details-sqlserver"));
    QJsonObject slow = test::ErrorResponse(300);
    slow.insert(QStringLiteral("delayMs"), 5000);
    test::SetResponses(script, statements::Sessions, QJsonArray{slow});
    Reads reads(script);
    std::stop_source stop;
    QTimer::singleShot(300, [&stop] { stop.request_stop(); });
    EXPECT_THROW(reads.Sessions(stop.get_token()), OperationCanceledError);
    EXPECT_TRUE(reads.Closed());
}

TEST(ServerDetails, SessionsOfEachKind) {
    QString select = QStringLiteral("SELECT ");
    for (int i = 0; i < 1700; ++i) select += QStringLiteral("x, ");
    select += QStringLiteral("y FROM dbo.Big");
    const QString shortened = select.left(2000) + QChar(u'\u2026');

    const std::vector<SessionInfo> expected{
        Session(55, "app", "APP02", "Orders Service", "Sales", "sleeping", QStringLiteral("AWAITING COMMAND"), 2, 1, 0,
                Utc(2026, 11, 1, 9, 10), Utc(2026, 11, 1, 9, 40), std::nullopt, 0, std::nullopt, 1, 2,
                QStringLiteral(""), HealthState::Critical),
        Session(60, "app", "APP01", "Orders Service", "Sales", "suspended", QStringLiteral("UPDATE"), 10, 5, 0,
                Utc(2026, 11, 1, 9), Utc(2026, 11, 1, 9, 59).AddSeconds(30), QStringLiteral("LCK_M_X"), 25000, 55,
                0, 1, QStringLiteral("UPDATE dbo.Orders SET Status = @s WHERE Id = @id"), HealthState::Warning),
        Session(70, "report", "BI01", "Reports", "Sales", "running", QStringLiteral("SELECT"), 90000, 500000, 0,
                Utc(2026, 11, 1, 7), Utc(2026, 11, 1, 9, 50), QStringLiteral("CXPACKET"), 12, std::nullopt, 0, 0,
                shortened, HealthState::Ok),
        Session(80, "batch", "BATCH01", "Loader", "Sales", "runnable", QStringLiteral("INSERT"), 90000, 10, 20,
                Utc(2026, 11, 1, 6), Utc(2026, 11, 1, 9, 55), std::nullopt, std::nullopt, std::nullopt, 0, 1,
                QStringLiteral("INSERT dbo.Stage SELECT 1"), HealthState::Ok),
        Session(61, "CONTOSO\\ann", "WS-ANN", "SSMS", "", "sleeping", std::nullopt, 4200, 900, 3, Utc(2026, 11, 1, 8),
                Utc(2026, 11, 1, 9, 58), std::nullopt, std::nullopt, std::nullopt, 0, 0, std::nullopt,
                HealthState::Ok),
    };
    for (const char* name :
         {"details-sqlserver", "details-azure-sql-database", "details-azure-sql-managed-instance", "details-amazon-rds"}) {
        SCOPED_TRACE(name);
        Reads reads(QString::fromUtf8(name));
        const SessionsReport report = reads.Sessions();
        EXPECT_EQ(report.ReadUtc, kDetailsNow);
        EXPECT_EQ(report.Sessions.Items(), expected);
        EXPECT_EQ(report.Note, std::nullopt);
        // One statement, the same on every kind of server.
        EXPECT_EQ(reads.simulator->Statements(), QStringList{statements::Sessions.Text()});
        EXPECT_TRUE(reads.Closed());
    }
    EXPECT_EQ(expected[2].Statement->size(), 2001);
}

TEST(ServerDetails, SessionsRefusedGiveThePermissionNote) {
    QJsonObject script = test::ReadScript(QStringLiteral("details-sqlserver"));
    test::SetResponses(script, statements::Sessions, QJsonArray{test::ErrorResponse(297)});
    Reads reads(script);
    EXPECT_EQ(reads.Sessions(), (SessionsReport{kDetailsNow, {}, ServerDetailsService::ViewServerStateNote}));
}
