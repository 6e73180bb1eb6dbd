#include "views/main/monitor_actions.h"

#include "base/async.h"
#include "base/errors.h"
#include "base/format.h"
#include "core/scrub.h"
#include "desktop/error_text.h"
#include "monitor/health/monitor_text.h"
#include "views/common/monitor_words.h"
#include "views/server/top_queries_view_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace quillmar::views {

using health::MonitorText::Shorten;

const QString MonitorActions::CutMark = QStringLiteral("\n(cut here, as it was too long)");

namespace {

// A JSON string literal, escaped as the JSON writer escapes it.
QString JsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

struct Argument {
    const char16_t* name;
    const char16_t* type;
    bool required;
    const char16_t* description;
};

// The arguments schema, written by hand so that its members keep their
// order: "type", "properties" (each argument's "type" and "description"),
// then "required" when an argument is.
QString Schema(std::initializer_list<Argument> arguments) {
    QString properties;
    QStringList required;
    for (const Argument& argument : arguments) {
        if (!properties.isEmpty()) properties += u',';
        properties += JsonString(QString::fromUtf16(argument.name)) + QStringLiteral(":{\"type\":") +
                      JsonString(QString::fromUtf16(argument.type)) + QStringLiteral(",\"description\":") +
                      JsonString(QString::fromUtf16(argument.description)) + u'}';
        if (argument.required) required.append(JsonString(QString::fromUtf16(argument.name)));
    }
    QString schema = QStringLiteral("{\"type\":\"object\",\"properties\":{") + properties + u'}';
    if (!required.isEmpty()) schema += QStringLiteral(",\"required\":[") + required.join(u',') + u']';
    return schema + u'}';
}

assistant::AssistantAction Tool(const char16_t* name, const char16_t* description, QString parameters) {
    return {QString::fromUtf16(name), QString::fromUtf16(description), std::move(parameters), false};
}

QString Scrubbed(const QString& text) { return SecretScrubber::Scrub(text); }

// Removes every full stop at the end of a text.
QString WithoutFullStops(QString text) {
    while (text.endsWith(u'.')) text.chop(1);
    return text;
}

QString WithoutBlanks(QString text) {
    text.remove(u' ');
    return text;
}

QString PlanFailed(const std::exception& failure) {
    return QStringLiteral("Could not read the plan: ") + desktop::ErrorText::Short(failure);
}

QString NotOnShow() { return QStringLiteral("No server is on show. Use select_server to pick one first."); }

} // namespace

const assistant::ActionList& MonitorActions::Tools() {
    static const assistant::ActionList tools = [] {
        std::vector<assistant::AssistantAction> list{
            Tool(u"list_servers",
                 u"Lists every server of the project, with its group, its state and the line of its last check.", Schema({})),
            Tool(u"select_server", u"Picks a server in the list, so its page is on show and the other actions read it.",
                 Schema({{u"name", u"string", true, u"The server's name in the project."}})),
            Tool(u"check_server",
                 u"Checks the server on show now, as Check server now does, and gives back the report. Only reads.",
                 Schema({})),
            Tool(u"read_report",
                 u"Reads the server on show's last check: its facts, every area with its state, summary and details, or "
                 u"one area's.",
                 Schema({{u"area", u"string", false,
                          u"An area, such as CPU, Memory, Waits, Blocking, Deadlocks, Long queries, Disk space, Log space, "
                          u"Backups, Failed jobs or Availability groups. Left out, every area."}})),
            Tool(u"read_queries",
                 u"Reads the top queries of the server on show, from the plan cache now, a database's Query Store, or what "
                 u"the collector kept, ordered by CPU, time, reads, writes or runs, as totals or per run, with each "
                 u"query's hash and text.",
                 Schema({{u"order", u"string", false, u"CPU, Time, Reads, Writes or Runs. Left out, CPU."},
                         {u"source", u"string", false, u"cache, querystore or stored. Left out, cache."},
                         {u"database", u"string", false, u"The database, for querystore."},
                         {u"hours", u"integer", false,
                          u"The hours back, for querystore and stored: 1, 6, 24, 168 or 720."},
                         {u"per_run", u"boolean", false, u"True to rank by what each run took."},
                         {u"count", u"integer", false, u"How many, up to 25."}})),
            Tool(u"read_plan",
                 u"Reads a query's plan by its hash, from the last read's source: each statement with its cost, "
                 u"warnings in plain words, missing indexes with their CREATE INDEX statements, and the operators as a "
                 u"tree with their share of the cost.",
                 Schema({{u"hash", u"string", true, u"The query hash, as read_queries gives it."}})),
            Tool(u"read_details",
                 u"Reads the server on show's data files with their latency, its user sessions with what each is doing, "
                 u"or a month of its backups.",
                 Schema({{u"kind", u"string", true, u"files, sessions or backups."}})),
            Tool(u"read_alerts", u"Reads the project's open alerts, each with its server, rule, state and message.",
                 Schema({}))};
        return assistant::ActionList(std::move(list));
    }();
    return tools;
}

