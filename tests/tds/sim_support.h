#pragma once

// Helpers for tests of the client against the simulator.

#include "raised.h"
#include "run_task.h"
#include "sqlsim/simulator.h"
#include "tds/connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace quillmar::tds::test {

using namespace std::chrono_literals;
using quillmar::test::Raised;

inline ConnectionSettings SimSettings(const QString& dataSource, bool trust = true) {
    ConnectionSettings s;
    s.dataSource = dataSource;
    s.initialCatalog = QStringLiteral("master");
    s.applicationName = QStringLiteral("Quillmar");
    s.trustServerCertificate = trust;
    s.connectTimeout = std::chrono::seconds(10);
    return s;
}

inline LoginCredential Monitor() { return LoginCredential(QStringLiteral("monitor"), SecretText(QStringLiteral("S3cret!pw"))); }

// The failure of type E that `f` raises (a test failure when none).
// Every row of the first result set of `command`.
inline QCoro::Task<std::vector<std::vector<SqlValue>>> ReadAll(Connection& c, Command command) {
    Reader reader = co_await c.ExecuteReaderAsync(std::move(command));
    std::vector<std::vector<SqlValue>> rows;
    for (;;) {
        const bool more = co_await reader.ReadAsync();
        if (!more) break;
        std::vector<SqlValue> row;
        for (int i = 0; i < reader.FieldCount(); ++i) row.push_back(reader.Value(i));
        rows.push_back(std::move(row));
    }
    co_return rows;
}

} // namespace quillmar::tds::test
