#pragma once

#include "desktop/keyed_list_model.h"
#include "desktop/tree_model.h"
#include "desktop/view_model_base.h"
#include "monitor/queries/query_plan_service.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace quillmar::views {

class IMonitorWindows;

// Puts a text on the clipboard; says whether the clipboard took it.
using CopyText = std::function<desktop::OwnedTask<bool>(QString text)>;

// One operator of a plan's tree, with the texts its row shows; made whole,
// children first-to-last, when its statement is shown.
class PlanNodeViewModel {
public:
    explicit PlanNodeViewModel(const queries::PlanNode& node);

    // "Hash Match (Inner Join)", or the physical operator alone.
    const QString& Title() const { return title_; }
    // Object, estimated rows, parallel and batch mode.
    const QString& Detail() const { return detail_; }
    // The share of the statement's cost: "12.5%".
    const QString& Cost() const { return cost_; }
    // The cost bar's fill in pixels: 60 at 100%, never below 1.
    double CostWidth() const { return costWidth_; }
    bool IsCostly() const { return isCostly_; }
    bool HasWarnings() const { return warningText_.has_value(); }
    // The operator's warnings, one a line.
    const std::optional<QString>& WarningText() const { return warningText_; }
    const std::vector<PlanNodeViewModel>& Children() const { return children_; }

    // The roles a tree view of these nodes reads.
    static std::vector<desktop::TreeRole<PlanNodeViewModel>> Roles();

private:
    QString title_;
    QString detail_;
    QString cost_;
    double costWidth_ = 1;
    bool isCostly_ = false;
    std::optional<QString> warningText_;
    std::vector<PlanNodeViewModel> children_;
};

// One warning of a statement or of one of its operators.
class PlanWarningViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString where READ Where CONSTANT FINAL)
    Q_PROPERTY(QString message READ Message CONSTANT FINAL)

public:
    explicit PlanWarningViewModel(const queries::PlanWarning& warning, QObject* parent = nullptr);
    // "The statement", or "Node 4, Hash Match".
    const QString& Where() const { return where_; }
    const QString& Message() const { return message_; }

private:
    QString where_;
    QString message_;
};

// An index SQL Server says is missing, with its statement and a copy button.
class MissingIndexViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString line READ Line CONSTANT FINAL)
    Q_PROPERTY(QString createStatement READ CreateStatement CONSTANT FINAL)
    Q_PROPERTY(QString copyWords READ CopyWords NOTIFY copyWordsChanged FINAL)
    QUILLMAR_COMMAND(AsyncCommand, copyCommand, CopyCommand)

public:
    MissingIndexViewModel(CopyText copy, const queries::MissingIndex& index, QObject* parent = nullptr);

    const QString& Line() const { return line_; }
    const QString& CreateStatement() const { return createStatement_; }
    // "Copy", and "Copied" once the clipboard took it.
    const QString& CopyWords() const { return copyWords_; }

    // Copies the CREATE INDEX statement.
    desktop::OwnedTask<void> CopyAsync();

signals:
    void copyWordsChanged();

private:
    CopyText copy_;
    QString line_;
    QString createStatement_;
    QString copyWords_;
};

// One statement of the plan: its text, facts, warnings, missing indexes
// and its operator tree (fully expanded).
class PlanStatementViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString text READ Text CONSTANT FINAL)
    Q_PROPERTY(QString facts READ Facts CONSTANT FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* warnings READ Warnings CONSTANT FINAL)
    Q_PROPERTY(bool hasWarnings READ HasWarnings CONSTANT FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* missingIndexes READ MissingIndexes CONSTANT FINAL)
    Q_PROPERTY(bool hasMissingIndexes READ HasMissingIndexes CONSTANT FINAL)
    Q_PROPERTY(quillmar::desktop::TreeModelBase* roots READ RootsModel CONSTANT FINAL)
    Q_PROPERTY(bool hasRoots READ HasRoots CONSTANT FINAL)

