// The overview's Show (with the Versions tab's, as the main view model
// calls them together) over a large estate, in milliseconds: the first Show
// (every card new), a Show with nothing changed, a Show after one server's
// new check, a Show after every server's new check (the end of "Check all"),
// and the longest turn of the event loop after each, while the cards that
// wait are drawn and the rows a Show dropped are deleted. With
// --window the overview page is loaded in an offscreen window first, so its
// delegates are made, changed and dropped as in the program.
//
//   overview_bench [--servers N] [--samples S] [--groups G] [--rounds R] [--window]
//                                          (default 2000, 1, 20, 1, no window)
//
// `S` live checks per server before the first Show (at most 120 are kept);
// every tenth server has no group, the others fall into `G` groups. The
// Show after every server's new check is timed over `R` rounds (the longest
// printed), so a profile of the program sees mostly that.

#include "desktop/qml_modules.h"
#include "monitor/inventory/version_rules.h"
#include "views/common/list_rows.h"
#include "views/server/overview_view_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace quillmar::views {
namespace {

health::HealthReport Check(DateTime checked, int server, int round) {
    health::HealthReport report;
    report.CheckedUtc = checked;
    report.Cpu.SqlPercent = (server * 7 + round * 13) % 100;
    health::ServerActivity activity;
    activity.WaitMsPerSecond = (server % 17) * 0.7 + round;
    activity.ReadMbPerSecond = (server % 5) * 3.0 + round % 4;
    activity.WriteMbPerSecond = 1.5;
    report.Activity = activity;
    return report;
}

struct Figures {
    double summaryMs = 0;
    double showMs = 0;
    double versionsMs = 0;
    double afterMs = 0;
};

// The Versions tab of `rows` as the main view model makes it: each server on
// the version its last check saw, summarized by the version rules.
inventory::VersionSummary VersionsOf(const QList<ServerRowViewModel*>& rows, double* ms) {
    QElapsedTimer watch;
    watch.start();
    std::vector<inventory::VersionServer> list;
    list.reserve(static_cast<std::size_t>(rows.size()));
    for (const ServerRowViewModel* row : rows) {
        inventory::VersionServer version;
        version.Name = row->Name();
        if (!row->Samples().empty()) {
            version.Kind = health::ServerKind::SqlServer;
            version.Version = QStringLiteral("16.0.%1.1").arg(4000 + row->Samples().size() % 200);
        }
        list.push_back(std::move(version));
    }
    inventory::VersionSummary summary = inventory::VersionRules::Summarize(list, DateTime::FromParts(2026, 5, 4));
    *ms = double(watch.nsecsElapsed()) / 1e6;
    return summary;
}

// One Show, then the next turn of the event loop on its own.
Figures Time(OverviewViewModel& overview, const QList<ServerRowViewModel*>& rows) {
    Figures figures;
    const inventory::VersionSummary versions = VersionsOf(rows, &figures.summaryMs);
    QElapsedTimer watch;
    watch.start();
    overview.Show(rows, std::nullopt, [](ServerRowViewModel*) {});
    figures.showMs = double(watch.nsecsElapsed()) / 1e6;
    watch.restart();
    overview.Versions()->Show(versions, false);
    figures.versionsMs = double(watch.nsecsElapsed()) / 1e6;
    // The turns after, until the cards are all drawn and what the Show
    // dropped is deleted: the longest of them, told by a timer that fires
    // between turns.
    QTimer probe;
    probe.setInterval(0);
    qint64 last = 0;
    qint64 longest = 0;
    int ticks = 0;
    watch.restart();
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = watch.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        ++ticks;
    });
    probe.start();
    while (overview.IsDrawing() || ticks < 3) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    figures.afterMs = double(longest) / 1e6;
    return figures;
}

void Print(const char* what, const Figures& figures) {
    std::printf("%-38s %7.2f ms (cards %7.2f, versions %6.2f; summary before %6.2f), the longest turn after %7.2f ms\n",
                what, figures.showMs + figures.versionsMs, figures.showMs, figures.versionsMs, figures.summaryMs,
                figures.afterMs);
}

