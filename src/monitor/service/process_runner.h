#pragma once

#include "base/record.h"
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>
#include <optional>
#include <tuple>
#include <stop_token>

// Runs a short command (a service manager's status query) and gathers what it
// prints, without holding up the event loop it is awaited on.
namespace quillmar::service {

struct ProcessResult {
    int ExitCode = 0;
    QString Output{};
    QString Error{};

    bool operator==(const ProcessResult&) const = default;
    static constexpr QStringView TypeName = u"ProcessResult";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"ExitCode", &ProcessResult::ExitCode),
            Member(u"Output", &ProcessResult::Output),
            Member(u"Error", &ProcessResult::Error)};
    }
    QString ToString() const { return TextOf(*this); }
};

namespace ProcessRunner {

// How long a command may run before it is killed.
inline constexpr std::chrono::milliseconds kLimit = std::chrono::minutes(2);

// Starts `file` directly (no shell), each argument passed on its own, in a
// process group of its own, with standard input, output and error redirected.
// `input`, when given, is written to standard input as UTF-8; standard input
// is then closed. Output and error are gathered line by line, each line
// followed by "\n".
//
// The result is the exit code (128 + the signal for a program killed by a
// signal) and both texts. Nothing is waited for once the program has ended:
// a background child still holding its output open is not waited for, and
// whatever is left of the process group is killed.
//
// - A program still running after `limit`: its whole process group is
//   killed, and the result is exit code -1, no output, and the error
//   "<file> did not finish in <whole minutes> minutes.".
// - A program that cannot be started: exit code -1, no output, and the error
//   "Could not start <file>: <the system's reason>".
// - A stop request kills the process group and raises OperationCanceledError.
QCoro::Task<ProcessResult> RunAsync(QString file, QStringList arguments, std::optional<QString> input,
                                    std::stop_token token, std::chrono::milliseconds limit = kLimit);

} // namespace ProcessRunner

} // namespace quillmar::service
