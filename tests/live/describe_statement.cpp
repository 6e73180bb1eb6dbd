#include "describe_statement.h"

#include "live_support.h"
#include "run_task.h"
#include "scripted_json.h"
#include "sql/column.h"
#include "tds/errors.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace quillmar::live {
namespace {

// The describing call; the statement and its parameter declarations travel
// as parameters of their own.
const QString kDescribe =
    QStringLiteral("EXEC sp_describe_first_result_set @tsql = @tsql, @params = @params, @browse_information_mode = 0");

// Errors that say the server lacks an object or column the statement reads,
// may not let this login read it, or cannot describe such a statement.
bool MeansNotThere(const tds::SqlServerError& error) {
    static const QList<int> numbers = {
        207,   // invalid column name: a column of a later version
        208,   // invalid object name: a view of another edition, msdb
        229, 230, 297, 300, 916, // permissions: VIEW SERVER STATE, msdb
        2812,  // no such procedure
        4121,  // no such function
        40515, // Azure SQL Database: no other database by name
    };
    return std::all_of(error.Errors().begin(), error.Errors().end(), [](const tds::SqlError& e) {
        // 11500 to 11599: the metadata cannot be determined for this kind of statement.
        return numbers.contains(e.number) || (e.number >= 11500 && e.number < 11600);
    });
}

} // namespace

QString MonitorParameterType(const QString& name) {
    static const QHash<QString, QString> known = {
        {QStringLiteral("@rows"), QStringLiteral("int")},   {QStringLiteral("@hours"), QStringLiteral("int")},
        {QStringLiteral("@count"), QStringLiteral("int")},  {QStringLiteral("@ms"), QStringLiteral("bigint")},
        {QStringLiteral("@since"), QStringLiteral("datetime2(7)")},
        {QStringLiteral("@from"), QStringLiteral("date")},  {QStringLiteral("@hash"), QStringLiteral("varchar(18)")},
    };
    static const QRegularExpression hashList(QStringLiteral("^@h\\d+$"));
    if (hashList.match(name).hasMatch()) return QStringLiteral("varchar(18)");
    return known.value(name);
}

QString StoreParameterType(const QString& name) {
    static const QHash<QString, QString> known = {
        {QStringLiteral("@most"), QStringLiteral("int")},          {QStringLiteral("@key"), QStringLiteral("nvarchar(400)")},
        {QStringLiteral("@from"), QStringLiteral("datetime2(7)")}, {QStringLiteral("@to"), QStringLiteral("datetime2(7)")},
        {QStringLiteral("@name"), QStringLiteral("varchar(64)")},  {QStringLiteral("@id"), QStringLiteral("bigint")},
    };
    static const QRegularExpression nameList(QStringLiteral("^@n\\d+$"));
    if (nameList.match(name).hasMatch()) return QStringLiteral("varchar(64)");
    return known.value(name);
}

QString DeclarationsOf(const QString& text, QString (*typeOf)(const QString&)) {
    static const QRegularExpression name(QStringLiteral("(?<![@\\w])@\\w+"));
    QStringList declarations;
    QStringList seen;
    for (auto it = name.globalMatch(text); it.hasNext();) {
        const QString found = it.next().captured(0);
        const QString type = typeOf(found);
        if (type.isEmpty() || seen.contains(found, Qt::CaseInsensitive)) continue;
        seen.append(found);
        declarations.append(found + u' ' + type);
    }
    return declarations.join(QStringLiteral(", "));
}

Described Describe(sql::ISqlSession& session, const sql::StatementText& statement,
                   QString (*typeOf)(const QString&)) {
    const QList<sql::SqlParameter> parameters{
        sql::SqlParameter::NVarChar(QStringLiteral("@tsql"), sql::SqlParameter::kMax, statement.Text),
        sql::SqlParameter::NVarChar(QStringLiteral("@params"), sql::SqlParameter::kMax,
                                    DeclarationsOf(statement.Text, typeOf))};
    Described described;
    try {
        sql::RowReader reader = test::RunTask(session.QueryAsync(sql::SqlCommand(kDescribe, parameters)), kTaskLimit);
        const auto ordinal = [&reader](QStringView name) {
            for (int i = 0; i < reader.FieldCount(); ++i)
                if (reader.Columns()[i].Name == name) return i;
            throw StatementFailed(kDescribe, std::runtime_error("no column " + name.toString().toStdString()));
        };
        const int hidden = ordinal(u"is_hidden");
        const int name = ordinal(u"name");
        const int type = ordinal(u"system_type_name");
        for (;;) {
            const bool more = test::RunTask(reader.ReadAsync(), kTaskLimit);
            if (!more) break;
            if (sql::Column::Int(reader, hidden) == 1) continue;
            described.columns.append(sql::ResultColumn(sql::Column::Text(reader, name),
                                                       test::FamilyOfType(sql::Column::Text(reader, type))));
        }
        test::RunTask(reader.CloseAsync(), kTaskLimit);
    } catch (const tds::SqlServerError& error) {
        if (!MeansNotThere(error)) throw StatementFailed(statement.Shape.Statement.toString(), error);
        described.notThere = ErrorText(error);
    }
    return described;
}

int HoldDescribed(sql::ISqlSession& session, const std::vector<sql::StatementText>& statements,
                  QString (*typeOf)(const QString&), QStringList* notDescribed) {
    int checked = 0;
    // The statements not described, by the server's reason.
    QMap<QString, QStringList> notThere;
    for (const sql::StatementText& statement : statements) {
        const QString name = statement.Shape.Statement.toString();
        const Described described = Describe(session, statement, typeOf);
        if (described.notThere) {
            if (!notThere[*described.notThere].contains(name)) notThere[*described.notThere].append(name);
            if (notDescribed && !notDescribed->contains(name)) notDescribed->append(name);
            continue;
        }
        ++checked;
        try {
            sql::CheckColumns(statement.Shape, described.columns);
        } catch (const sql::ResultShapeError& error) {
            ADD_FAILURE() << error.what();
        }
    }
    for (auto it = notThere.cbegin(); it != notThere.cend(); ++it) {
        std::printf("Not described here (%s): %s\n", qPrintable(it.key()),
                    qPrintable(it.value().join(QStringLiteral(", "))));
    }
    return checked;
}

} // namespace quillmar::live
