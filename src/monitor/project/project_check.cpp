#include "monitor/project/project_check.h"

#include "base/async.h"
#include "base/at_a_time.h"
#include "core/scrub.h"
#include "monitor/alerts/shell_words.h"
#include "base/record.h"
#include "sql/sql_passwords.h"
#include "tds/errors.h"

namespace quillmar::project {

using alerts::ShellWords::Quote;

QString ProjectServerCheck::UnverifiedText() {
    return QStringLiteral("The project trusts the server's certificate, so the server's identity was not verified.");
}

std::optional<QString> ProjectServerCheck::Note() const {
    if (Reached() && Server.Target.TrustServerCertificate) return UnverifiedText();
    return std::nullopt;
}

bool ProjectCheck::AllWell() const {
    return std::all_of(Servers.begin(), Servers.end(), [](const auto& s) { return s.Reached(); }) &&
           std::all_of(Channels.begin(), Channels.end(),
                       [](const auto& c) { return c.SecretSaved || !c.Channel.NeedsSecret(); });
}

MonitorProjectChecker::MonitorProjectChecker(SqlLookup sql, std::shared_ptr<alerts::AlertSecrets> secrets,
                                             std::optional<QString> serviceName)
    : sql_(std::move(sql)), secrets_(std::move(secrets)), serviceName_(std::move(serviceName)) {}

namespace {

struct Entry {
    WatchedServer server;
    bool isStore;
};

QCoro::Task<ProjectServerCheck> CheckOne(const MonitorProjectChecker* checker, const Entry& entry,
                                         std::stop_token token) {
    auto problem = co_await checker->ProblemAsync(entry.server, std::move(token));
    co_return ProjectServerCheck{entry.server, entry.isStore, std::move(problem)};
}

} // namespace

QCoro::Task<ProjectCheck> MonitorProjectChecker::CheckAsync(MonitorProject project, std::stop_token token,
                                                            ServerChecked onServer) const {
    std::vector<Entry> entries;
    for (const auto& server : project.Servers) entries.push_back({server, false});
    if (project.Store) entries.push_back({*project.Store, true});

    std::vector<std::optional<ProjectServerCheck>> ended(entries.size());
    std::exception_ptr failure;
    std::function<QCoro::Task<ProjectServerCheck>(const Entry&, std::stop_token)> check =
        [this](const Entry& entry, std::stop_token stop) { return CheckOne(this, entry, std::move(stop)); };
    std::function<void(async::Ended<ProjectServerCheck>)> handOn =
        [&ended, &failure, &onServer](async::Ended<ProjectServerCheck> one) {
            if (one.Failed()) {
                if (!failure) failure = one.Failure;
                return;
            }
            ended[one.Index] = std::move(one.Value);
            if (onServer) onServer(*ended[one.Index]);
        };
    // Only a cancellation ends this early (raised by the run); a check that
    // failed otherwise is raised once every other check has ended.
    co_await async::EachAtATime<ProjectServerCheck>(std::move(entries), project.Collector.AtATime, std::move(check),
                                                    std::move(handOn), token);
    if (failure) std::rethrow_exception(failure);

    std::vector<ProjectServerCheck> servers;
    servers.reserve(ended.size());
    for (auto& server : ended) servers.push_back(std::move(*server));
    std::vector<ProjectChannelCheck> channels;
    for (const auto& channel : project.Alerts.Channels)
        channels.push_back({channel, !channel.NeedsSecret() || Saved(channel)});
    co_return ProjectCheck{SharedList<ProjectServerCheck>(std::move(servers)),
                           SharedList<ProjectChannelCheck>(std::move(channels))};
}

QCoro::Task<std::optional<QString>> MonitorProjectChecker::ProblemAsync(WatchedServer server,
                                                                       std::stop_token token) const {
    const std::optional<QString> serviceName = serviceName_;
    try {
        std::shared_ptr<sql::ISqlService> service = sql_(server);
        if (!service) throw InvalidOperationError(QStringLiteral("There is no SQL service for ") + server.Name + u'.');
        auto session = co_await service->OpenAsync(server.Target, token);
        (void)co_await session->ScalarAsync(sql::SqlCommand(kProbe), token);
        session->Close();
        co_return std::nullopt;
    } catch (const OperationCanceledError&) {
        throw;
    } catch (const SqlPasswordRequiredException& e) {
        QString text = e.WasRefused() ? QStringLiteral("SQL Server refused the saved password for ") + e.UserName() + u'.'
                                      : QStringLiteral("The password for ") + e.UserName() +
                                            QStringLiteral(" is not saved.");
        text += QStringLiteral(" Save it with: quillmar monitor password");
        if (serviceName) text += QStringLiteral(" --service ") + Quote(*serviceName);
        text += QStringLiteral(" --server ") + Quote(e.Server()) + QStringLiteral(" --user ") + Quote(e.UserName());
        co_return text;
    } catch (const tds::SqlServerError& e) {
        if (token.stop_requested()) throw OperationCanceledError();
        co_return SecretScrubber::Scrub(SqlErrors::WithoutValues(e.Message()));
    } catch (const std::exception& e) {
        if (token.stop_requested()) throw OperationCanceledError();
        co_return SecretScrubber::Scrub(MessageOf(e));
    }
}

bool MonitorProjectChecker::Saved(const alerts::AlertChannel& channel) const {
    try {
        return secrets_ && secrets_->Get(channel).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace quillmar::project
