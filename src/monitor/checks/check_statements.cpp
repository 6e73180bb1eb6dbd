#include "monitor/checks/check_statements.h"

namespace quillmar::checks::statements {

QString ActivityWaits(bool azureDatabase) {
    return QStringLiteral("SELECT wait_type, wait_time_ms FROM ") + WaitView(azureDatabase).toString() +
           QStringLiteral(" WHERE wait_time_ms > 0");
}

QString Waits(bool azureDatabase) {
    return QStringLiteral("SELECT wait_type, wait_time_ms, waiting_tasks_count FROM ") +
           WaitView(azureDatabase).toString() + QStringLiteral(" WHERE wait_time_ms > 0");
}

} // namespace quillmar::checks::statements
