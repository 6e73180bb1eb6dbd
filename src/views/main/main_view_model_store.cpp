// The main view model's reads of the history store, the overview and the
// window's five-minute refresh.

#include "views/main/main_view_model.h"

#include "base/errors.h"
#include "desktop/error_text.h"
#include "monitor/alerts/alert_rules.h"
#include "monitor/health/health_metrics.h"
#include "monitor/health/health_rules.h"
#include "monitor/health/monitor_text.h"

#include <algorithm>

namespace quillmar::views {

using desktop::OwnedTask;


OwnedTask<void> MainViewModel::RefreshAsync(std::stop_token token) { co_await RefreshCoreAsync(true, std::move(token)); }

OwnedTask<void> MainViewModel::RefreshCoreAsync(bool prompt, std::stop_token token) {
    const QPointer<ProjectItemViewModel> item = selectedProject_.data();
    if (item == nullptr || IsBusy()) co_return;
    const quint64 selection = selection_;
    const bool loaded = co_await ReloadAsync(item);
    if (item == nullptr || selection != selection_) co_return;
    if (!loaded) {
        // Nothing good was ever loaded: the item shows why, and no rows.
        if (!item->HasProject()) ShowProject();
        co_return;
    }
    ShowProject();
    co_await RefreshStoreAsync(prompt, std::move(token));
}

OwnedTask<void> MainViewModel::RefreshStoreAsync(bool prompt, std::stop_token token) {
    const QPointer<ProjectItemViewModel> item = selectedProject_.data();
    if (item == nullptr || !item->HasProject() || !item->Project()->Store) co_return;
    const quint64 selection = selection_;
    const project::MonitorProject project = *item->Project();
    const QString path = item->Path();
    const project::WatchedServer storeServer = *project.Store;
    if (!prompt && storeServer.SignIn == project::MonitorSignIn::SqlLogin &&
        !services_.Passwords().Get(storeServer.Target.Server, storeServer.Target.UserName.value_or(QString())))
        co_return;
    if (prompt) {
        std::vector<project::WatchedServer> servers{storeServer};
        const PasswordsKnown known = co_await services_.EnsurePasswordsAsync(std::move(servers), std::nullopt, token);
        if (!known.Known) co_return;
    }

    std::exception_ptr failure;
    SharedList<store::StoredServer> stored;
    SharedList<store::AlertState> open;
    store::EstateMetrics metrics;
    SharedList<store::StoredInventory> inventories;
    std::vector<store::AlertState> latest;
    try {
        const std::shared_ptr<store::MonitorStore> store = co_await services_.StoreAsync(project, std::stop_token());
        std::function<QCoro::Task<SharedList<store::StoredServer>>()> readServers = [store] {
            return store->ServersAsync(std::stop_token());
        };
        stored = co_await store->ReadMakingAsync(std::move(readServers));
        open = co_await store->OpenAlertsAsync(std::stop_token());
        const DateTime to = Now();
        const DateTime from = Now().AddHours(-1);
        metrics = co_await store->EstateMetricsAsync(health::HealthMetrics::OverviewNames(), from, to, std::stop_token());
        inventories = co_await store->InventoriesAsync(std::stop_token());
        const DateTime since = Now().AddHours(-24);
        const SharedList<store::AlertState> recent = co_await store->AlertsAsync(since, kMostAlerts, std::stop_token());
        latest = alerts::AlertRules::Latest(std::span<const store::AlertState>(recent.Items()), kMostAlerts);
    } catch (const OperationCanceledError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // A read that outlived its selection shows nothing.
    if (item == nullptr || selection != selection_) co_return;
    if (failure) {
        SetError(QStringLiteral("The history store could not be read: ") + desktop::ErrorText::Short(failure));
        co_return;
    }

    const DateTime now = AgesNow();
    for (int i = 0; i < servers_->Count(); ++i) {
        ServerRowViewModel* row = servers_->At(i);
        const QString key = store::MonitorStore::KeyOf(row->Server().Target);
        const store::StoredServer* found = nullptr;
        for (const auto& server : stored) {
            if (store::MonitorStore::KeyOf(server.Target()) == key) {
                found = &server;
                break;
            }
        }
        if (found == nullptr) continue;
        std::optional<store::AlertState> worst;
        for (const auto& alert : open) {
            if (alert.ServerKey != key) continue;
            if (!worst || health::HealthRules::Severity(alert.State) > health::HealthRules::Severity(worst->State))
                worst = alert;
        }
        row->ShowStored(*found, worst, now);
    }

    std::vector<store::AlertState> ordered(open.begin(), open.end());
    std::stable_sort(ordered.begin(), ordered.end(), [](const store::AlertState& a, const store::AlertState& b) {
        const int sa = health::HealthRules::Severity(a.State);
        const int sb = health::HealthRules::Severity(b.State);
        if (sa != sb) return sa > sb;
        return b.UpdatedUtc < a.UpdatedUtc;
    });
    // Rows of alerts that did not change stay, their ages told again; a
    // changed alert makes its row again.
    std::vector<std::unique_ptr<AlertRowViewModel>> rows;
    QHash<QString, AlertRowViewModel*> made;
    for (const auto& alert : ordered) {
        rows.push_back(std::make_unique<AlertRowViewModel>(alert, now));
        made.insert(rows.back()->Key(), rows.back().get());
    }
    for (int i = alerts_->Count() - 1; i >= 0; --i) {
        AlertRowViewModel* row = alerts_->At(i);
        const AlertRowViewModel* fresh = made.value(row->Key(), nullptr);
        if (fresh == nullptr || !(fresh->Alert() == row->Alert())) alerts_->Remove(i);
        else row->TellAges(now);
    }
    std::vector<AlertRowViewModel*> order;
    for (const auto& row : rows) order.push_back(row.get());
    alerts_->Merge(
        order, [](const AlertRowViewModel* row) { return row->Key(); },
        [&rows](const AlertRowViewModel* wanted) {
            for (auto& row : rows)
                if (row.get() == wanted) return std::move(row);
            return std::unique_ptr<AlertRowViewModel>();
        },
        [](AlertRowViewModel&, const AlertRowViewModel*) {});
    alertsPath_ = path;

    metrics_ = std::move(metrics);
    versions_ = VersionsOf(stored, inventories);
    RefreshOverview();
    overview_->ShowAlerts(std::move(latest), now, [this](const QString& key) { SelectFirstWithKey(key); });
}

void MainViewModel::SelectFirstWithKey(const QString& serverKey) {
    ServerRowViewModel* found = nullptr;
    for (int i = 0; i < servers_->Count() && found == nullptr; ++i)
        if (store::MonitorStore::KeyOf(servers_->At(i)->Server().Target) == serverKey) found = servers_->At(i);
    SetSelectedServer(found);
}

std::map<QString, inventory::VersionServer> MainViewModel::VersionsOf(
    const SharedList<store::StoredServer>& servers, const SharedList<store::StoredInventory>& inventories) {
    std::map<QString, inventory::VersionServer> versions;
    for (const auto& server : servers) {
        inventory::VersionServer version;
        version.Name = server.Name.value_or(server.Server);
        version.Kind = server.Kind;
        version.Version = server.Version;
        versions[store::MonitorStore::KeyOf(server.Target())] = std::move(version);
    }
    for (const auto& stored : inventories) {
        inventory::VersionServer version;
        version.Name = stored.Name;
        version.Kind = stored.Inventory.Server.Kind;
        version.Version = stored.Inventory.Server.Version;
        version.Update = stored.Inventory.Server.Update;
        versions[store::MonitorStore::KeyOf(stored.Inventory.Target)] = std::move(version);
    }
    return versions;
}

void MainViewModel::RefreshOverview() {
    RefreshCards();
    QueueVersions();
}

// On a large estate the cards and the Versions tab together would hold the
// window past a frame: the tab follows in a turn of its own once the
// overview has made and drawn its cards, however many refreshes come
// meanwhile.
void MainViewModel::QueueVersions() {
    if (versionsPosted_) return;
    versionsPosted_ = true;
    PostVersions();
}

// The next turn, or while the overview is still making or drawing cards a
// little later (a timer, so that the loop may sleep meanwhile).
void MainViewModel::PostVersions(bool later) {
    const auto refresh = [this] {
        if (overview_->IsDrawing()) {
            PostVersions(true);
            return;
        }
        versionsPosted_ = false;
        RefreshVersions();
    };
    if (later)
        QTimer::singleShot(kVersionsWait, this, refresh);
    else
        QMetaObject::invokeMethod(this, refresh, Qt::QueuedConnection);
}

void MainViewModel::RefreshCards() {
    QList<ServerRowViewModel*> rows;
    for (int i = 0; i < servers_->Count(); ++i) rows.append(servers_->At(i));
    overview_->Show(rows, metrics_, [this](ServerRowViewModel* row) { SetSelectedServer(row); });
}

void MainViewModel::RefreshVersions() {
    QList<ServerRowViewModel*> rows;
    for (int i = 0; i < servers_->Count(); ++i) rows.append(servers_->At(i));
    std::vector<inventory::VersionServer> list;
    QList<bool> earlier;
    for (ServerRowViewModel* row : rows) {
        const inventory::VersionServer* stored = nullptr;
        if (versions_) {
            const auto found = versions_->find(store::MonitorStore::KeyOf(row->Server().Target));
            if (found != versions_->end()) stored = &found->second;
        }
        const health::ServerFacts* facts = row->Report() && row->Report()->Server ? &*row->Report()->Server : nullptr;
        inventory::VersionServer version;
        if (facts && (stored == nullptr || stored->Version != std::optional<QString>(facts->Version))) {
            version.Name = row->Server().Name;
            version.Kind = facts->Kind;
            version.Version = facts->Version;
        } else if (stored == nullptr) {
            version.Name = row->Server().Name;
        } else {
            version = *stored;
            version.Name = row->Server().Name;
        }
        // A refused password or a failed check leaves the version of an
        // earlier check standing; the tab must not call that server checked.
        earlier.append(row->NeedsPassword() || (row->State() == health::HealthState::Failed && facts == nullptr));
        list.push_back(std::move(version));
    }
    VersionsShown shown{std::move(list), std::move(earlier), Now().Date(), versions_.has_value()};
    if (versionsShown_ == shown) return;
    const inventory::VersionSummary summary = inventory::VersionRules::Summarize(shown.servers, shown.day);
    overview_->Versions()->Show(summary, shown.stored, shown.earlier);
    versionsShown_ = std::move(shown);
}

void MainViewModel::SetRefreshing(bool refreshing) {
    // Saying so again does not put the next turn off.
    if (refreshing) {
        if (!refreshTimer_.isActive()) refreshTimer_.start();
        if (!ageTimer_.isActive()) ArmAgeTimer();
    } else {
        refreshTimer_.stop();
        ageTimer_.stop();
    }
}

void MainViewModel::ArmAgeTimer() {
    // Just after the next minute starts by the clock, so that the minute the
    // ages are told at has moved on; a timer that fired early would tell the
    // same ages again and leave them a minute behind.
    const qint64 intoMinute = clock_().Ticks() % TimeSpan::TicksPerMinute;
    const qint64 left = (TimeSpan::TicksPerMinute - intoMinute) / TimeSpan::TicksPerMillisecond;
    ageTimer_.start(std::chrono::milliseconds(left + 50));
}

void MainViewModel::AgeTick() {
    const DateTime now = AgesNow();
    const quint64 tick = ++ageTicks_;
    for (int i = 0; i < alerts_->Count(); ++i) alerts_->At(i)->TellAges(now);
    overview_->TellAges(now);
    if (current_ != nullptr) current_->TellAges(now);
    TellAgesFrom(0, tick);
}

void MainViewModel::TellAgesFrom(int first, quint64 tick) {
    if (tick != ageTicks_) return;
    const DateTime now = AgesNow();
    const int end = std::min(servers_->Count(), first + kAgesPerTurn);
    for (int i = first; i < end; ++i) servers_->At(i)->TellAges(now);
    if (end < servers_->Count())
        QTimer::singleShot(0, this, [this, end, tick] { TellAgesFrom(end, tick); });
}

void MainViewModel::RefreshTick() {
    // A busy action (a check of the whole project, a save) has the rows; the
    // next turn reads again.
    if (IsBusy() || selectedProject_ == nullptr) return;
    Start(RefreshCoreAsync(false, {}));
}

} // namespace quillmar::views
