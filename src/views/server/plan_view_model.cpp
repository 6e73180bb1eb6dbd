#include "views/server/plan_view_model.h"

#include "base/async.h"
#include "base/atomic_file.h"
#include "base/errors.h"
#include "monitor/health/monitor_text.h"
#include "views/common/monitor_windows.h"
#include "views/server/culture_numbers.h"


#include <algorithm>
#include <cmath>

namespace quillmar::views {

using queries::MissingIndex;
using queries::PlanNode;
using queries::PlanStatement;
using queries::PlanWarning;
using queries::QueryPlanReport;

namespace {

// The widest fill of a cost bar, at a share of 100%; its frame is 2 wider.
constexpr double kCostBarWidth = 60;


} // namespace

PlanNodeViewModel::PlanNodeViewModel(const PlanNode& node) {
    title_ = node.LogicalOp.isEmpty() || node.LogicalOp == node.PhysicalOp
                 ? node.PhysicalOp
                 : node.PhysicalOp + QStringLiteral(" (") + node.LogicalOp + u')';

    QStringList parts;
    if (node.Object) parts.append(*node.Object);
    const double rows = node.EstimatedRows;
    parts.append(CultureNumber(rows, u"N0") + (rows == 1 ? QStringLiteral(" row") : QStringLiteral(" rows")));
    if (node.Parallel) parts.append(QStringLiteral("parallel"));
    if (node.ExecutionMode && *node.ExecutionMode == u"Batch") parts.append(QStringLiteral("batch mode"));
    detail_ = parts.join(QStringLiteral(", "));

    const double percent = node.CostPercent;
    cost_ = CultureNumber(percent, u"0.0") + u'%';
    // An odd estimate can give a share past 100%: the fill stays inside its frame.
    costWidth_ = std::isnan(percent) ? 1 : std::clamp(percent * kCostBarWidth / 100, 1.0, kCostBarWidth);
    isCostly_ = percent >= 25;
    if (!node.Warnings.empty()) {
        warningText_ = QStringList(node.Warnings.begin(), node.Warnings.end()).join(QStringLiteral("\r\n"));
    }
    children_.reserve(node.Children.size());
    for (const PlanNode& child : node.Children) children_.emplace_back(child);
}

std::vector<desktop::TreeRole<PlanNodeViewModel>> PlanNodeViewModel::Roles() {
    using Node = PlanNodeViewModel;
    return {
        {"title", [](const Node& n) { return QVariant(n.Title()); }},
        {"detail", [](const Node& n) { return QVariant(n.Detail()); }},
        {"cost", [](const Node& n) { return QVariant(n.Cost()); }},
        {"costWidth", [](const Node& n) { return QVariant(n.CostWidth()); }},
        {"isCostly", [](const Node& n) { return QVariant(n.IsCostly()); }},
        {"hasWarnings", [](const Node& n) { return QVariant(n.HasWarnings()); }},
        {"warningText", [](const Node& n) { return n.WarningText() ? QVariant(*n.WarningText()) : QVariant(); }},
    };
}

PlanWarningViewModel::PlanWarningViewModel(const PlanWarning& warning, QObject* parent)
    : QObject(parent),
      where_(warning.NodeId ? QStringLiteral("Node ") + QString::number(*warning.NodeId) + QStringLiteral(", ") +
                                  warning.Operator.value_or(QString())
                            : QStringLiteral("The statement")),
      message_(warning.Message) {}

MissingIndexViewModel::MissingIndexViewModel(CopyText copy, const MissingIndex& index, QObject* parent)
    : ViewModelBase(parent),
      copy_(std::move(copy)),
      line_(QStringLiteral("In ") + index.Database + QStringLiteral(", about ") + CultureNumber(index.Impact, u"0.#") +
            QStringLiteral("% less cost. Check it against the indexes already there before you make it.")),
      createStatement_(index.CreateStatement),
      copyWords_(QStringLiteral("Copy")) {
    copyCommand_ = MakeAsyncCommand([this](std::stop_token) { return CopyAsync(); });
}

desktop::OwnedTask<void> MissingIndexViewModel::CopyAsync() {
    const bool taken = co_await copy_(createStatement_);
    if (taken) SetField(copyWords_, QStringLiteral("Copied"), &MissingIndexViewModel::copyWordsChanged);
}

PlanStatementViewModel::PlanStatementViewModel(const PlanStatement& statement, CopyText copy, QObject* parent)
    : QObject(parent),
      text_(health::MonitorText::Shorten(statement.Text, 600)),
      facts_(FactsOf(statement)),
      warnings_(new desktop::KeyedListModel<PlanWarningViewModel, desktop::RowIdentity>(this)),
      missingIndexes_(new desktop::KeyedListModel<MissingIndexViewModel, desktop::RowIdentity>(this)),
      tree_(new desktop::TreeModel<PlanNodeViewModel>(
          PlanNodeViewModel::Roles(),
          [](const PlanNodeViewModel& node) { return std::span<const PlanNodeViewModel>(node.Children()); }, this)) {
    std::vector<std::unique_ptr<PlanWarningViewModel>> warnings;
    for (const PlanWarning& warning : statement.Warnings) warnings.push_back(std::make_unique<PlanWarningViewModel>(warning));
    warnings_->Insert(0, std::move(warnings));
    std::vector<std::unique_ptr<MissingIndexViewModel>> indexes;
    for (const MissingIndex& index : statement.MissingIndexes) indexes.push_back(std::make_unique<MissingIndexViewModel>(copy, index));
    missingIndexes_->Insert(0, std::move(indexes));
    if (statement.Root) roots_.emplace_back(*statement.Root);
    tree_->Reset(roots_);
    tree_->ExpandAll();
}

std::vector<PlanWarningViewModel*> PlanStatementViewModel::WarningRows() const {
    std::vector<PlanWarningViewModel*> rows;
    for (int i = 0; i < warnings_->Count(); ++i) rows.push_back(warnings_->At(i));
    return rows;
}

std::vector<MissingIndexViewModel*> PlanStatementViewModel::MissingIndexRows() const {
    std::vector<MissingIndexViewModel*> rows;
    for (int i = 0; i < missingIndexes_->Count(); ++i) rows.push_back(missingIndexes_->At(i));
    return rows;
}

QString PlanStatementViewModel::FactsOf(const PlanStatement& statement) {
    QStringList parts{QStringLiteral("Cost ") + CultureNumber(statement.Cost, u"0.####")};
    if (statement.EstimatedRows) parts.append(CultureNumber(*statement.EstimatedRows, u"N0") + QStringLiteral(" rows expected"));
    if (statement.DegreeOfParallelism) parts.append(QString::number(*statement.DegreeOfParallelism) + QStringLiteral(" threads"));
    if (statement.MemoryGrantKb) {
        parts.append(CultureNumber(static_cast<double>(*statement.MemoryGrantKb), u"N0") + QStringLiteral(" KB of memory"));
    }
    return parts.join(QStringLiteral(", ")) + u'.';
}

PlanViewModel::PlanViewModel(QueryPlanReport report, QString serverName, IMonitorWindows& windows, QObject* parent)
    : ViewModelBase(parent),
      report_(std::move(report)),
      windows_(windows),
      title_(QStringLiteral("Plan of query ") + report_.QueryHash + QStringLiteral(" on ") + serverName),
      heading_(QStringLiteral("Plan of a query on ") + serverName),
      statements_(new desktop::KeyedListModel<PlanStatementViewModel, desktop::RowIdentity>(this)) {
    const auto hasXml = [this] { return report_.Xml.has_value(); };
    saveCommand_ = MakeAsyncCommand([this](std::stop_token token) { return SaveAsync(std::move(token)); },
                                    desktop::CommandOptions().If(hasXml));
    copyXmlCommand_ = MakeAsyncCommand([this](std::stop_token) { return CopyXmlAsync(); }, desktop::CommandOptions().If(hasXml));
    if (report_.Plan) {
        const CopyText copy = [this](QString text) { return CopyIndexAsync(std::move(text)); };
        std::vector<std::unique_ptr<PlanStatementViewModel>> statements;
        for (const PlanStatement& statement : report_.Plan->Statements) {
            statements.push_back(std::make_unique<PlanStatementViewModel>(statement, copy));
        }
        statements_->Insert(0, std::move(statements));
    }
}

PlanViewModel::~PlanViewModel() { EndWork(); }

std::vector<PlanStatementViewModel*> PlanViewModel::StatementRows() const {
    std::vector<PlanStatementViewModel*> rows;
    for (int i = 0; i < statements_->Count(); ++i) rows.push_back(statements_->At(i));
    return rows;
}

desktop::OwnedTask<void> PlanViewModel::SaveAsync(std::stop_token token) {
    std::optional<QString> path;
    QString outcome;
    try {
        // A choice that names no file here is said, as a failed write is.
        path = co_await windows_.PickSavePlanAsync(QStringLiteral("query-") + report_.QueryHash + QStringLiteral(".sqlplan"),
                                                   token);
    } catch (const IoError& error) {
        SetMessage(QStringLiteral("The plan could not be saved: ") + error.Message());
        co_return;
    }
    if (!path || !report_.Xml) co_return;
    try {
        // Made outside the co_await: GCC 12 mishandles temporaries with
        // destructors inside an awaited expression.
        // The XML as it came, as UTF-8 without a byte-order mark, replacing
        // the old file only once the new one is whole.
        std::function<bool()> write = [target = *path, bytes = report_.Xml->toUtf8()] {
            AtomicFile::Write(target, bytes);
            return true;
        };
        QCoro::Task<bool> written = async::RunBlocking<bool>(std::move(write), std::nullopt, token);
        co_await std::move(written);
        outcome = QStringLiteral("Saved the plan to ") + *path + u'.';
    } catch (const IoError& error) {
        outcome = QStringLiteral("The plan could not be saved: ") + error.Message();
    } catch (const AccessDeniedError& error) {
        outcome = QStringLiteral("The plan could not be saved: ") + error.Message();
    }
    SetMessage(outcome);
}

desktop::OwnedTask<void> PlanViewModel::CopyXmlAsync() {
    if (!report_.Xml) co_return;
    const bool taken = co_await windows_.CopyAsync(*report_.Xml);
    SetMessage(taken ? QStringLiteral("Copied the plan's XML.") : NotCopiedText(QStringLiteral("The plan's XML")));
}

desktop::OwnedTask<bool> PlanViewModel::CopyIndexAsync(QString statement) {
    const bool taken = co_await windows_.CopyAsync(std::move(statement));
    if (!taken) SetMessage(NotCopiedText(QStringLiteral("The CREATE INDEX statement")));
    co_return taken;
}

} // namespace quillmar::views

#include "moc_plan_view_model.cpp"
