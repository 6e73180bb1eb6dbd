// The overview's Show (and the Versions tab's on a later turn, once the
// cards are made and drawn, as the main view model shows them) over a large
// estate, in milliseconds: the first Show
// (every card new), a Show with nothing changed, a Show after one server's
// new check, a Show after every server's new check (the end of "Check all"),
// and the longest turn of the event loop after each, while the cards that
// wait are made and drawn and the rows a Show dropped are deleted; the turn
// of the most own work (this thread's processor time, the Show's own turn
// included) and what it held. With --window the overview page is loaded in
// an offscreen window first, so its delegates are made (a slice at a time,
// as the program makes them), changed and dropped as in the program, and
// the time from the Show to the first frame with cards is printed. Goals: no
// turn over 16 ms of own work, the first cards drawn within 100 ms.
//
//   overview_bench [--servers N] [--samples S] [--groups G] [--rounds R] [--window]
//                                          (default 2000, 1, 20, 1, no window)
//
// `S` live checks per server before the first Show (at most 120 are kept);
// every tenth server has no group, the others fall into `G` groups. The
// Show after every server's new check is timed over `R` rounds (the longest
// printed), so a profile of the program sees mostly that.

#include "bench_figures.h"

#include "desktop/qml_modules.h"
#include "desktop/sliced_incubation.h"
#include "monitor/inventory/version_rules.h"
#include "views/common/list_rows.h"
#include "views/server/overview_view_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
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
    // With a window: from the Show to the first frame with cards in it.
    double firstCardsMs = -1;
    // The turn of the most processor time of this thread, Show included, and
    // what it held.
    double ownMs = 0;
    QString busiest;
};

// The window the overview is shown in, when there is one.
QQuickWindow* shownIn = nullptr;

bool AnyCard(QQuickItem* root) {
    QList<QQuickItem*> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (item->objectName() == QLatin1String("ServerCard") && item->isVisible()) return true;
        pending << item->childItems();
    }
    return false;
}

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
    QElapsedTimer watch;
    QElapsedTimer sinceShow;
    int frameCount = 0;
    int framesBefore = 0;
    QMetaObject::Connection frames;
    if (shownIn != nullptr) {
        frames = QObject::connect(shownIn, &QQuickWindow::frameSwapped, shownIn, [&] {
            ++frameCount;
            if (figures.firstCardsMs < 0 && AnyCard(shownIn->contentItem()))
                figures.firstCardsMs = double(sinceShow.nsecsElapsed()) / 1e6;
        });
    }
    const qint64 showCpu = bench::ThreadCpuNs();
    sinceShow.start();
    watch.start();
    overview.Show(rows, std::nullopt, [](ServerRowViewModel*) {});
    figures.showMs = double(watch.nsecsElapsed()) / 1e6;
    // The Versions tab, summary included, in a turn of its own once the
    // overview has made and drawn its cards, as the main view model shows it.
    bool versionsShown = false;
    std::function<void()> showVersions = [&] {
        if (overview.IsDrawing()) {
            QTimer::singleShot(std::chrono::milliseconds(50), &overview, showVersions); // as the main view model waits
            return;
        }
        const inventory::VersionSummary versions = VersionsOf(rows, &figures.summaryMs);
        QElapsedTimer versionsWatch;
        versionsWatch.start();
        overview.Versions()->Show(versions, false);
        figures.versionsMs = double(versionsWatch.nsecsElapsed()) / 1e6;
        versionsShown = true;
    };
    QMetaObject::invokeMethod(&overview, showVersions, Qt::QueuedConnection);
    // The Show's turn, then each turn after it.
    qint64 turnCpu = bench::ThreadCpuNs();
    figures.ownMs = bench::Milliseconds(turnCpu - showCpu);
    figures.busiest = QStringLiteral("the Show's own");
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
        const qint64 cpu = bench::ThreadCpuNs();
        if (bench::Milliseconds(cpu - turnCpu) >= figures.ownMs) {
            figures.ownMs = bench::Milliseconds(cpu - turnCpu);
            figures.busiest = QStringLiteral("a turn after it, %1 frame%2 drawn, %3")
                                  .arg(frameCount - framesBefore)
                                  .arg(frameCount - framesBefore == 1 ? "" : "s")
                                  .arg(overview.IsDrawing() ? QStringLiteral("cards still to make or draw")
                                                            : QStringLiteral("every card made and drawn"));
        }
        framesBefore = frameCount;
        turnCpu = cpu;
    });
    probe.start();
    const auto incubating = [] {
        QQmlEngine* engine = shownIn != nullptr ? qmlEngine(shownIn) : nullptr;
        return engine != nullptr && engine->incubationController() != nullptr &&
               engine->incubationController()->incubatingObjectCount() > 0;
    };
    while (!versionsShown || overview.IsDrawing() || incubating() || ticks < 3 ||
           (shownIn != nullptr && figures.firstCardsMs < 0 && !rows.isEmpty() && sinceShow.elapsed() < 10000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QObject::disconnect(frames);
    figures.afterMs = double(longest) / 1e6;
    return figures;
}

void Print(const char* what, const Figures& figures) {
    std::printf("%-38s %7.2f ms (the cards; once they are drawn, the Versions tab %6.2f, its summary %6.2f), the longest turn "
                "after %7.2f ms; the most own work a turn %7.2f ms (%s)",
                what, figures.showMs, figures.versionsMs, figures.summaryMs,
                figures.afterMs, figures.ownMs, qPrintable(figures.busiest));
    if (figures.firstCardsMs >= 0) std::printf("; cards drawn after %.1f ms", figures.firstCardsMs);
    std::printf("\n");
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
        shownIn = shown.get();
    }
    // As the program does: cards are made a slice at a time, over turns of the loop.
    desktop::SlicedIncubation incubation;
    if (engine) {
        engine->setIncubationController(&incubation);
    }

    std::printf("servers %d, %d live checks each, %d groups%s; machine load averages %s\n", servers, samples, groups,
                window ? ", in a window" : "", bench::LoadAverages().constData());
    std::printf("goals: no turn over 16 ms of own work; with a window, the first screenful of cards drawn within "
                "100 ms of the first Show\n");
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
        if (figures.ownMs >= longest.ownMs) {
            longest.ownMs = figures.ownMs;
            longest.busiest = figures.busiest;
        }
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
