// The main view model's checks: every server of the project, the server on
// show, and the project test.

#include "views/main/main_view_model.h"

#include "base/errors.h"
#include "desktop/error_text.h"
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

OwnedTask<void> MainViewModel::CheckAllRunAsync(project::MonitorProject project, QString path, std::stop_token token) {
    std::vector<project::WatchedServer> servers(project.Servers.begin(), project.Servers.end());
    const SqlLookup lookup = co_await services_.SqlForAsync(std::move(servers), token);
    auto gate = std::make_shared<async::AsyncSemaphore>(std::max(1, project.Collector.AtATime));
    // The rows as the run begins; rows added later are not part of it.
    std::vector<OwnedTask<std::optional<health::HealthState>>> runs;
    runs.reserve(static_cast<std::size_t>(servers_->Count()));
    for (int i = 0; i < servers_->Count(); ++i)
        runs.push_back(CheckSlotAsync(gate, project, path, servers_->At(i), lookup, token));
    // Every run ends before this one does, whatever happens to the others.
    std::vector<health::HealthState> states;
    std::exception_ptr failure;
    for (auto& run : runs) {
        try {
            const std::optional<health::HealthState> state = co_await run;
            if (state) states.push_back(*state);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    SetMessage(CheckedText(project.Name, states));
    RefreshOverview();
}

OwnedTask<std::optional<health::HealthState>> MainViewModel::CheckSlotAsync(
    std::shared_ptr<async::AsyncSemaphore> gate, project::MonitorProject project, QString path,
    QPointer<ServerRowViewModel> row, SqlLookup lookup, std::stop_token token) {
    // The slot goes back when the permit goes, in every outcome.
    const async::AsyncSemaphore::Permit permit = co_await gate->Enter(token);
    co_return co_await CheckRowAsync(std::move(project), std::move(path), std::move(row), std::move(lookup),
                                     std::move(token));
}

OwnedTask<std::optional<health::HealthState>> MainViewModel::CheckRowAsync(project::MonitorProject project,
                                                                           QString path,
                                                                           QPointer<ServerRowViewModel> row,
                                                                           SqlLookup lookup, std::stop_token token) {
    if (row == nullptr) co_return std::nullopt;
    const project::WatchedServer server = row->Server();
    std::optional<health::HealthReport> report;
    std::exception_ptr failure;
    bool needsPassword = false;
    try {
        checks::CheckEnvironment environment;
        environment.UtcNow = clock_;
        const checks::HealthCheckService checker(lookup(server), std::move(environment));
        report = co_await checker.CheckAsync(server.Target, project.Limits, token);
    } catch (const SqlPasswordRequiredException&) {
        needsPassword = true;
    } catch (const OperationCanceledError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (needsPassword) {
        if (row != nullptr) row->ShowNeedsPassword();
        co_return std::nullopt;
    }
    if (failure) report = health::HealthReport::Unreachable(server.Target, Now(), desktop::ErrorText::Short(failure));
    ShowRow(path, server.Name, row, *report);
    co_return report->Overall();
}

void MainViewModel::ShowRow(const QString& path, const QString& serverName, ServerRowViewModel* row,
                            const health::HealthReport& report) {
    if (row != nullptr) row->Show(report, Now());
    // The page of the project the check was made for, whichever is selected now.
    if (ServerPage* page = PageOf(path, serverName)) page->Show(report, false);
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
    ServerPage* page = current_;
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
