#include "monitor/store/store_schema.h"

#include <QRegularExpression>

namespace quillmar::store::schema {
namespace {

constexpr QStringView kStep1Schema =
    u"IF SCHEMA_ID(N'quillmar') IS NULL EXEC (N'CREATE SCHEMA quillmar');";

constexpr QStringView kStep1Tables =
    u"CREATE TABLE quillmar.StoreVersion (Version int NOT NULL);\r\n"
    u"INSERT INTO quillmar.StoreVersion (Version) VALUES (0);\r\n"
    u"CREATE TABLE quillmar.MonitoredServer (\r\n"
    u"    ServerId int IDENTITY(1, 1) NOT NULL CONSTRAINT PK_MonitoredServer PRIMARY KEY,\r\n"
    u"    ServerKey nvarchar(400) NOT NULL CONSTRAINT UQ_MonitoredServer_Key UNIQUE,\r\n"
    u"    [Server] nvarchar(256) NOT NULL,\r\n"
    u"    [Database] nvarchar(128) NOT NULL,\r\n"
    u"    [Name] nvarchar(256) NULL,\r\n"
    u"    Kind tinyint NULL,\r\n"
    u"    [Version] nvarchar(128) NULL,\r\n"
    u"    FirstSeenUtc datetime2(0) NOT NULL,\r\n"
    u"    LastCheckedUtc datetime2(3) NULL,\r\n"
    u"    LastState tinyint NULL);\r\n"
    u"CREATE TABLE quillmar.HealthCheck (\r\n"
    u"    CheckId bigint IDENTITY(1, 1) NOT NULL CONSTRAINT PK_HealthCheck PRIMARY KEY,\r\n"
    u"    ServerId int NOT NULL CONSTRAINT FK_HealthCheck_Server REFERENCES quillmar.MonitoredServer (ServerId),\r\n"
    u"    CheckedUtc datetime2(3) NOT NULL,\r\n"
    u"    Overall tinyint NOT NULL,\r\n"
    u"    Error nvarchar(2000) NULL,\r\n"
    u"    Report varbinary(max) NOT NULL);\r\n"
    u"CREATE INDEX IX_HealthCheck_Server_Time ON quillmar.HealthCheck (ServerId, CheckedUtc DESC);\r\n"
    u"CREATE INDEX IX_HealthCheck_Time ON quillmar.HealthCheck (CheckedUtc);\r\n"
    u"CREATE TABLE quillmar.HealthArea (\r\n"
    u"    CheckId bigint NOT NULL CONSTRAINT FK_HealthArea_Check REFERENCES quillmar.HealthCheck (CheckId) ON DELETE CASCADE,\r\n"
    u"    Area tinyint NOT NULL,\r\n"
    u"    [State] tinyint NOT NULL,\r\n"
    u"    Summary nvarchar(2000) NOT NULL,\r\n"
    u"    CONSTRAINT PK_HealthArea PRIMARY KEY (CheckId, Area));\r\n"
    u"CREATE TABLE quillmar.Metric (\r\n"
    u"    CheckId bigint NOT NULL CONSTRAINT FK_Metric_Check REFERENCES quillmar.HealthCheck (CheckId) ON DELETE CASCADE,\r\n"
    u"    [Name] varchar(64) NOT NULL,\r\n"
    u"    [Value] float NOT NULL,\r\n"
    u"    CONSTRAINT PK_Metric PRIMARY KEY (CheckId, [Name]));";

constexpr QStringView kStep2 =
    u"CREATE TABLE quillmar.Alert (\r\n"
    u"    AlertKey uniqueidentifier NOT NULL CONSTRAINT PK_Alert PRIMARY KEY NONCLUSTERED,\r\n"
    u"    ServerKey nvarchar(400) NOT NULL,\r\n"
    u"    [Server] nvarchar(256) NOT NULL,\r\n"
    u"    [Database] nvarchar(128) NOT NULL,\r\n"
    u"    [Name] nvarchar(256) NOT NULL,\r\n"
    u"    [Rule] tinyint NOT NULL,\r\n"
    u"    [State] tinyint NOT NULL,\r\n"
    u"    WorstState tinyint NOT NULL,\r\n"
    u"    Message nvarchar(2000) NOT NULL,\r\n"
    u"    FiredUtc datetime2(3) NOT NULL,\r\n"
    u"    UpdatedUtc datetime2(3) NOT NULL,\r\n"
    u"    LastSentUtc datetime2(3) NOT NULL,\r\n"
    u"    ResolvedUtc datetime2(3) NULL);\r\n"
    u"CREATE CLUSTERED INDEX CX_Alert_Fired ON quillmar.Alert (FiredUtc);\r\n"
    u"CREATE INDEX IX_Alert_Open ON quillmar.Alert (ResolvedUtc, ServerKey);";

constexpr QStringView kStep3 =
    u"CREATE TABLE quillmar.QueryText (\r\n"
    u"    QueryHash varchar(18) NOT NULL CONSTRAINT PK_QueryText PRIMARY KEY,\r\n"
    u"    [Text] nvarchar(4000) NOT NULL,\r\n"
    u"    FirstSeenUtc datetime2(0) NOT NULL);\r\n"
    u"CREATE TABLE quillmar.QueryStat (\r\n"
    u"    CheckId bigint NOT NULL CONSTRAINT FK_QueryStat_Check REFERENCES quillmar.HealthCheck (CheckId) ON DELETE CASCADE,\r\n"
    u"    QueryHash varchar(18) NOT NULL,\r\n"
    u"    [Database] nvarchar(128) NOT NULL,\r\n"
    u"    Executions bigint NOT NULL,\r\n"
    u"    CpuMs float NOT NULL,\r\n"
    u"    DurationMs float NOT NULL,\r\n"
    u"    Reads bigint NOT NULL,\r\n"
    u"    Writes bigint NOT NULL,\r\n"
    u"    CONSTRAINT PK_QueryStat PRIMARY KEY (CheckId, QueryHash));\r\n"
    u"CREATE INDEX IX_QueryStat_Hash ON quillmar.QueryStat (QueryHash);";

constexpr QStringView kStep4 =
    u"CREATE TABLE quillmar.Inventory (\r\n"
    u"    ServerKey nvarchar(400) NOT NULL CONSTRAINT PK_Inventory PRIMARY KEY,\r\n"
    u"    [Server] nvarchar(256) NOT NULL,\r\n"
    u"    [Database] nvarchar(128) NOT NULL,\r\n"
    u"    [Name] nvarchar(256) NOT NULL,\r\n"
    u"    ReadUtc datetime2(3) NOT NULL,\r\n"
    u"    Findings int NOT NULL,\r\n"
    u"    Inventory varbinary(max) NOT NULL);";

// A statement of a step text, made to run only when what it makes is missing.
// Inside EXEC it is compiled only when it runs.
QString Completing(const QString& statement) {
    static const QRegularExpression createTable(QStringLiteral("^CREATE TABLE (quillmar\\.\\w+) \\("));
    static const QRegularExpression createIndex(
        QStringLiteral("^CREATE (?:CLUSTERED )?INDEX (\\w+) ON (quillmar\\.\\w+) \\("));
    static const QRegularExpression insertVersion(QStringLiteral("^INSERT INTO quillmar\\.StoreVersion "));
    QString body = statement;
    body.chop(1); // the closing ";"
    const QString exec = QStringLiteral("EXEC (N'") + QString(body).replace(u'\'', QStringLiteral("''")) +
                         QStringLiteral("');");
    if (const auto m = createTable.match(statement); m.hasMatch())
        return QStringLiteral("IF OBJECT_ID(N'%1', N'U') IS NULL ").arg(m.captured(1)) + exec;
    if (const auto m = createIndex.match(statement); m.hasMatch())
        return QStringLiteral("IF INDEXPROPERTY(OBJECT_ID(N'%1'), N'%2', N'IndexID') IS NULL ")
                   .arg(m.captured(2), m.captured(1)) +
               exec;
    if (insertVersion.match(statement).hasMatch())
        return QStringLiteral("IF NOT EXISTS (SELECT * FROM quillmar.StoreVersion) ") + exec;
    return statement;
}

} // namespace

const std::array<QStringList, kCurrentVersion>& Steps() {
    static const std::array<QStringList, kCurrentVersion> steps{
        QStringList{kStep1Schema.toString(), kStep1Tables.toString()},
        QStringList{kStep2.toString()},
        QStringList{kStep3.toString()},
        QStringList{kStep4.toString()},
    };
    return steps;
}

QStringList StepOneCompleting() {
    // The tables text holds one statement per run of lines ending in ";".
    QStringList statements;
    QString current;
    for (const QString& line : kStep1Tables.toString().split(QStringLiteral("\r\n"))) {
        if (!current.isEmpty()) current += QStringLiteral("\r\n");
        current += line;
        if (line.endsWith(u';')) {
            statements << Completing(current);
            current.clear();
        }
    }
    return {kStep1Schema.toString(), statements.join(QStringLiteral("\r\n"))};
}

} // namespace quillmar::store::schema
