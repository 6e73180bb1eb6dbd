#pragma once

// A simulator script: the server's version and logins, and for each kind of
// statement the responses to send, in order, the last one repeating (or the
// whole list over again, for a statement that cycles). Values
// are encoded into TDS column data when the script is read, so a bad value is
// reported with its JSON path before any client connects.

#include "protocol.h"
#include "simulator.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillmar::sqlsim {

// Rows kept only where one column's value lies between the values of two
// parameters of the request, both bounds included: a window of times or
// numbers that a statement's WHERE clause would cut from the rows.
struct WindowValue {
    qint64 ticks = 0;  // dates: 100 ns since 0001-01-01 UTC
    double number = 0;
};

struct RowWindow {
    int column = 0;
    QString from;  // parameter names, "@" first
    QString to;
    bool dates = false;  // the column holds dates and times, else numbers
};

// A script's times moved with the clock: every date and time it sends is
// moved by the time passed between `ticks` (when the script describes the
// server) and the moment of the answer.
struct ScriptClock {
    qint64 ticks = 0;  // 100 ns since 0001-01-01 UTC
};

// Times of a result set that move with the clock in whole steps rather than
// by every second: events that happen at a steady rhythm (a deadlock every
// few hours) keep each its own moment, and the next one appears when it is
// due. A step begins every `every` ticks counted from `from` (a moment of the
// script's clock, the newest event).
struct ClockSteps {
    qint64 every = 0;  // ticks, above 0
    qint64 from = 0;   // 100 ns since 0001-01-01 UTC
};

struct ResultSet {
    std::vector<ColumnDef> columns;
    QByteArray metadata;  // the COLMETADATA token
    QByteArray rows;      // the ROW and NBCROW tokens of one pass over "rows"
    qint64 rowCount = 0;  // rows in one pass
    qint64 repeat = 1;    // passes
    std::optional<RowWindow> between;
    // With a window: each row's tokens and the value it is judged by (none
    // for NULL, which no window holds).
    std::vector<QByteArray> rowTokens;
    std::vector<std::optional<WindowValue>> rowValues;
    // With a script clock and a column of dates or times: the rows as the
    // script gives them, encoded again for each answer's moment (the last
    // encoding kept for answers in the same second).
    std::optional<QJsonArray> movingRows;
    std::optional<ScriptClock> clock;
    std::optional<ClockSteps> steps;
    // The dates and times written inside its text cells (an event's
    // timestamp in an XML document) move with the clock too.
    bool movesTexts = false;
    struct Moved {
        std::mutex mutex;
        std::optional<qint64> seconds;
        QByteArray rows;
        std::vector<QByteArray> rowTokens;
        std::vector<std::optional<WindowValue>> rowValues;
    };
    std::shared_ptr<Moved> moved;

    // The rows of one pass for a request with these parameters, answered at
    // `nowTicks` (100 ns since 0001-01-01 UTC), and their number: all of them
    // without a window; with one, those it holds (none when a bound is
    // missing or NULL, as SQL compares with NULL).
    std::pair<QByteArray, qint64> RowsFor(const std::vector<RecordedParameter>& parameters, qint64 nowTicks = 0) const;
};

// What a misbehaving server sends over and over, as fast as the client
// takes it: one kind of token, or packets with nothing in them. The stream
// ends after `count` (by default never) or at ATTENTION or the connection's
// end.
struct Flood {
    enum class Kind { Info, Error, DoneMore, Columns, EmptyPackets };
    Kind kind = Kind::Info;
    qint64 count = qint64(1) << 50;
};

struct Response {
    int delayMs = 0;
    bool drop = false;
    std::vector<ResultSet> results;
    std::vector<ServerMessage> infos;
    std::vector<ServerMessage> errors;
    std::optional<qint64> rowsAffected;
    // Sent after the infos, before anything else.
    std::optional<Flood> flood;
    // A message nobody asked for, sent right after this response's end.
    std::shared_ptr<const Response> stray;
    // A response cut short: its message ends early, without its final DONE.
    enum class Cut { None, AfterRows, AfterFirstDone };
    Cut cut = Cut::None;
};

// One parameter an RPC must carry: its name, and when given its declared
// type and its value (a text compares with the canonical text, a number
// numerically, true/false with bit, null with NULL).
struct ParameterMatch {
    QString name;
    std::optional<QString> type;  // normalized ("varchar(18)")
    std::optional<QJsonValue> value;

    bool Matches(const RecordedParameter& parameter) const;
};

struct StatementMatch {
    enum class Kind { Equals, Contains, Regex };
    Kind kind = Kind::Equals;
    QString equals;
    QStringList contains;
    QRegularExpression regex;
    std::vector<ParameterMatch> parameters;

    bool Matches(const QString& text, const std::vector<RecordedParameter>& given = {}) const;
};

struct ScriptStatement {
    StatementMatch match;
    std::vector<Response> responses;
    // After the last response the first comes again, so a script can give
    // values that keep moving for as long as clients ask.
    bool cycle = false;
};

struct ScriptLogin {
    QString user;
    QString password;
};

// Entra sign-in: the authority (STS URL) and resource (SPN) that FEDAUTHINFO
// names, and the tokens accepted, each for one user.
struct EntraSignIn {
    QString stsUrl;
    QString spn;
    struct Token {
        QString token;
        QString user;
    };
    std::vector<Token> tokens;

    // The user of an accepted token; none for any other.
    std::optional<QString> UserOf(const QString& token) const;
};

// Where a login is sent instead of being served here.
struct Routing {
    QString server;
    quint16 port = 0;
};

struct Script {
    ServerVersion version;
    QString serverName = QStringLiteral("sqlsim");
    QString database = QStringLiteral("master");
    const Collation* collation = &DefaultCollation();
    // None: any user and password may log in.
    std::optional<std::vector<ScriptLogin>> logins;
    // None: a login may name any database. Else a login naming another is
    // refused with 4060 and 18456, as SQL Server refuses a missing one.
    std::optional<QStringList> databases;
    // With Entra sign-in, every login must bring an accepted token.
    std::optional<EntraSignIn> entra;
    std::optional<Routing> routing;
    // Sent in every login's response before its LOGINACK.
    std::optional<Flood> loginFlood;
    // When set, the script's dates and times move with the clock.
    std::optional<ScriptClock> clock;
    std::vector<ScriptStatement> statements;

    // The first statement whose match holds, or -1.
    int Find(const QString& text, const std::vector<RecordedParameter>& parameters = {}) const;
};

// Reads a script; throws JsonError naming the path of what is wrong.
std::shared_ptr<const Script> ParseScript(const QByteArray& json);

// The error a server answers for a statement naming an object it lacks:
// 208 "Invalid object name '...'." with the first object the statement names.
ServerMessage InvalidObjectError(const QString& statement, const QString& server);

// Whether a statement only sets session options (SET ...), which a server
// runs without a result.
bool IsSessionOptions(const QString& statement);

} // namespace quillmar::sqlsim
