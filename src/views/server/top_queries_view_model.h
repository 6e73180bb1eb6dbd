#pragma once

#include "desktop/command.h"
#include "desktop/keyed_list_model.h"
#include "desktop/view_model_base.h"
#include "monitor/queries/top_query.h"
#include "views/server/query_row_view_model.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <stop_token>
#include <vector>

namespace quillmar::views {

class ServerViewModel;

// The Top queries tab of a server page: its rows, the selected query, and
// reading the queries, copying the selected one's text and opening its
// plan. The page keeps the choices (order, source, database, span, view)
// and the flags the tab shows; every read runs through the page's
// ReadAsync. Each read takes the choices once, when it starts, so a choice
// changed while it runs changes neither the rows nor where their plans are
// read from.
class TopQueriesViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* queries READ QueriesModel CONSTANT FINAL)
    Q_PROPERTY(quillmar::views::QueryRowViewModel* selectedQuery READ SelectedQuery WRITE SetSelectedQuery NOTIFY
                   selectedQueryChanged FINAL)
    Q_PROPERTY(bool hasSelectedQuery READ HasSelectedQuery NOTIFY selectedQueryChanged FINAL)
    QUILLMAR_COMMAND(AsyncCommand, readQueriesCommand, ReadQueriesCommand)
    QUILLMAR_COMMAND(AsyncCommand, copyQueryCommand, CopyQueryCommand)
    QUILLMAR_COMMAND(AsyncCommand, showPlanCommand, ShowPlanCommand)
    QUILLMAR_COMMAND(Command, closeQueryCommand, CloseQueryCommand)

public:
    // The most queries one read asks for.
    static constexpr int kMostQueries = 25;

    // A child of `page`; hands its read command to the page.
    explicit TopQueriesViewModel(ServerViewModel& page);

    desktop::KeyedListModelBase* QueriesModel() const { return queries_; }
    std::vector<QueryRowViewModel*> Queries() const;
    QueryRowViewModel* SelectedQuery() const { return selected_; }
    bool HasSelectedQuery() const { return !selected_.isNull(); }
    // Selecting another query (or none) puts "Copy" back on the copy button.
    void SetSelectedQuery(QueryRowViewModel* query);
    // The database the rows were read from when they came from a Query
    // Store; none otherwise.
    const std::optional<QString>& QueriesDatabase() const { return queriesDatabase_; }

    desktop::OwnedTask<void> ReadQueriesAsync();
    desktop::OwnedTask<void> CopyQueryAsync();
    desktop::OwnedTask<void> ShowPlanAsync();
    bool CanShowPlan() const;
    void CloseQuery();

    static QString NotCopiedText() { return QStringLiteral("The query could not be copied: the clipboard did not take it."); }

signals:
    void selectedQueryChanged();

private:
    struct Choices {
        queries::TopQueryOrder order = queries::TopQueryOrder::Cpu;
        int hours = 1;
        QString hoursLabel;
        bool perRun = false;
        int source = 0;
        QString database;
    };
    desktop::OwnedTask<void> QueriesWork(Choices choices, std::stop_token token);
    desktop::OwnedTask<void> PlanWork(QString hash, std::optional<QString> database, std::stop_token token);

    ServerViewModel& page_;
    desktop::KeyedListModel<QueryRowViewModel, desktop::RowIdentity>* queries_;
    QPointer<QueryRowViewModel> selected_;
    std::optional<QString> queriesDatabase_;
};

} // namespace quillmar::views
