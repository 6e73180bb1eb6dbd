// The main view model's checks: every server of the project, the server on
// show, and the project test.

#include "views/main/main_view_model.h"

#include "base/errors.h"
#include "desktop/error_text.h"
#include "base/at_a_time.h"
#include "monitor/checks/health_check_service.h"
#include "monitor/health/health_rules.h"
#include "monitor/project/project_check.h"
#include "sql/sql_passwords.h"
#include "views/common/monitor_words.h"

#include <QStringList>

#include <algorithm>

namespace quillmar::views {

using desktop::OwnedTask;

OwnedTask<void> MainViewModel::CheckAllAsync(std::stop_token token) {
    ProjectItemViewModel* item = selectedProject_;
    if (item == nullptr || !item->HasProject()) co_return;
    const project::MonitorProject project = *item->Project();
    const QString path = item->Path();
    std::vector<project::WatchedServer> servers(project.Servers.begin(), project.Servers.end());
    const PasswordsKnown known = co_await services_.EnsurePasswordsAsync(std::move(servers), std::nullopt, token);
    if (!known.Known) co_return;
    std::function<OwnedTask<void>()> action = [this, project, path, token] {
        return CheckAllRunAsync(project, path, token);
    };
    co_await ChangeAsync(QStringLiteral("Checking ") + project.Name, std::move(action));
}

namespace {

// One server of a run of "Check all": its row as the run began.
struct RowToCheck {
    QPointer<ServerRowViewModel> Row;
    project::WatchedServer Server;
};

// How one server's check ended: its report, or the need of a password.
struct RowChecked {
    std::optional<health::HealthReport> Report;
    bool NeedsPassword = false;
};

// Checks one server; never fails but for a stop. A missing or refused
// password gets no report; any other failure a report of its own, stamped
// now, with the short text of the failure.
QCoro::Task<RowChecked> CheckOneAsync(SqlLookup lookup, project::WatchedServer server, health::HealthOptions limits,
                                      UtcClock clock, std::stop_token token) {
    RowChecked checked;
    std::exception_ptr failure;
    try {
        checks::CheckEnvironment environment;
        environment.UtcNow = clock;
        const checks::HealthCheckService checker(lookup(server), std::move(environment));
        checked.Report = co_await checker.CheckAsync(server.Target, limits, token);
    } catch (const SqlPasswordRequiredException&) {
        checked.NeedsPassword = true;
    } catch (const OperationCanceledError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) checked.Report = health::HealthReport::Unreachable(server.Target, clock(), desktop::ErrorText::Short(failure));
    co_return checked;
}

} // namespace

OwnedTask<void> MainViewModel::CheckAllRunAsync(project::MonitorProject project, QString path, std::stop_token token) {
    std::vector<project::WatchedServer> servers(project.Servers.begin(), project.Servers.end());
    const SqlLookup lookup = co_await services_.SqlForAsync(std::move(servers), token);
    // The rows as the run begins; rows added later are not part of it.
    std::vector<RowToCheck> rows;
    rows.reserve(static_cast<std::size_t>(servers_->Count()));
    for (int i = 0; i < servers_->Count(); ++i) rows.push_back({servers_->At(i), servers_->At(i)->Server()});
    const health::HealthOptions limits = project.Limits;
    const UtcClock clock = clock_;
    std::function<QCoro::Task<RowChecked>(const RowToCheck&, std::stop_token)> work =
        [lookup, limits, clock](const RowToCheck& row, std::stop_token stop) {
            return CheckOneAsync(lookup, row.Server, limits, clock, std::move(stop));
        };
    // Each row changes as its own check ends; only servers that got a report
    // count as checked.
    std::vector<std::optional<health::HealthState>> found(rows.size());
    std::function<void(async::Ended<RowChecked>)> ended = [this, &rows, &found, path](async::Ended<RowChecked> end) {
        if (end.Failed() || !end.Value) return;
        const RowToCheck& row = rows[end.Index];
        if (end.Value->NeedsPassword) {
            if (row.Row != nullptr) row.Row->ShowNeedsPassword();
            return;
        }
        ShowRow(path, row.Server.Name, row.Row, *end.Value->Report);
        found[end.Index] = end.Value->Report->Overall();
    };
    co_await async::EachAtATime<RowChecked>(rows, project.Collector.AtATime, work, ended, token);
    // The last results arrived in this turn, perhaps many of them; the summary
    // and the overview of every row go to a turn of their own, so that on a
    // large estate the two together never hold the window up in one.
    co_await async::Yield();
    std::vector<health::HealthState> states;
    for (const auto& state : found)
        if (state) states.push_back(*state);
    SetMessage(CheckedText(project.Name, states));
    // The cards in a turn of their own; the versions once they are drawn.
    co_await async::Yield();
    RefreshCards();
    QueueVersions();
}

void MainViewModel::ShowRow(const QString& path, const QString& serverName, ServerRowViewModel* row,
                            const health::HealthReport& report) {
    if (row != nullptr) row->Show(report, AgesNow());
    // The page of the project the check was made for, whichever is selected now.
    if (ServerViewModel* page = PageOf(path, serverName)) page->Show(report, false);
}

QString MainViewModel::CheckedText(const QString& project, const std::vector<health::HealthState>& states) {
    QStringList words;
    std::vector<int> counts;
    for (const health::HealthState state : states) {
        const QString word = MonitorWords::State(state);
        const qsizetype at = words.indexOf(word);
        if (at >= 0) {
            ++counts[static_cast<std::size_t>(at)];
        } else {
            words.append(word);
            counts.push_back(1);
        }
    }
    QStringList groups;
    for (qsizetype i = 0; i < words.size(); ++i)
        groups.append(QString::number(counts[static_cast<std::size_t>(i)]) + u' ' + words[i]);
    QString text = QStringLiteral("Checked ") + health::HealthRules::Plural(static_cast<int>(states.size()), u"server") +
                   QStringLiteral(" in ") + project;
    if (!groups.isEmpty()) text += QStringLiteral(": ") + groups.join(QStringLiteral(", "));
    return text + u'.';
}

OwnedTask<void> MainViewModel::CheckServerAsync(std::stop_token) {
    ServerViewModel* page = current_;
    if (page == nullptr || !page->CheckCommand()->CanExecute()) co_return;
    const QPointer<desktop::AsyncCommand> command = page->CheckCommand();
    co_await command->ExecuteAsync();
}

OwnedTask<void> MainViewModel::TestProjectAsync(std::stop_token token) {
    ProjectItemViewModel* item = selectedProject_;
    if (item == nullptr || !item->HasProject()) co_return;
    const project::MonitorProject project = *item->Project();
    std::vector<project::WatchedServer> servers(project.Servers.begin(), project.Servers.end());
    if (project.Store) servers.push_back(*project.Store);
    std::vector<project::WatchedServer> asked = servers;
    const PasswordsKnown known = co_await services_.EnsurePasswordsAsync(std::move(asked), std::nullopt, token);
    if (!known.Known) co_return;
    std::function<OwnedTask<void>()> action = [this, project, servers, token] {
        return TestProjectRunAsync(project, servers, token);
    };
    co_await ChangeAsync(QStringLiteral("Testing ") + project.Name, std::move(action));
}

OwnedTask<void> MainViewModel::TestProjectRunAsync(project::MonitorProject project,
                                                   std::vector<project::WatchedServer> servers,
                                                   std::stop_token token) {
    const SqlLookup lookup = co_await services_.SqlForAsync(std::move(servers), token);
    // The checker keeps the secrets by a shared pointer; the bundle outlives
    // every check, so it lends its own.
    const std::shared_ptr<alerts::AlertSecrets> secrets(std::shared_ptr<alerts::AlertSecrets>(),
                                                        &services_.AlertSecrets());
    const project::MonitorProjectChecker checker(lookup, secrets);
    const project::ProjectCheck check = co_await checker.CheckAsync(project, token);

    for (int i = 0; i < channels_->Count(); ++i) {
        ChannelRowViewModel* row = channels_->At(i);
        for (const auto& channel : check.Channels) {
            if (channel.Channel.Name == row->Channel().Name) {
                row->SetSecretSaved(channel.SecretSaved);
                break;
            }
        }
    }
    QStringList problems;
    for (const auto& server : check.Servers) {
        if (!server.Problem) continue;
        problems.append((server.IsStore ? QStringLiteral("The history store") : server.Server.Name) +
                        QStringLiteral(": ") + *server.Problem);
    }
    for (const auto& channel : check.Channels) {
        if (channel.Channel.NeedsSecret() && !channel.SecretSaved)
            problems.append(channel.Channel.Name + QStringLiteral(": its ") + channel.Channel.SecretWords() +
                            QStringLiteral(" is not saved."));
    }
    if (!problems.isEmpty()) {
        SetError(project.Name + QStringLiteral(" needs a look. ") + problems.join(u' '));
        co_return;
    }
    SetMessage(project.Name + QStringLiteral(" works: every server") +
               (project.Store ? QStringLiteral(" and the store") : QString()) +
               QStringLiteral(" signed in, and every alert channel has its secret."));
}

} // namespace quillmar::views
