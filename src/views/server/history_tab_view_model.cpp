#include "views/server/history_tab_view_model.h"

#include "monitor/health/health_metrics.h"
#include "monitor/health/monitor_text.h"
#include "monitor/store/monitor_store.h"
#include "views/server/server_view_model.h"

#include <memory>

namespace quillmar::views {

using desktop::CommandOptions;
using desktop::OwnedTask;

HistoryTabViewModel::HistoryTabViewModel(ServerViewModel& page)
    : ViewModelBase(&page),
      page_(page),
      chart_(new HistoryChartViewModel(this)),
      chartLines_(new desktop::KeyedListModel<ChartViewModel, desktop::RowIdentity>(this)),
      checks_(new desktop::KeyedListModel<CheckRowViewModel, qint64>(
          [](const CheckRowViewModel& row) { return row.Check().CheckId; }, this)) {
    readHistoryCommand_ = MakeAsyncCommand([this](std::stop_token) { return ReadHistoryAsync(); },
                                           CommandOptions().If([this] { return page_.CanReadHistory(); }));
    readHistoryCommand_->DependsOn(&page_, &ServerViewModel::isBusyChanged);
    readHistoryCommand_->DependsOn(&page_, &ServerViewModel::hasStoreChanged);
}

std::vector<ChartViewModel*> HistoryTabViewModel::ChartLines() const {
    std::vector<ChartViewModel*> rows;
    for (int i = 0; i < chartLines_->Count(); ++i) rows.push_back(chartLines_->At(i));
    return rows;
}

std::vector<CheckRowViewModel*> HistoryTabViewModel::Checks() const {
    std::vector<CheckRowViewModel*> rows;
    for (int i = 0; i < checks_->Count(); ++i) rows.push_back(checks_->At(i));
    return rows;
}

OwnedTask<void> HistoryTabViewModel::ReadHistoryAsync() {
    // The period is taken once, when the read starts.
    const int hours = ServerViewModel::HoursAt(page_.HistoryHours());
    ServerViewModel::Work work = [this, hours](std::stop_token token) { return HistoryWork(hours, token); };
    co_await page_.ReadAsync(QStringLiteral("Reading the history of ") + page_.Name(), std::move(work),
                             ServerViewModel::ReadsFrom::Store);
}

OwnedTask<void> HistoryTabViewModel::HistoryWork(int hours, std::stop_token token) {
    const std::shared_ptr<store::MonitorStore> store = co_await page_.Services().StoreAsync(page_.Project(), token);
    if (!store) throw health::MonitorException(ServerViewModel::NoStoreText());
    const sql::SqlTarget& target = page_.Server().Target;
    const DateTime to = page_.Now();
    const DateTime from = to.AddHours(-hours);
    const SharedList<store::CheckSummary> checks = co_await store->HistoryAsync(target, from, to, kMostChecks, token);
    const QStringList names = health::HealthMetrics::HistoryNames();
    store::MetricMap metrics = co_await store->MetricsAsync(target, names, from, to, token);
    store::MetricMap baseline = co_await store->BaselineAsync(target, names, from, to, 7, token);
    std::vector<std::unique_ptr<ChartViewModel>> charts;
    for (const ServerViewModel::ChartMetric& metric : ServerViewModel::ChartMetrics()) {
        const store::MetricSeries points = co_await store->MetricAsync(target, metric.metric.toString(), from, to, token);
        charts.push_back(std::make_unique<ChartViewModel>(metric.title.toString(), metric.unit.toString(), points));
    }

    // Everything was read: the tab changes as a whole.
    chart_->SetData(std::move(metrics), std::move(baseline), from, to);
    chart_->Draw();
    chartLines_->Clear();
    chartLines_->Insert(0, std::move(charts));
    std::vector<std::unique_ptr<CheckRowViewModel>> rows;
    ServerViewModel* page = &page_;
    for (const store::CheckSummary& check : checks) {
        // Opening is a read of the page: it waits, disabled, while another runs.
        auto row = std::make_unique<CheckRowViewModel>(
            check, [this](qint64 id) { return OpenStoredAsync(id); }, [page] { return page->CanRead(); });
        row->OpenCommand()->DependsOn(page, &ServerViewModel::isBusyChanged);
        rows.push_back(std::move(row));
    }
    checks_->Clear();
    checks_->Insert(0, std::move(rows));
    page_.SetHasHistory(true);
}

OwnedTask<void> HistoryTabViewModel::OpenStoredAsync(qint64 checkId) {
    ServerViewModel::Work work = [this, checkId](std::stop_token token) { return StoredWork(checkId, token); };
    co_await page_.ReadAsync(QStringLiteral("Reading the stored check"), std::move(work),
                             ServerViewModel::ReadsFrom::Store);
}

OwnedTask<void> HistoryTabViewModel::StoredWork(qint64 checkId, std::stop_token token) {
    const std::shared_ptr<store::MonitorStore> store = co_await page_.Services().StoreAsync(page_.Project(), token);
    if (!store) throw health::MonitorException(ServerViewModel::NoStoreText());
    const std::optional<health::HealthReport> report = co_await store->ReportAsync(checkId, token);
    if (!report) throw health::MonitorException(GoneText());
    page_.Show(*report, true);
}

} // namespace quillmar::views

#include "moc_history_tab_view_model.cpp"