int Main(int argc, char** argv) {
    int servers = 2000;
    int samples = 1;
    int groups = 20;
    int rounds = 1;
    bool window = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray flag = argv[i];
        if (flag == "--window") window = true;
        else if (i + 1 < argc && flag == "--servers") servers = QByteArray(argv[++i]).toInt();
        else if (i + 1 < argc && flag == "--samples") samples = QByteArray(argv[++i]).toInt();
        else if (i + 1 < argc && flag == "--rounds") rounds = std::max(1, QByteArray(argv[++i]).toInt());
        else if (i + 1 < argc && flag == "--groups") groups = std::max(1, QByteArray(argv[++i]).toInt());
    }

    const DateTime start = DateTime::FromUnixMilliseconds(1'800'000'000'000);
    std::vector<std::unique_ptr<ServerRowViewModel>> owned;
    QList<ServerRowViewModel*> rows;
    for (int s = 0; s < servers; ++s) {
        project::WatchedServer server;
        server.Name = QStringLiteral("s%1").arg(s);
        server.Target.Server = QStringLiteral("127.0.0.1");
        server.Target.Database = QStringLiteral("db%1").arg(s);
        if (s % 10 != 0) server.Group = QStringLiteral("Group %1").arg(s % groups);
        owned.push_back(std::make_unique<ServerRowViewModel>(server));
        rows.append(owned.back().get());
        for (int r = 0; r < samples; ++r) {
            const DateTime at = start.AddSeconds(60.0 * r);
            rows.back()->Show(Check(at, s, r), at);
        }
    }

    OverviewViewModel overview;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> shown;
    if (window) {
        QQuickStyle::setStyle(QStringLiteral("Universal"));
        engine = std::make_unique<QQmlEngine>();
        desktop::PrepareEngine(*engine);
        QQmlComponent component(engine.get());
        component.setData(R"(
import QtQuick
import Quillmar.Views.Server
Window {
    required property OverviewViewModel overviewModel
    width: 1040; height: 860
    OverviewView { anchors.fill: parent; overview: overviewModel }
})",
                          QUrl(QStringLiteral("file:///overview_bench.qml")));
        if (!component.isReady()) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 2;
        }
        QObject* made = component.createWithInitialProperties(
            {{QStringLiteral("overviewModel"), QVariant::fromValue<QObject*>(&overview)}});
        shown.reset(qobject_cast<QQuickWindow*>(made));
        if (!shown) return 2;
        shown->show();
        QCoreApplication::processEvents();
    }

    std::printf("servers %d, %d live checks each, %d groups%s\n", servers, samples, groups,
                window ? ", in a window" : "");
    Print("first Show (every card new)", Time(overview, rows));
    Print("Show again, nothing changed", Time(overview, rows));
    DateTime next = start.AddSeconds(60.0 * samples);
    rows[servers / 2]->Show(Check(next, servers / 2, samples), next);
    Print("Show after one server's new check", Time(overview, rows));
    Figures longest;
    for (int r = 0; r < rounds; ++r) {
        next = next.AddSeconds(60);
        for (int s = 0; s < servers; ++s) rows[s]->Show(Check(next, s, samples + 1 + r), next);
        const Figures figures = Time(overview, rows);
        longest.showMs = std::max(longest.showMs, figures.showMs);
        longest.versionsMs = std::max(longest.versionsMs, figures.versionsMs);
        longest.summaryMs = std::max(longest.summaryMs, figures.summaryMs);
        longest.afterMs = std::max(longest.afterMs, figures.afterMs);
    }
    Print("Show after every server's new check", longest);
    // A tenth of the servers gone (a project edited), the rest unchanged.
    QList<ServerRowViewModel*> fewer;
    for (int s = 0; s < servers; ++s)
        if (s % 10 != 5) fewer.append(rows[s]);
    Print("Show without a tenth of the servers", Time(overview, fewer));
    return 0;
}

} // namespace
} // namespace quillmar::views

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return quillmar::views::Main(argc, argv);
}
