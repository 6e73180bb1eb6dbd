#pragma once

#include "sql/sql_session.h"
#include "tds/errors.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace quillmar::sql {

// A session that answers from a script held in memory: each statement text
// has its canned answers (a result or a SQL Server error), given in turn and
// the last one again for every later run. It records every statement with
// its parameters and time-out, transaction steps included, so that a test
// can check what was sent. A text without answers goes to the fallback, if
// one is set, else raises InvalidOperationError naming it; a stop request
// raises OperationCanceledError before the statement runs.
class ScriptedSession final : public ISqlSession {
public:
    // A first result. No columns: those the statement declares, or unnamed
    // ones of any family as many as the first row has.
    struct Result {
        Result() = default;
        Result(std::vector<std::vector<SqlValue>> rows, QList<ResultColumn> columns = {}, int64_t recordsAffected = -1)
            : Rows(std::move(rows)), Columns(std::move(columns)), RecordsAffected(recordsAffected) {}
        std::vector<std::vector<SqlValue>> Rows;
        QList<ResultColumn> Columns;
        int64_t RecordsAffected = -1;
    };
    using Answer = std::variant<Result, tds::SqlServerError>;

    // A statement as the session received it.
    struct Sent {
        QString Text;
        QList<SqlParameter> Parameters;
        std::optional<std::chrono::seconds> Timeout;
    };

    // The texts under which transaction steps are recorded and may be
    // scripted to fail; unscripted, they succeed.
    static const QString BeginText;
    static const QString CommitText;
    static const QString RollbackText;

    explicit ScriptedSession(QString serverVersion = QStringLiteral("16.00.4135"));

    // Adds answers for the text (matched exactly), after any it has.
    ScriptedSession& On(const QString& text, Answer answer);
    ScriptedSession& On(const QString& text, std::vector<Answer> answers);
    // Answers every text that has no answers of its own.
    using Fallback = std::function<Answer(const QString& text)>;
    ScriptedSession& Otherwise(Fallback fallback);
    // A SQL Server error of this number, message and class.
    static tds::SqlServerError Error(int number, const QString& message = QStringLiteral("Refused by the script."),
                                     uint8_t severity = 14);

    const std::vector<Sent>& Received() const { return received_; }
    // The texts of Received, in order.
    QStringList Texts() const;

    QCoro::Task<void> BeginTransactionAsync(std::stop_token stop = {}) override;
    QCoro::Task<void> CommitAsync(std::stop_token stop = {}) override;
    QCoro::Task<void> RollbackAsync(std::stop_token stop = {}) override;
    bool InTransaction() const override { return inTransaction_; }
    QString ServerVersion() const override { return serverVersion_; }
    bool IsOpen() const override { return open_; }
    void Close() override { open_ = false; }

protected:
    QCoro::Task<std::unique_ptr<RowSource>> OpenRowsAsync(SqlCommand command, std::stop_token stop) override;

private:
    struct Script {
        std::vector<Answer> answers;
        std::size_t next = 0;
    };
    // Records the statement and takes its next answer; raises a scripted
    // error. A transaction step without answers succeeds.
    Result Take(const SqlCommand& command, const std::stop_token& stop, bool step = false);

    QString serverVersion_;
    std::map<QString, Script> scripts_;
    Fallback fallback_;
    std::vector<Sent> received_;
    bool inTransaction_ = false;
    bool open_ = true;
};

} // namespace quillmar::sql
