#pragma once

#include "monitor/alerts/alert_settings.h"
#include "monitor/project/project_file.h"

#include <QString>

#include <optional>

namespace quillmar::project {

// The "alerts" object of a project file: read with every check (each problem
// a MonitorProjectException with line 0) and written without any default.
class AlertProjectFile {
public:
    // The host named in the message of a mail channel without a server.
    static constexpr const char* kExampleSmtpHost = "smtp.example.com";

    static alerts::AlertSettings Read(const std::optional<MonitorProjectAlerts>& alerts, const QString& path);
    static alerts::AlertChannel ReadChannel(const MonitorProjectChannel& channel, const QString& path);
    // None when every setting is its default.
    static std::optional<MonitorProjectAlerts> ToFile(const alerts::AlertSettings& settings);
    static MonitorProjectChannel ToFile(const alerts::AlertChannel& channel);
};

} // namespace quillmar::project
