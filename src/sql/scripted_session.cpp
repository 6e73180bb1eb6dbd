#include "sql/scripted_session.h"

#include "base/errors.h"

namespace quillmar::sql {

namespace {

class ScriptedRows final : public RowSource {
public:
    ScriptedRows(ScriptedSession::Result result, QList<ResultColumn> columns)
        : result_(std::move(result)), columns_(std::move(columns)) {}
    QList<ResultColumn> Columns() const override { return columns_; }
    QCoro::Task<bool> ReadAsync(std::stop_token stop) override {
        if (stop.stop_requested()) throw OperationCanceledError();
        if (next_ >= result_.Rows.size()) {
            current_ = nullptr;
            co_return false;
        }
        current_ = &result_.Rows[next_++];
        co_return true;
    }
    const SqlValue& Value(int ordinal) const override {
        if (!current_) throw InvalidOperationError(QStringLiteral("There is no current row to read."));
        return (*current_)[static_cast<std::size_t>(ordinal)];
    }
    QCoro::Task<int64_t> CloseAsync(std::stop_token) override {
        next_ = result_.Rows.size();
        current_ = nullptr;
        co_return result_.RecordsAffected;
    }

private:
    ScriptedSession::Result result_;
    QList<ResultColumn> columns_;
    std::size_t next_ = 0;
    const std::vector<SqlValue>* current_ = nullptr;
};

} // namespace

const QString ScriptedSession::BeginText = QStringLiteral("BEGIN TRANSACTION");
const QString ScriptedSession::CommitText = QStringLiteral("COMMIT TRANSACTION");
const QString ScriptedSession::RollbackText = QStringLiteral("ROLLBACK TRANSACTION");

ScriptedSession::ScriptedSession(QString serverVersion) : serverVersion_(std::move(serverVersion)) {}

ScriptedSession& ScriptedSession::On(const QString& text, Answer answer) {
    scripts_[text].answers.push_back(std::move(answer));
    return *this;
}

ScriptedSession& ScriptedSession::On(const QString& text, std::vector<Answer> answers) {
    for (Answer& answer : answers) On(text, std::move(answer));
    return *this;
}

ScriptedSession& ScriptedSession::Otherwise(Fallback fallback) {
    fallback_ = std::move(fallback);
    return *this;
}

tds::SqlServerError ScriptedSession::Error(int number, const QString& message, uint8_t severity) {
    tds::SqlError error;
    error.number = number;
    error.state = 1;
    error.severity = severity;
    error.message = message;
    return tds::SqlServerError({error});
}

QStringList ScriptedSession::Texts() const {
    QStringList texts;
    for (const Sent& sent : received_) texts.append(sent.Text);
    return texts;
}

ScriptedSession::Result ScriptedSession::Take(const SqlCommand& command, const std::stop_token& stop, bool step) {
    if (!open_) throw InvalidOperationError(QStringLiteral("The session is closed."));
    if (stop.stop_requested()) throw OperationCanceledError();
    received_.push_back(Sent{command.Text, command.Parameters, command.Timeout});
    const auto found = scripts_.find(command.Text);
    if (found == scripts_.end() || found->second.answers.empty()) {
        if (step) return Result{};
        if (!fallback_) throw InvalidOperationError(QStringLiteral("The script has no answer for: ") + command.Text);
        Answer answer = fallback_(command.Text);
        if (const auto* error = std::get_if<tds::SqlServerError>(&answer)) throw *error;
        return std::get<Result>(std::move(answer));
    }
    Script& script = found->second;
    const Answer& answer = script.answers[std::min(script.next, script.answers.size() - 1)];
    ++script.next;
    if (const auto* error = std::get_if<tds::SqlServerError>(&answer)) throw *error;
    return std::get<Result>(answer);
}

QCoro::Task<std::unique_ptr<RowSource>> ScriptedSession::OpenRowsAsync(SqlCommand command, std::stop_token stop) {
    Result result = Take(command, stop);
    QList<ResultColumn> columns = result.Columns;
    if (columns.isEmpty() && command.Shape) {
        for (const DeclaredColumn& column : command.Shape->Columns)
            columns.append(ResultColumn(column.Name.toString(), column.Family));
    }
    if (columns.isEmpty() && !result.Rows.empty()) {
        for (std::size_t i = 0; i < result.Rows.front().size(); ++i) columns.append(ResultColumn());
    }
    for (const std::vector<SqlValue>& row : result.Rows) {
        if (row.size() != static_cast<std::size_t>(columns.size()))
            throw InvalidOperationError(QStringLiteral("A scripted row of \"") + command.Text +
                                        QStringLiteral("\" does not have one value per column."));
    }
    co_return std::make_unique<ScriptedRows>(std::move(result), std::move(columns));
}

QCoro::Task<void> ScriptedSession::BeginTransactionAsync(std::stop_token stop) {
    if (inTransaction_) throw InvalidOperationError(QStringLiteral("A transaction is already open on this session."));
    Take(SqlCommand(BeginText), stop, true);
    inTransaction_ = true;
    co_return;
}

QCoro::Task<void> ScriptedSession::CommitAsync(std::stop_token stop) {
    if (!inTransaction_) throw InvalidOperationError(QStringLiteral("No transaction is open on this session."));
    // A failed commit leaves the transaction rolled back, as the server does.
    inTransaction_ = false;
    Take(SqlCommand(CommitText), stop, true);
    co_return;
}

QCoro::Task<void> ScriptedSession::RollbackAsync(std::stop_token stop) {
    if (!inTransaction_) co_return;
    inTransaction_ = false;
    Take(SqlCommand(RollbackText), stop, true);
}

} // namespace quillmar::sql