public:
    PlanStatementViewModel(const queries::PlanStatement& statement, CopyText copy, QObject* parent = nullptr);

    const QString& Text() const { return text_; }
    const QString& Facts() const { return facts_; }
    desktop::KeyedListModelBase* Warnings() const { return warnings_; }
    bool HasWarnings() const { return warnings_->Count() > 0; }
    desktop::KeyedListModelBase* MissingIndexes() const { return missingIndexes_; }
    bool HasMissingIndexes() const { return missingIndexes_->Count() > 0; }
    // The statement's root operator, or nothing.
    const std::vector<PlanNodeViewModel>& Roots() const { return roots_; }
    bool HasRoots() const { return !roots_.empty(); }
    desktop::TreeModelBase* RootsModel() const { return tree_; }

    // The warning and missing-index rows, in the plan's order.
    std::vector<PlanWarningViewModel*> WarningRows() const;
    std::vector<MissingIndexViewModel*> MissingIndexRows() const;

    // "Cost 0.0325, 1,234 rows expected, 8 threads, 2,048 KB of memory."
    static QString FactsOf(const queries::PlanStatement& statement);

private:
    QString text_;
    QString facts_;
    desktop::KeyedListModel<PlanWarningViewModel, desktop::RowIdentity>* warnings_;
    desktop::KeyedListModel<MissingIndexViewModel, desktop::RowIdentity>* missingIndexes_;
    std::vector<PlanNodeViewModel> roots_;
    desktop::TreeModel<PlanNodeViewModel>* tree_;
};

// The plan window's view model: one query's plan as read from a server,
// with saving it as a .sqlplan file and copying its XML. `message` says
// what the last save or copy did.
class PlanViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    Q_PROPERTY(QString heading READ Heading CONSTANT FINAL)
    Q_PROPERTY(QString hash READ Hash CONSTANT FINAL)
    Q_PROPERTY(QString note READ NoteText CONSTANT FINAL)
    Q_PROPERTY(bool hasNote READ HasNote CONSTANT FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* statements READ Statements CONSTANT FINAL)
    QUILLMAR_COMMAND(AsyncCommand, saveCommand, SaveCommand)
    QUILLMAR_COMMAND(AsyncCommand, copyXmlCommand, CopyXmlCommand)

public:
    // Reads nothing and opens nothing; `windows` must outlive it.
    PlanViewModel(queries::QueryPlanReport report, QString serverName, IMonitorWindows& windows,
                  QObject* parent = nullptr);
    ~PlanViewModel() override;

    const queries::QueryPlanReport& Report() const { return report_; }
    const QString& Title() const { return title_; }
    const QString& Heading() const { return heading_; }
    const QString& Hash() const { return report_.QueryHash; }
    const std::optional<QString>& Note() const { return report_.Note; }
    QString NoteText() const { return report_.Note.value_or(QString()); }
    bool HasNote() const { return report_.Note.has_value(); }
    desktop::KeyedListModelBase* Statements() const { return statements_; }
    std::vector<PlanStatementViewModel*> StatementRows() const;

    // Asks where to save the plan and writes its XML there unchanged.
    desktop::OwnedTask<void> SaveAsync(std::stop_token token);
    // Puts the plan's XML on the clipboard.
    desktop::OwnedTask<void> CopyXmlAsync();
    // Puts a missing index's statement on the clipboard; a refusal becomes
    // the message.
    desktop::OwnedTask<bool> CopyIndexAsync(QString statement);

    static QString NotCopiedText(const QString& what) {
        return what + QStringLiteral(" could not be copied: the clipboard did not take it.");
    }

private:
    queries::QueryPlanReport report_;
    IMonitorWindows& windows_;
    QString title_;
    QString heading_;
    desktop::KeyedListModel<PlanStatementViewModel, desktop::RowIdentity>* statements_;
};

} // namespace quillmar::views
