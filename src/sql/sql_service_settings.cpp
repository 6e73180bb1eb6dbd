#include "sql/sql_service_settings.h"

#include "sql/sql_service_impl.h"

#include "core/diagnostics.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quillmar::sql {
namespace {

// The variable's whole number within [least, most]; none when it is unset or
// empty, or (logged) not such a number.
std::optional<int> WholeNumber(const char* variable, int least, int most) {
    const QByteArray text = qgetenv(variable).trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok && value >= least && value <= most) return value;
    DiagnosticLog::Write(QString::fromLatin1(SqlService::kLogCategory),
                         QStringLiteral("%1 takes a whole number from %2 to %3; the default holds.")
                                                    .arg(QLatin1String(variable))
                                                    .arg(least)
                                                    .arg(most));
    return std::nullopt;
}

} // namespace

SqlClientSettings SqlClientSettings::FromEnvironment() {
    SqlClientSettings settings;
    if (const auto threads = WholeNumber(kIoThreadsVariable, 1, 256)) settings.IoThreads = *threads;
    if (const auto seconds = WholeNumber(kIdleSecondsVariable, 1, 86400))
        settings.Pooling.IdleTimeout = std::chrono::seconds(*seconds);
    if (const auto most = WholeNumber(kMaxIdleVariable, 0, 1000000)) settings.Pooling.MaxIdle = *most;
    return settings;
}

} // namespace quillmar::sql
