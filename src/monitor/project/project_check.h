#pragma once

#include "base/record.h"
#include "base/shared_list.h"
#include "monitor/alerts/alert_secrets.h"
#include "monitor/project/monitor_project.h"
#include "sql/sql_service.h"
#include "sql/sql_session.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <stop_token>

namespace quillmar::project {

// How one server of a project answered.
struct ProjectServerCheck {
    WatchedServer Server;
    bool IsStore = false;
    // None when the server answered.
    std::optional<QString> Problem;

    bool Reached() const { return !Problem.has_value(); }
    // Said of a server that answered while the project trusts its
    // certificate: its identity was not verified.
    std::optional<QString> Note() const;
    static QString UnverifiedText();

    bool operator==(const ProjectServerCheck&) const = default;
    static constexpr QStringView TypeName = u"ProjectServerCheck";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Server", &ProjectServerCheck::Server),
            Member(u"IsStore", &ProjectServerCheck::IsStore),
            Member(u"Problem", &ProjectServerCheck::Problem)};
    }
    static constexpr auto Shown() {
        return std::tuple{Computed(u"Reached", &ProjectServerCheck::Reached)};
    }
    QString ToString() const { return TextOf(*this); }
};

struct ProjectChannelCheck {
    alerts::AlertChannel Channel;
    // True also for a channel that needs no secret.
    bool SecretSaved = false;

    bool operator==(const ProjectChannelCheck&) const = default;
    static constexpr QStringView TypeName = u"ProjectChannelCheck";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Channel", &ProjectChannelCheck::Channel),
            Member(u"SecretSaved", &ProjectChannelCheck::SecretSaved)};
    }
    QString ToString() const { return TextOf(*this); }
};

struct ProjectCheck {
    // The watched servers in project order, then the store.
    SharedList<ProjectServerCheck> Servers;
    SharedList<ProjectChannelCheck> Channels;

    bool AllWell() const;

    bool operator==(const ProjectCheck&) const = default;
    static constexpr QStringView TypeName = u"ProjectCheck";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Servers", &ProjectCheck::Servers),
            Member(u"Channels", &ProjectCheck::Channels)};
    }
    static constexpr auto Shown() {
        return std::tuple{Computed(u"AllWell", &ProjectCheck::AllWell)};
    }
    QString ToString() const { return TextOf(*this); }
};

// Does the project work as it is? Signs in to every server and the store and
// runs a trivial query, at most "atATime" at once, and looks whether every
// channel that needs a secret has one. Changes nothing and never fails for
// one server or channel; only a cancellation ends it early.
class MonitorProjectChecker {
public:
    using SqlLookup = std::function<std::shared_ptr<sql::ISqlService>(const WatchedServer&)>;

    // The trivial query: one unnamed integer column. A server that answers
    // it with other columns is named with the message of the mismatch.
    static constexpr sql::DeclaredColumn kProbeColumns[] = {sql::IntegerColumn()};
    static constexpr sql::Statement kProbe{u"ProjectProbe", u"SELECT 1", kProbeColumns};

    MonitorProjectChecker(SqlLookup sql, std::shared_ptr<alerts::AlertSecrets> secrets,
                          std::optional<QString> serviceName = std::nullopt);

    // Each server's check is handed to `onServer` (when given) on the calling
    // thread as soon as it ends, in the order they end; the whole comes back
    // in project order once every server is done.
    using ServerChecked = std::function<void(const ProjectServerCheck&)>;
    QCoro::Task<ProjectCheck> CheckAsync(MonitorProject project, std::stop_token token,
                                         ServerChecked onServer = {}) const;
    // None when the server answered, else what went wrong.
    QCoro::Task<std::optional<QString>> ProblemAsync(WatchedServer server, std::stop_token token) const;
    // Whether the channel's secret is saved; a store that cannot be read counts as not.
    bool Saved(const alerts::AlertChannel& channel) const;

private:
    SqlLookup sql_;
    std::shared_ptr<alerts::AlertSecrets> secrets_;
    std::optional<QString> serviceName_;
};

} // namespace quillmar::project
