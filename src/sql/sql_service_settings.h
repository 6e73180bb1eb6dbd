#pragma once

#include "sql/session_pool.h"

namespace quillmar::sql {

// The SQL client's process-wide settings, read from the environment when the
// program makes its SQL services:
//   QUILLMAR_SQL_IO_THREADS         threads that run the connections, 1 to 256
//                                   (default: one per processor core)
//   QUILLMAR_SQL_POOL_IDLE_SECONDS  seconds an unused pooled connection is
//                                   kept, 1 to 86400 (default 300)
//   QUILLMAR_SQL_POOL_MAX_IDLE      idle pooled connections kept in all,
//                                   0 to 1000000 (default 10000; 0 keeps none)
// A value that is not a whole number in its range is ignored, with a line in
// the diagnostics log naming the variable, and the default holds.
struct SqlClientSettings {
    // 0: one per processor core.
    int IoThreads = 0;
    SessionPoolOptions Pooling;

    static SqlClientSettings FromEnvironment();

    static constexpr const char* kIoThreadsVariable = "QUILLMAR_SQL_IO_THREADS";
    static constexpr const char* kIdleSecondsVariable = "QUILLMAR_SQL_POOL_IDLE_SECONDS";
    static constexpr const char* kMaxIdleVariable = "QUILLMAR_SQL_POOL_MAX_IDLE";
};

} // namespace quillmar::sql
