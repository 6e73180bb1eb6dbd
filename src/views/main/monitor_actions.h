#pragma once

#include "assistant/assistant_records.h"
#include "monitor/queries/query_plan_service.h"
#include "views/assistant/assistant_view_model.h"
#include "views/common/list_rows.h"
#include "views/common/monitor_services.h"
#include "views/server/query_row_view_model.h"
#include "views/server/server_view_model.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace quillmar::views {

// What the assistant's tools need of the main window: the open project, its
// server and alert rows, the server page on show, and picking a server.
class IMonitorScreen {
public:
    virtual ~IMonitorScreen() = default;
    // The selected project, none when no project is open.
    virtual std::optional<project::MonitorProject> OpenProject() const = 0;
    virtual std::vector<ServerRowViewModel*> ServerRows() const = 0;
    virtual std::vector<AlertRowViewModel*> AlertRows() const = 0;
    // The server page on show, none with the overview or nothing on show.
    virtual ServerViewModel* Current() const = 0;
    // Selects the row, which puts its page on show.
    virtual void SelectServer(ServerRowViewModel* row) = 0;
};

// The assistant's eight read-only monitor tools: the table offered to the
// model, reading a call's arguments, running a call against the main window
// and the server page on show, and the plain texts that describe the monitor
// to the model. Every text given back passes through the secret scrubber,
// as it leaves for an AI provider. A refusal is a sentence for the model,
// never a failure.
class MonitorActions {
public:
    static constexpr int kWaitStepMs = 50;
    static constexpr int kMostWaitSteps = 2400;
    static constexpr int kLongestResult = 16384;
    static constexpr int kMostQueries = 25;
    static constexpr int kDetailRows = 40;
    static constexpr int kReportQueries = 10;
    static constexpr int kPickedQueryText = 1500;
    static constexpr int kOperatorLimit = 60;
    static const QString CutMark;

    // The eight tools, made once.
    static const assistant::ActionList& Tools();

    // The action set of a screen: the tools and a run function over it.
    // `screen` and `services` must outlive the action set.
    static AssistantActions Create(IMonitorScreen& screen, const MonitorServices& services);

    // Runs one call; the result text is scrubbed. Arguments that are not
    // JSON fail with the reader's error; a stop while waiting for the page or
    // reading a plan ends it as cancelled.
    static QCoro::Task<QString> RunAsync(IMonitorScreen& screen, const MonitorServices& services,
                                         assistant::AssistantCall call, std::stop_token token);

    // A call's arguments: blank text and any JSON value but an object are
    // none (an empty object). Text that is not one JSON value raises
    // FormatError.
    static QJsonObject ArgumentsOf(const QString& arguments);
    // Reading arguments: a member matched exactly; anything unusable is none.
    static std::optional<QString> Text(const QJsonObject& args, const QString& name);
    static std::optional<bool> Flag(const QJsonObject& args, const QString& name);
    static std::optional<int> Number(const QJsonObject& args, const QString& name);

    // A text longer than the longest result, cut there with the cut mark.
    static QString Cut(const QString& text);

    // Completes when the page is no longer busy, or after the most steps.
    static QCoro::Task<void> WaitAsync(const ServerViewModel& page, std::stop_token token);

    // The tools' own steps.
    static QString Select(IMonitorScreen& screen, const QString& name);
    static QCoro::Task<QString> CheckAsync(ServerViewModel& page);
    // A change of the view re-reads shown queries by itself; that read is
    // waited for (a stop ends the wait) before the tool's own read.
    static QCoro::Task<QString> QueriesAsync(ServerViewModel& page, QJsonObject args, std::stop_token token);
    static QCoro::Task<QString> PlanAsync(ServerViewModel& page, const MonitorServices& services, QString hash,
                                          std::stop_token token);
    static QCoro::Task<QString> DetailsAsync(ServerViewModel& page, QString kind);

    // The texts.
    static QString ProjectText(const project::MonitorProject& project, const std::vector<ServerRowViewModel*>& rows);
    static QString ServerRowLine(const ServerRowViewModel& row);
    static QString ServerLine(const ServerViewModel& page);
    static std::optional<QString> ReportText(const ServerViewModel& page);
    static std::optional<QString> AlertLines(const std::vector<AlertRowViewModel*>& rows);
    static QString ReportLines(const ServerViewModel& page, const std::optional<QString>& area);
    static std::optional<QString> Rate(const QString& label, const std::optional<double>& value);
    static QString QueryLine(const QueryRowViewModel& row);
    // `picked`: the shown query with the plan's hash, when there is one.
    static QString PlanText(const queries::QueryPlanReport& report, const QueryRowViewModel* picked);
    static void AddNodes(QStringList& lines, const queries::PlanNode& node, int depth, int limit);
    static QString FileLine(const FileRowViewModel& row);
    static QString SessionLine(const SessionRowViewModel& row);
    static QString BackupLine(const BackupRowViewModel& row);
};

} // namespace quillmar::views
