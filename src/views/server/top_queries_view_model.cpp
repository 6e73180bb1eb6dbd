#include "views/server/top_queries_view_model.h"

#include "monitor/health/monitor_text.h"
#include "monitor/queries/query_plan_service.h"
#include "monitor/queries/top_query_service.h"
#include "monitor/store/monitor_store.h"
#include "views/common/monitor_windows.h"
#include "views/server/plan_view_model.h"
#include "views/server/server_view_model.h"

#include <algorithm>
#include <memory>

namespace quillmar::views {

using desktop::CommandOptions;
using desktop::OwnedTask;
using queries::TopQuery;
using queries::TopQueryOrder;

TopQueriesViewModel::TopQueriesViewModel(ServerViewModel& page)
    : ViewModelBase(&page), page_(page), queries_(new desktop::KeyedListModel<QueryRowViewModel, desktop::RowIdentity>(this)) {
    readQueriesCommand_ = MakeAsyncCommand([this](std::stop_token) { return ReadQueriesAsync(); },
                                           CommandOptions().If([this] { return page_.CanReadQueries(); }));
    copyQueryCommand_ =
        MakeAsyncCommand([this](std::stop_token) { return CopyQueryAsync(); }, CommandOptions().If([this] { return HasSelectedQuery(); }));
    showPlanCommand_ = MakeAsyncCommand([this](std::stop_token) { return ShowPlanAsync(); }, CommandOptions().If([this] { return CanShowPlan(); }));
    closeQueryCommand_ = MakeCommand([this] { CloseQuery(); });
    for (desktop::AsyncCommand* command : {readQueriesCommand_, showPlanCommand_}) {
        command->DependsOn(&page_, &ServerViewModel::isBusyChanged);
    }
    connect(this, &TopQueriesViewModel::selectedQueryChanged, copyQueryCommand_, &desktop::AsyncCommand::Reevaluate);
    connect(this, &TopQueriesViewModel::selectedQueryChanged, showPlanCommand_, &desktop::AsyncCommand::Reevaluate);
    page_.SetQueriesReader(readQueriesCommand_);
}

std::vector<QueryRowViewModel*> TopQueriesViewModel::Queries() const {
    std::vector<QueryRowViewModel*> rows;
    for (int i = 0; i < queries_->Count(); ++i) rows.push_back(queries_->At(i));
    return rows;
}

void TopQueriesViewModel::SetSelectedQuery(QueryRowViewModel* query) {
    if (selected_ == query) return;
    selected_ = query;
    page_.SetCopyWords(QStringLiteral("Copy"));
    emit selectedQueryChanged();
}

bool TopQueriesViewModel::CanShowPlan() const { return HasSelectedQuery() && !page_.IsBusy(); }

void TopQueriesViewModel::CloseQuery() { SetSelectedQuery(nullptr); }

OwnedTask<void> TopQueriesViewModel::ReadQueriesAsync() {
    Choices choices;
    choices.order = static_cast<TopQueryOrder>(std::clamp(page_.QueryOrder(), 0, 4));
    choices.hours = ServerViewModel::HoursAt(page_.QueryHours());
    const QStringList& labels = ServerViewModel::HourChoices();
    choices.hoursLabel = labels[std::clamp(page_.QueryHours(), 0, static_cast<int>(labels.size()) - 1)];
    choices.perRun = page_.QueryView() == 1;
    choices.source = page_.QuerySource();
    choices.database = page_.QueryDatabase().trimmed();
    // Made before the co_await: GCC 12 destroys a closure inside one twice.
    // What the collector kept is read from the history store alone.
    const auto from = choices.source == 2 ? ServerViewModel::ReadsFrom::Store : ServerViewModel::ReadsFrom::Server;
    ServerViewModel::Work work = [this, choices](std::stop_token token) { return QueriesWork(choices, token); };
    co_await page_.ReadAsync(QStringLiteral("Reading the top queries of ") + page_.Name(), std::move(work), from);
}

OwnedTask<void> TopQueriesViewModel::QueriesWork(Choices choices, std::stop_token token) {
    const DateTime now = page_.Now();
    SharedList<TopQuery> found;
    std::optional<QString> note;
    const bool fromStore = choices.source == 2;
    if (fromStore) {
        const std::shared_ptr<store::MonitorStore> store = co_await page_.Services().StoreAsync(page_.Project(), token);
        if (!store) throw health::MonitorException(ServerViewModel::NoStoreText());
        found = co_await store->TopQueriesAsync(page_.Server().Target, now.AddHours(-choices.hours), now, choices.order,
                                                kMostQueries, token, choices.perRun);
        note = QStringLiteral("What the collector saw over the last ") +
               choices.hoursLabel.toLower().remove(QStringLiteral("the last ")) + u'.';
    } else {
        std::shared_ptr<sql::ISqlService> sql = co_await page_.SqlAsync(token);
        ServerViewModel* page = &page_;
        const queries::TopQueryService service(std::move(sql), [page] { return page->Now(); });
        queries::TopQueryRequest request;
        request.OrderBy = choices.order;
        request.Count = kMostQueries;
        request.Source = choices.source == 1 ? queries::TopQuerySource::QueryStore : queries::TopQuerySource::PlanCache;
        if (choices.source == 1) request.Database = choices.database;
        request.Hours = choices.hours;
        request.PerRun = choices.perRun;
        request.FullText = true;
        const queries::TopQueryReport report = co_await service.ReadAsync(page_.Server().Target, request, token);
        note = report.Note;
        found = report.Queries;
    }
    // Only now, with the answer in hand, does anything on the tab change.
    page_.SetQueryNote(note);
    SetSelectedQuery(nullptr);
    std::vector<std::unique_ptr<QueryRowViewModel>> rows;
    for (const TopQuery& query : found) rows.push_back(std::make_unique<QueryRowViewModel>(query, fromStore, choices.perRun, now));
    queries_->Clear();
    queries_->Insert(0, std::move(rows));
    page_.SetQueriesPerRun(choices.perRun);
    queriesDatabase_ = choices.source == 1 ? std::optional<QString>(choices.database) : std::nullopt;
    page_.SetHasQueries(true);
    page_.SetNoQueries(queries_->Count() == 0);
}

OwnedTask<void> TopQueriesViewModel::CopyQueryAsync() {
    if (!selected_) co_return;
    const QString text = selected_->FullText();
    const bool taken = co_await page_.Services().Windows().CopyAsync(text);
    if (taken) {
        page_.SetCopyWords(QStringLiteral("Copied"));
    } else {
        page_.SetError(NotCopiedText());
    }
}

OwnedTask<void> TopQueriesViewModel::ShowPlanAsync() {
    if (!selected_) co_return;
    const QString hash = selected_->Query().QueryHash;
    const std::optional<QString> database = queriesDatabase_;
    ServerViewModel::Work work = [this, hash, database](std::stop_token token) { return PlanWork(hash, database, token); };
    co_await page_.ReadAsync(QStringLiteral("Reading the plan of query ") + hash, std::move(work));
}

OwnedTask<void> TopQueriesViewModel::PlanWork(QString hash, std::optional<QString> database, std::stop_token token) {
    std::shared_ptr<sql::ISqlService> sql = co_await page_.SqlAsync(token);
    ServerViewModel* page = &page_;
    const queries::QueryPlanService service(std::move(sql), [page] { return page->Now(); });
    queries::QueryPlanRequest request;
    request.QueryHash = hash;
    request.Database = database;
    queries::QueryPlanReport report = co_await service.ReadAsync(page_.Server().Target, request, token);
    IMonitorWindows& windows = page_.Services().Windows();
    // The plan window takes the view model; the page keeps nothing of it.
    auto plan = std::make_unique<PlanViewModel>(std::move(report), page_.Name(), windows);
    co_await windows.ShowPlanAsync(plan.release());
}

} // namespace quillmar::views

#include "moc_top_queries_view_model.cpp"
