#pragma once

// A statement described by the server with sp_describe_first_result_set, to
// be held against the columns it declares. A statement over objects the
// server lacks (a view of another edition or version, msdb where there is
// none, a store not made in this database) or may not read is not described
// and carries the server's reason instead; any other refusal fails.

#include "sql/sql_session.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quillmar::live {

struct Described {
    QList<sql::ResultColumn> columns;
    std::optional<QString> notThere;
};

// The SQL type of a parameter the monitor's server reads take (hash lists
// @h0, @h1, ... included), and of one the history store's reads take (name
// lists @n0, @n1, ...); empty for other @-names, which are a text's own
// variables or XPath attributes.
QString MonitorParameterType(const QString& name);
QString StoreParameterType(const QString& name);

// "@rows int, @since datetime2(7)": the declarations of the parameters the
// text uses, each once, typed by `typeOf` (empty: not a parameter).
QString DeclarationsOf(const QString& text, QString (*typeOf)(const QString&));

// Describes the statement on the session, its parameters typed by `typeOf`.
Described Describe(sql::ISqlSession& session, const sql::StatementText& statement,
                   QString (*typeOf)(const QString&));

// Holds each statement the server describes against its declaration (a
// failure for each that differs), and prints the statements not described by
// reason. Returns how many were described and held.
int HoldDescribed(sql::ISqlSession& session, const std::vector<sql::StatementText>& statements,
                  QString (*typeOf)(const QString&), QStringList* notDescribed = nullptr);

} // namespace quillmar::live