// ---- Arguments

QJsonObject MonitorActions::ArgumentsOf(const QString& arguments) {
    if (arguments.trimmed().isEmpty()) return {};
    // The reader takes only an object or an array as a whole document: the
    // text is read as the one element of an array, so a bare number, string,
    // true, false or null is a value like any other, and anything but a
    // single value is not JSON.
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArrayLiteral("[") + arguments.toUtf8() + QByteArrayLiteral("]"), &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) {
        const QString why = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not one value");
        throw FormatError(QStringLiteral("The arguments are not JSON: ") + why + QStringLiteral("."));
    }
    const QJsonValue value = document.array().at(0);
    // Anything but an object is no arguments: a tool that needs one answers
    // as it does when it is left out.
    return value.isObject() ? value.toObject() : QJsonObject();
}

std::optional<QString> MonitorActions::Text(const QJsonObject& args, const QString& name) {
    const QJsonValue value = args.value(name);
    if (!value.isString()) return std::nullopt;
    QString text = value.toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<bool> MonitorActions::Flag(const QJsonObject& args, const QString& name) {
    const QJsonValue value = args.value(name);
    if (value.isBool()) return value.toBool();
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString().trimmed();
    if (format::EqualsIgnoreCase(text, u"true")) return true;
    if (format::EqualsIgnoreCase(text, u"false")) return false;
    return std::nullopt;
}

std::optional<int> MonitorActions::Number(const QJsonObject& args, const QString& name) {
    const QJsonValue value = args.value(name);
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::floor(number) != number) return std::nullopt;
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return std::nullopt;
        return static_cast<int>(number);
    }
    if (!value.isString()) return std::nullopt;
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return number;
}

QString MonitorActions::Cut(const QString& text) {
    if (text.size() <= kLongestResult) return text;
    return text.left(kLongestResult) + CutMark;
}

// ---- Texts

QString MonitorActions::ProjectText(const project::MonitorProject& project,
                                    const std::vector<ServerRowViewModel*>& rows) {
    if (rows.empty()) return QStringLiteral("the project ") + project.Name + QStringLiteral(", with no servers yet");
    QStringList lines;
    for (const ServerRowViewModel* row : rows) lines.append(ServerRowLine(*row));
    return QStringLiteral("the project ") + project.Name + QStringLiteral(": ") + lines.join(QStringLiteral("; "));
}

QString MonitorActions::ServerRowLine(const ServerRowViewModel& row) {
    const project::WatchedServer& server = row.Server();
    QString line = server.Name + QStringLiteral(" (") + MonitorWords::Where(server);
    if (server.Group) line += QStringLiteral(", group ") + *server.Group;
    line += QStringLiteral("): ") + MonitorWords::State(row.State()) + QStringLiteral(", ") + row.Line();
    if (row.When()) line += QStringLiteral(", ") + *row.When();
    return line;
}

