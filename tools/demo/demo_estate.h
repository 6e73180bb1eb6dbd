#pragma once

// The demo estate: simulated SQL Servers on loopback, one per kind of server,
// with a server that refuses the password and an address nothing listens on,
// and a throw-away per-user folder whose project list names one project of
// them. Used by the quillmar-demo program and, in-process, by tests.

#include "demo_mailbox.h"
#include "demo_scripts.h"

#include "base/datetime.h"
#include "core/secrets.h"
#include "sqlsim/simulator.h"

#include <QJsonObject>
#include <QTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar::demo {

// One server of the demo project.
struct DemoServer {
    QString Name;
    QString Group;
    // The simulated kind; none for the address nothing listens on.
    std::optional<DemoKind> Kind;
    // "127.0.0.1,<port>", as the project file names it.
    QString Server;
    QString Database;
};

class DemoEstate {
public:
    // The SQL login every server of the demo takes (the refusing one aside),
    // and its password: a stand-in that opens nothing but these simulators.
    static const QString kUser;
    static const QString kPassword;
    static const QString kProjectName;
    // The project's one alert channel: mail to the estate's own mail server.
    static const QString kChannelName;

    // Makes the sqlsim script of the history store for the servers at the
    // demo's start; none: a project without a store.
    using StoreScriptMaker = std::function<QJsonObject(const DateTime& start, const std::vector<DemoServer>& servers)>;

    // Every time the estate shows is relative to `start`, and moves on with
    // the clock from there: a server answers at any moment as it did at the
    // start, with its times as far before that moment.
    explicit DemoEstate(DateTime start = DateTime::UtcNow(), StoreScriptMaker store = {});
    ~DemoEstate();
    DemoEstate(const DemoEstate&) = delete;
    DemoEstate& operator=(const DemoEstate&) = delete;

    // Grows the project to `servers` servers (call before Start; fewer than
    // the estate's own seven changes nothing). The added servers are more of
    // the answering kinds in turn ("Sales (Windows) 2", ...), each an extra
    // listener of its kind's simulator on 127.0.0.2, 127.0.0.3, ... with a
    // port of its own, so a large estate runs no more simulators than the
    // small one.
    void GrowTo(int servers) { grownTo_ = servers; }

    // The clock the servers answer by (call before Start); by default the
    // system's. A clock that stands still at the start keeps every answer
    // as it is at the start.
    void SetClock(std::function<DateTime()> now) { clock_ = std::move(now); }

    // Starts a simulator per server (and for the store) on free loopback
    // ports, picks a loopback address nothing listens on, and starts the
    // mail server (on this thread, which must run an event loop).
    void Start();
    // Stops every simulator; safe to call twice.
    void Stop();

    // Makes the history store again as the collector has left it by now (by
    // the estate's clock): its checks, reports and inventories end a few
    // minutes ago. The servers' answers move on with the clock by
    // themselves, but the store's stored documents would keep the start's
    // times inside, so a started estate does this every quarter of an hour.
    void RefreshStore();

    const DateTime& StartTime() const { return start_; }
    const std::vector<DemoServer>& Servers() const { return servers_; }
    // The history store, once started, when the estate has one.
    const std::optional<DemoServer>& Store() const { return store_; }
    // The simulator of a server by its name; none for the silent address.
    sqlsim::Simulator* SimulatorOf(const QString& name) const;
    // The mail server of the alert channel, once started.
    DemoMailbox* Mailbox() const { return mailbox_.get(); }

    // The project file's text: every server by SQL login, trusting the
    // simulators' own certificates, the store when there is one, and a mail
    // channel to the estate's mail server.
    QString ProjectJson() const;

    // Writes the project file into "projects" of the per-user folder
    // `appData`, the project list naming it, and saves the login's password
    // for every server and the store in `secrets` as the program reads them.
    // Gives the project file's path.
    QString WriteHome(const QString& appData, ISecretStore& secrets) const;

private:
    DateTime start_;
    StoreScriptMaker makeStore_;
    std::vector<DemoServer> servers_;
    std::optional<DemoServer> store_;
    std::vector<std::pair<QString, std::unique_ptr<sqlsim::Simulator>>> simulators_;
    std::unique_ptr<DemoMailbox> mailbox_;
    int grownTo_ = 0;
    std::function<DateTime()> clock_;
    std::unique_ptr<QTimer> storeTimer_;

    // Starts a simulator of a script whose times are those of the start.
    sqlsim::Simulator& Simulate(const QString& name, QJsonObject script, const sqlsim::StartOptions& options);
};

} // namespace quillmar::demo
