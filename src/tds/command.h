#pragma once

#include "tds/rpc.h"

#include <QList>
#include <QString>

#include <chrono>

namespace quillmar::tds {

// One request: a SQL batch and its time-out (zero: none). The time-out
// applies to each call that waits on the server (opening the reader, each
// read, closing). With parameters the text runs through sp_executesql and
// the values travel apart from it, typed as declared.
struct Command {
    static constexpr std::chrono::seconds kDefaultTimeout{30};

    // A constructor, not aggregate initialization, so that
    // co_await c.ExecuteScalarAsync(Command{...}) is safe (coroutine rules in
    // docs/architecture.md).
    Command(QString text = {}, std::chrono::seconds timeout = kDefaultTimeout)
        : text(std::move(text)), timeout(timeout) {}
    Command(QString text, QList<SqlParameter> parameters, std::chrono::seconds timeout = kDefaultTimeout)
        : text(std::move(text)), timeout(timeout), parameters(std::move(parameters)) {}

    QString text;
    std::chrono::seconds timeout = kDefaultTimeout;
    QList<SqlParameter> parameters;
};

} // namespace quillmar::tds