QString MonitorActions::ServerLine(const ServerViewModel& page) {
    if (!page.Report()) {
        QString line = QStringLiteral("the server ") + page.Name() + QStringLiteral(", not checked yet");
        if (page.HasError()) line += QStringLiteral(": ") + page.Error();
        return line;
    }
    return QStringLiteral("the server ") + page.Name() + QStringLiteral(": ") +
           MonitorWords::State(page.Overall()->State()) + QStringLiteral(", ") + page.Overall()->LineText() +
           QStringLiteral("; ") + page.CheckedText();
}

std::optional<QString> MonitorActions::ReportText(const ServerViewModel& page) {
    static const QString blockEnd = QStringLiteral("\r\n");
    QString text;
    if (page.Report()) text += ReportLines(page, std::nullopt) + blockEnd;
    const TopQueriesViewModel& top = *page.TopQueries();
    if (page.HasQueries()) {
        const QStringList& orders = ServerViewModel::QueryOrders();
        const QStringList sources = page.QuerySources();
        text += QStringLiteral("Top queries by ") + orders.at(std::clamp(page.QueryOrder(), 0, int(orders.size()) - 1)) +
                QStringLiteral(", ") +
                format::InvariantLower(sources.at(std::clamp(page.QuerySource(), 0, int(sources.size()) - 1)));
        if (page.QueriesPerRun()) text += QStringLiteral(", per run");
        text += u':' + blockEnd;
        QStringList lines;
        const std::vector<QueryRowViewModel*> rows = top.Queries();
        for (size_t i = 0; i < rows.size() && i < size_t(kReportQueries); ++i) lines.append(QueryLine(*rows[i]));
        text += lines.join(u'\n') + blockEnd;
    }
    if (const QueryRowViewModel* picked = top.SelectedQuery()) {
        text += QStringLiteral("Picked query ") + picked->Hash() + QStringLiteral(" in ") + picked->Database() +
                QStringLiteral(": ") + picked->Totals() + u' ' + picked->EachRun();
        if (const std::optional<QString> waits = picked->Waits()) text += u' ' + *waits;
        text += blockEnd;
        const QString& full = picked->FullText();
        text += (full.size() > kPickedQueryText ? full.left(kPickedQueryText) + CutMark : full) + blockEnd;
    }
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<QString> MonitorActions::AlertLines(const std::vector<AlertRowViewModel*>& rows) {
    if (rows.empty()) return std::nullopt;
    QStringList lines;
    for (const AlertRowViewModel* row : rows)
        lines.append(row->Title() + QStringLiteral(": ") + MonitorWords::State(row->State()) + QStringLiteral(", ") +
                     row->Message() + QStringLiteral(" (") + row->When() + u')');
    return QStringLiteral("Open alerts:\n") + lines.join(u'\n');
}

QString MonitorActions::ReportLines(const ServerViewModel& page, const std::optional<QString>& area) {
    std::vector<const AreaViewModel*> chosen;
    QStringList titles;
    for (int i = 0; i < page.Areas().Count(); ++i) {
        const AreaViewModel* card = page.Areas().At(i);
        const QString title = card->Title();
        titles.append(title);
        if (!area || format::EqualsIgnoreCase(title, *area) ||
            format::EqualsIgnoreCase(WithoutBlanks(title), WithoutBlanks(*area)))
            chosen.push_back(card);
    }
    QStringList lines;
    if (!area) {
        lines.append(page.CheckedText() + QStringLiteral(": ") + MonitorWords::State(page.Overall()->State()) +
                     QStringLiteral(", ") + page.Overall()->LineText());
        if (page.Facts()) lines.append(QStringLiteral("Server: ") + *page.Facts());
        if (page.Report() && page.Report()->Error)
            lines.append(QStringLiteral("The check failed: ") + *page.Report()->Error);
    } else if (chosen.empty()) {
        return QStringLiteral("No area is called ") + *area + QStringLiteral(". The areas are ") +
               titles.join(QStringLiteral(", ")) + u'.';
    }
    for (const AreaViewModel* card : chosen) {
        lines.append(MonitorWords::Area(card->Area()) + QStringLiteral(": ") + MonitorWords::State(card->State()) +
                     QStringLiteral(", ") + card->Summary());
        for (const QString& detail : card->Details()) lines.append(QStringLiteral("  ") + detail);
    }
    if (!area && page.Report() && page.Report()->Activity) {
        const health::ServerActivity& activity = *page.Report()->Activity;
        QStringList parts;
        const auto add = [&parts](const std::optional<QString>& part) {
            if (part) parts.append(*part);
        };
        add(Rate(QStringLiteral("batch requests"), activity.BatchRequestsPerSecond));
        add(Rate(QStringLiteral("transactions"), activity.TransactionsPerSecond));
        add(Rate(QStringLiteral("compilations"), activity.CompilationsPerSecond));
        add(Rate(QStringLiteral("logins"), activity.LoginsPerSecond));
        add(Rate(QStringLiteral("MB read"), activity.ReadMbPerSecond));
        add(Rate(QStringLiteral("MB written"), activity.WriteMbPerSecond));
        if (activity.UserConnections)
            parts.append(QString::number(*activity.UserConnections) + QStringLiteral(" user connections"));
        if (activity.WaitingTasks)
            parts.append(QString::number(*activity.WaitingTasks) + QStringLiteral(" waiting tasks"));
        QString line = QStringLiteral("Activity over ") + health::MonitorText::Seconds(activity.SampleSeconds) +
                       QStringLiteral(": ") + parts.join(QStringLiteral(", "));
        if (activity.Note) line += QStringLiteral(". ") + *activity.Note;
        lines.append(line);
    }
    return lines.join(u'\n');
}

std::optional<QString> MonitorActions::Rate(const QString& label, const std::optional<double>& value) {
    if (!value) return std::nullopt;
    return format::Format(*value, u"0.#") + u' ' + label + QStringLiteral(" a second");
}

QString MonitorActions::QueryLine(const QueryRowViewModel& row) {
    QString line = row.Hash() + QStringLiteral(" in ") + row.Database() + QStringLiteral(": ") + row.Runs() +
                   QStringLiteral(" runs, CPU ") + row.Cpu() + QStringLiteral(", time ") + row.Time() +
                   QStringLiteral(", reads ") + row.Reads() + QStringLiteral(", writes ") + row.Writes();
    if (!row.LastRun().isEmpty()) line += QStringLiteral(", last run ") + row.LastRun();
    return line + QStringLiteral(": ") + Shorten(row.FullText(), 200);
}

QString MonitorActions::PlanText(const queries::QueryPlanReport& report, const QueryRowViewModel* picked) {
    QStringList lines;
    QString header = QStringLiteral("Plan of query ") + report.QueryHash;
    if (picked) header += QStringLiteral(" in ") + picked->Database();
    header += QStringLiteral(", from ") +
              (report.Source == queries::TopQuerySource::QueryStore ? QStringLiteral("the Query Store")
                                                                    : QStringLiteral("the plan cache")) +
              QStringLiteral(", read ") + MonitorWords::Local(report.ReadUtc) + u'.';
    lines.append(header);
    if (report.Note) lines.append(*report.Note);
    if (!report.Plan) {
        lines.append(QStringLiteral("No plan came back."));
        return lines.join(u'\n');
    }
    int number = 0;
    for (const queries::PlanStatement& statement : report.Plan->Statements) {
        QString line = QStringLiteral("Statement ") + QString::number(++number) + QStringLiteral(", cost ") +
                       format::Format(static_cast<double>(statement.Cost), u"0.###");
        if (statement.EstimatedRows)
            line += QStringLiteral(", about ") + format::Format(static_cast<double>(*statement.EstimatedRows), u"0") +
                    QStringLiteral(" rows");
        if (statement.DegreeOfParallelism)
            line += QStringLiteral(", parallelism ") + QString::number(*statement.DegreeOfParallelism);
        if (statement.MemoryGrantKb)
            line += QStringLiteral(", memory grant ") +
                    health::MonitorText::Megabytes(static_cast<double>(*statement.MemoryGrantKb) / 1024.0);
        line += QStringLiteral(": ") + Shorten(statement.Text, 300);
        lines.append(line);
        for (const queries::PlanWarning& warning : statement.Warnings) {
            QString text = QStringLiteral("  Warning");
            if (warning.NodeId)
                text += QStringLiteral(" at node ") + QString::number(*warning.NodeId) + QStringLiteral(", ") +
                        warning.Operator.value_or(QString());
            lines.append(text + QStringLiteral(": ") + warning.Message);
        }
        for (const queries::MissingIndex& index : statement.MissingIndexes)
            lines.append(QStringLiteral("  Missing index on ") + index.Schema + u'.' + index.Table + QStringLiteral(" in ") +
                         index.Database + QStringLiteral(", about ") +
                         format::Format(static_cast<double>(index.Impact), u"0.#") + QStringLiteral("% less cost: ") +
                         index.CreateStatement);
        if (statement.Root) {
            lines.append(QStringLiteral("  Operators, with their share of the cost:"));
            AddNodes(lines, *statement.Root, 2, kOperatorLimit);
        }
    }
    return lines.join(u'\n');
}

void MonitorActions::AddNodes(QStringList& lines, const queries::PlanNode& node, int depth, int limit) {
    if (lines.size() >= limit + 10) return;
    QString line = QString(2 * depth, u' ') + node.PhysicalOp;
    if (!node.LogicalOp.isEmpty() && node.LogicalOp != node.PhysicalOp)
        line += QStringLiteral(" (") + node.LogicalOp + u')';
    if (node.Object) line += QStringLiteral(" on ") + *node.Object;
    line += QStringLiteral(": ") + format::Format(static_cast<double>(node.CostPercent), u"0.0") +
            QStringLiteral("%, about ") + format::Format(static_cast<double>(node.EstimatedRows), u"0") +
            QStringLiteral(" rows");
    if (node.Parallel) line += QStringLiteral(", parallel");
    if (node.ExecutionMode) line += QStringLiteral(", ") + *node.ExecutionMode;
    if (!node.Warnings.empty()) {
        QStringList warnings;
        for (const QString& warning : node.Warnings) warnings.append(warning);
        line += QStringLiteral("; ") + warnings.join(QStringLiteral("; "));
    }
    lines.append(line);
    for (const queries::PlanNode& child : node.Children) AddNodes(lines, child, depth + 1, limit);
}

QString MonitorActions::FileLine(const FileRowViewModel& row) {
    return row.Database() + u' ' + row.Name() + QStringLiteral(" (") + row.Type() + QStringLiteral(", ") + row.Size() +
           QStringLiteral("): ") + MonitorWords::State(row.State()) + QStringLiteral(", read latency ") +
           row.ReadLatency() + QStringLiteral(", write latency ") + row.WriteLatency() + QStringLiteral(", ") +
           row.Read() + QStringLiteral(" read, ") + row.Written() + QStringLiteral(" written");
}

QString MonitorActions::SessionLine(const SessionRowViewModel& row) {
    QString line = QStringLiteral("Session ") + row.Id() + QStringLiteral(", ") + row.Who() + QStringLiteral(", in ") +
                   row.Database() + QStringLiteral(": ") + MonitorWords::State(row.State()) + QStringLiteral(", ") +
                   row.Doing();
    if (!row.Wait().isEmpty()) line += QStringLiteral(", waiting ") + row.Wait();
    line += QStringLiteral(", CPU ") + row.Cpu();
    if (!row.Blocking().isEmpty()) line += QStringLiteral(", ") + row.Blocking();
    if (row.HasStatement()) line += QStringLiteral(": ") + Shorten(row.Statement(), 160);
    return line;
}

QString MonitorActions::BackupLine(const BackupRowViewModel& row) {
    return row.Name() + QStringLiteral(" (") + row.Recovery() + QStringLiteral("): ") +
           MonitorWords::State(row.State()) + QStringLiteral(", ") + row.Summary();
}

// ---- Running a call

AssistantActions MonitorActions::Create(IMonitorScreen& screen, const MonitorServices& services) {
    AssistantActions actions;
    actions.Offered = Tools();
    actions.Run = [&screen, &services](assistant::AssistantCall call, std::stop_token token) {
        return RunAsync(screen, services, std::move(call), std::move(token));
    };
    return actions;
}

QCoro::Task<void> MonitorActions::WaitAsync(const ServerViewModel& page, std::stop_token token) {
    QPointer<const ServerViewModel> alive(&page);
    for (int step = 0; step < kMostWaitSteps; ++step) {
        if (!alive || !alive->IsBusy()) co_return;
        co_await async::Delay(std::chrono::milliseconds(kWaitStepMs), token);
    }
}

QString MonitorActions::Select(IMonitorScreen& screen, const QString& name) {
    const QString wanted = name.trimmed();
    for (ServerRowViewModel* row : screen.ServerRows()) {
        if (!format::EqualsIgnoreCase(row->Name(), wanted)) continue;
        screen.SelectServer(row);
        return QStringLiteral("Picked ") + row->Name() + QStringLiteral(": ") + MonitorWords::State(row->State()) +
               QStringLiteral(", ") + WithoutFullStops(row->Line()) + u'.';
    }
    return QStringLiteral("No server called ") + wanted + QStringLiteral(" is in the project. Use list_servers to see them.");
}

QCoro::Task<QString> MonitorActions::CheckAsync(ServerViewModel& page) {
    QPointer<ServerViewModel> alive(&page);
    desktop::AsyncCommand* check = page.CheckCommand();
    if (!check->CanExecute() || check->IsRunning())
        co_return QStringLiteral("Not checked: ") + page.Name() + QStringLiteral(" is busy. Wait for it first.");
    co_await check->ExecuteAsync();
    if (!alive) co_return NotOnShow();
    if (page.HasError()) co_return QStringLiteral("Not checked: ") + page.Error();
    if (!page.Report()) co_return QStringLiteral("Not checked: no report came back.");
    co_return Cut(ReportLines(page, std::nullopt));
}

namespace {

QString QueriesRefusal(ServerViewModel& page, const QJsonObject& args) {
    const std::optional<QString> order = MonitorActions::Text(args, QStringLiteral("order"));
    std::optional<QString> source = MonitorActions::Text(args, QStringLiteral("source"));
    if (source) source = format::InvariantLower(*source);
    const std::optional<int> hours = MonitorActions::Number(args, QStringLiteral("hours"));
    if (order) {
        const QStringList& orders = ServerViewModel::QueryOrders();
        int index = -1;
        for (int i = 0; i < orders.size(); ++i)
            if (format::EqualsIgnoreCase(orders[i], *order)) index = i;
        if (index < 0) return QStringLiteral("Not read: order is one of ") + orders.join(QStringLiteral(", ")) + u'.';
        page.SetQueryOrder(index);
    }
    if (source) {
        if (*source == u"stored" && !page.HasStore())
            return QStringLiteral(
                "Not read: this project has no history store, so nothing was kept. Use cache or querystore.");
        const int index = *source == u"cache" ? 0 : *source == u"querystore" ? 1 : *source == u"stored" ? 2 : -1;
        if (index < 0) {
            page.SetQuerySource(0);
            return QStringLiteral("Not read: source is cache, querystore or stored.");
        }
        page.SetQuerySource(index);
    }
    if (page.QuerySource() == 1) {
        if (const std::optional<QString> database = MonitorActions::Text(args, QStringLiteral("database")))
            page.SetQueryDatabase(*database);
        if (page.QueryDatabase().trimmed().isEmpty())
            return QStringLiteral("Not read: give the database whose Query Store to read.");
    }
    if (hours) {
        const auto& values = ServerViewModel::HourValues;
        const auto found = std::find(values.begin(), values.end(), *hours);
        if (found == values.end()) return QStringLiteral("Not read: hours is 1, 6, 24, 168 or 720.");
        page.SetQueryHours(int(found - values.begin()));
    }
    if (const std::optional<bool> perRun = MonitorActions::Flag(args, QStringLiteral("per_run")))
        page.SetQueryView(*perRun ? 1 : 0);
    return {};
}

QString QueriesText(const ServerViewModel& page, const QJsonObject& args) {
    int count = MonitorActions::Number(args, QStringLiteral("count")).value_or(MonitorActions::kMostQueries);
    count = std::clamp(count, 1, MonitorActions::kMostQueries);
    const std::vector<QueryRowViewModel*> rows = page.TopQueries()->Queries();
    if (rows.empty()) return page.QueryNote().value_or(QStringLiteral("No queries came back."));
    QString text;
    if (page.QueryNote()) text += *page.QueryNote() + u'\n';
    const QStringList& orders = ServerViewModel::QueryOrders();
    text += QStringLiteral("Top queries by ") + orders.at(std::clamp(page.QueryOrder(), 0, int(orders.size()) - 1));
    if (page.QueriesPerRun()) text += QStringLiteral(", per run");
    text += QStringLiteral(":\n");
    QStringList lines;
    for (size_t i = 0; i < rows.size() && i < size_t(count); ++i) lines.append(MonitorActions::QueryLine(*rows[i]));
    return MonitorActions::Cut(text + lines.join(u'\n'));
}

} // namespace

QCoro::Task<QString> MonitorActions::QueriesAsync(ServerViewModel& page, QJsonObject args, std::stop_token token) {
    const QString refusal = QueriesRefusal(page, args);
    if (!refusal.isEmpty()) co_return refusal;
    QPointer<ServerViewModel> alive(&page);
    // Switching between totals and per run reads shown queries again at
    // once; without this wait that read would make the tool's own refused
    // as busy.
    co_await WaitAsync(page, token);
    if (!alive) co_return NotOnShow();
    desktop::AsyncCommand* read = page.TopQueries()->ReadQueriesCommand();
    if (!read->CanExecute() || read->IsRunning())
        co_return QStringLiteral("Not read: ") + page.Name() +
            QStringLiteral(" is busy, or the choices are not complete.");
    co_await read->ExecuteAsync();
    if (!alive) co_return NotOnShow();
    if (page.HasError()) co_return QStringLiteral("Not read: ") + page.Error();
    co_return QueriesText(page, args);
}

QCoro::Task<QString> MonitorActions::PlanAsync(ServerViewModel& page, const MonitorServices& services, QString hash,
                                              std::stop_token token) {
    if (hash.isEmpty()) co_return QStringLiteral("Not read: give the query's hash, as read_queries gives it.");
    const QString trimmed = hash.trimmed();
    QPointer<QueryRowViewModel> picked;
    for (QueryRowViewModel* row : page.TopQueries()->Queries()) {
        if (format::EqualsIgnoreCase(row->Hash(), trimmed)) {
            picked = row;
            break;
        }
    }
    const project::WatchedServer server = page.Server();
    queries::QueryPlanRequest request;
    request.QueryHash = trimmed;
    if (page.QuerySource() == 1 && !page.QueryDatabase().trimmed().isEmpty())
        request.Database = page.QueryDatabase().trimmed();
    QString result;
    try {
        std::vector<project::WatchedServer> servers{server};
        const SqlLookup lookup = co_await services.SqlForAsync(std::move(servers), token);
        const queries::QueryPlanService plans(lookup(server));
        const queries::QueryPlanReport report = co_await plans.ReadAsync(server.Target, request, token);
        result = Cut(PlanText(report, picked.data()));
    } catch (const OperationCanceledError&) {
        throw;
    } catch (const std::exception& failure) {
        result = PlanFailed(failure);
    }
    co_return result;
}

QCoro::Task<QString> MonitorActions::DetailsAsync(ServerViewModel& page, QString kind) {
    const QString word = format::InvariantLower(kind.trimmed());
    desktop::AsyncCommand* read = nullptr;
    if (word == u"files") read = page.ReadFilesCommand();
    else if (word == u"sessions") read = page.ReadSessionsCommand();
    else if (word == u"backups") read = page.ReadBackupsCommand();
    else co_return QStringLiteral("Not read: kind is files, sessions or backups.");
    if (!read->CanExecute() || read->IsRunning())
        co_return QStringLiteral("Not read: ") + page.Name() + QStringLiteral(" is busy. Wait for it first.");
    QPointer<ServerViewModel> alive(&page);
    co_await read->ExecuteAsync();
    if (!alive) co_return NotOnShow();
    if (page.HasError()) co_return QStringLiteral("Not read: ") + page.Error();
    QStringList lines;
    std::optional<QString> note;
    if (word == u"files") {
        note = page.FilesNote();
        for (int i = 0; i < page.Files().Count() && i < kDetailRows; ++i) lines.append(FileLine(*page.Files().At(i)));
    } else if (word == u"sessions") {
        note = page.SessionsNote();
        for (int i = 0; i < page.Sessions().Count() && i < kDetailRows; ++i)
            lines.append(SessionLine(*page.Sessions().At(i)));
    } else {
        note = page.BackupsNote();
        for (int i = 0; i < page.Backups().Count() && i < kDetailRows; ++i)
            lines.append(BackupLine(*page.Backups().At(i)));
    }
    co_return Cut((note.value_or(QString()) + u'\n' + lines.join(u'\n')).trimmed());
}

namespace {

QCoro::Task<QString> RunTool(IMonitorScreen& screen, const MonitorServices& services, const assistant::AssistantCall& call,
                             std::stop_token token) {
    const std::optional<project::MonitorProject> project = screen.OpenProject();
    if (!project) co_return QStringLiteral("No project is open. Ask the user to open or make one first.");

    const QJsonObject args = MonitorActions::ArgumentsOf(call.Arguments);

    const QString& name = call.Name;
    if (name == u"list_servers") {
        const std::vector<ServerRowViewModel*> rows = screen.ServerRows();
        if (rows.empty())
            co_return QStringLiteral("The project ") + project->Name +
                QStringLiteral(" has no servers yet. Ask the user to add one.");
        QStringList lines;
        for (const ServerRowViewModel* row : rows) lines.append(MonitorActions::ServerRowLine(*row));
        co_return lines.join(u'\n');
    }
    if (name == u"select_server") co_return MonitorActions::Select(screen, MonitorActions::Text(args, QStringLiteral("name")).value_or(QString()));
    if (name == u"read_alerts") {
        const std::optional<QString> lines = MonitorActions::AlertLines(screen.AlertRows());
        co_return lines.value_or(QStringLiteral("No alert is open."));
    }

    QPointer<ServerViewModel> page(screen.Current());
    if (!page) co_return NotOnShow();
    co_await MonitorActions::WaitAsync(*page, token);
    if (!page) co_return NotOnShow();

    if (name == u"check_server") co_return co_await MonitorActions::CheckAsync(*page);
    if (name == u"read_report") {
        if (!page->Report()) {
            QString text = page->Name() + QStringLiteral(" has not been checked yet");
            if (page->HasError()) text += QStringLiteral(": ") + page->Error();
            co_return text + QStringLiteral(". Use check_server first.");
        }
        co_return MonitorActions::Cut(MonitorActions::ReportLines(*page, MonitorActions::Text(args, QStringLiteral("area"))));
    }
    if (name == u"read_queries") co_return co_await MonitorActions::QueriesAsync(*page, args, token);
    if (name == u"read_plan")
        co_return co_await MonitorActions::PlanAsync(
            *page, services, MonitorActions::Text(args, QStringLiteral("hash")).value_or(QString()), token);
    if (name == u"read_details")
        co_return co_await MonitorActions::DetailsAsync(
            *page, MonitorActions::Text(args, QStringLiteral("kind")).value_or(QString()));
    co_return QStringLiteral("There is no action called ") + name + u'.';
}

} // namespace

QCoro::Task<QString> MonitorActions::RunAsync(IMonitorScreen& screen, const MonitorServices& services,
                                              assistant::AssistantCall call, std::stop_token token) {
    // What a tool gives goes to an AI provider: secrets never leave in it.
    co_return Scrubbed(co_await RunTool(screen, services, call, std::move(token)));
}

} // namespace quillmar::views
