// The program as a user meets it on the demo estate: started as main()
// starts it over a scratch home that lists the demo's project, in one process
// with the simulated servers. It checks all, visits every server and every
// tab of the page, and opens a query's plan, asserting what the window shows
// and saving screenshots in light and dark.

#include "app/application.h"

#include "assistant/assistant_settings.h"

#include "core/paths.h"
#include "demo/demo_estate.h"
#include "demo/demo_store.h"
#include "sql/sql_passwords.h"
#include "views/assistant/assistant_view_model.h"
#include "views/main/main_view_model.h"
#include "views/server/history_tab_view_model.h"
#include "views/server/plan_view_model.h"
#include "views/server/query_row_view_model.h"
#include "views/server/server_view_model.h"
#include "views/server/top_queries_view_model.h"

#include "anthropic_stream.h"
#include "local_http_server.h"
#include "memory_secret_store.h"
#include "run_task.h"
#include "scratch_home.h"
#include "shot_probe.h"
#include "view_test_support.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQuickWindow>
#include <QGlyphRun>
#include <QRegularExpression>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace quillmar::e2e {
namespace {

using demo::DemoEstate;
using quillmar::test::RunTask;
using quillmar::test::ShotProbe;
using quillmar::test::WaitUntil;
using views::ServerViewModel;

constexpr auto kLong = std::chrono::seconds(60);

class DemoEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // The style is set once, before the first window loads.
        static const bool prepared = [] {
            app::PrepareApplication();
            return true;
        }();
        (void)prepared;
        // The assistant's providers answer from a local server only.
        for (auto provider : {assistant::AssistantProvider::Anthropic, assistant::AssistantProvider::OpenAI})
            assistant::AssistantSettings::UseDefaultAddress(provider, provider_.Url().adjusted(QUrl::RemovePath));
        estate.Start();
        // The passwords go into the program's memory only: the keyring of
        // whoever runs the test stays untouched.
        test::MemorySecretStore unused;
        estate.WriteHome(QuillmarPaths::AppDataFolder(), unused);
        for (const demo::DemoServer& server : estate.Servers())
            SqlPasswords::Shared()->Set(server.Server, DemoEstate::kUser, DemoEstate::kPassword, false);
        if (estate.Store())
            SqlPasswords::Shared()->Set(estate.Store()->Server, DemoEstate::kUser, DemoEstate::kPassword, false);
        engine = std::make_unique<QQmlApplicationEngine>();
        program = app::Program::Start(*engine);
        ASSERT_TRUE(program);
        ASSERT_TRUE(WaitUntil([&] { return program->Window()->isExposed(); }));
    }
    void TearDown() override {
        program.reset();
        engine.reset();
        estate.Stop();
        if (keyWritten_) keys_.Remove(assistant::AssistantProvider::Anthropic);
        for (auto provider : {assistant::AssistantProvider::Anthropic, assistant::AssistantProvider::OpenAI})
            assistant::AssistantSettings::UseDefaultAddress(provider, std::nullopt);
    }

    // Sets the assistant up for the local provider. Its key lives in the
    // secret store the program reads, so only a session of the tests' own
    // (its runtime folder under the temporary folder, as scripts/test and
    // the test environment make it) gets one; a key already there is neither
    // used nor replaced. Otherwise there is no assistant to ask.
    bool SetUpAssistant() {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QString temporary = QDir(QDir::tempPath()).canonicalPath();
        if (runtime.isEmpty() || !QDir(runtime).canonicalPath().startsWith(temporary + u'/')) return false;
        assistant::AssistantSettingsStore(QDir(QuillmarPaths::AppDataFolder()).filePath(QStringLiteral("assistant.json")))
            .Save({assistant::AssistantProvider::Anthropic, std::nullopt,
                   assistant::AssistantSettings::DefaultAnthropicModel()});
        if (keys_.Get(assistant::AssistantProvider::Anthropic)) return false;
        keys_.Set(assistant::AssistantProvider::Anthropic, QStringLiteral("sk-demo-only"));
        keyWritten_ = true;
        return true;
    }

    views::MainViewModel& Vm() const { return program->ViewModel(); }
    QQuickWindow* Window() const { return program->Window(); }
    // Runs a command once it can run: the program's own work at start (the
    // store's first read) may hold it back for a moment.
    void Run(desktop::AsyncCommand* command) const {
        ASSERT_TRUE(WaitUntil([&] { return command->CanExecute(); }, kLong));
        RunTask(command->ExecuteAsync(), kLong);
    }
    // Saves the window in both themes and gives the probes to `look`.
    template <typename F>
    void ShootBoth(QQuickWindow* window, const QString& name, F look) const {
        desktop::test::InBothThemes([&](const QString& theme) {
            // What the window does a turn after a change (a tab strip
            // bringing the chosen tab into view) is in the picture, as a
            // user sees it.
            QCoreApplication::processEvents();
            const ShotProbe probe(window, desktop::test::Shoot(window, QStringLiteral("demo-") + name + u'-' + theme));
            EXPECT_TRUE(probe.NotBlank()) << name.toStdString();
            look(probe);
        });
    }
    // What the content area shows lies inside it, beside the dock when it is
    // open, and keeps the page's header in view; `name` says which view.
    static void Fits(const ShotProbe& probe, const std::string& name) {
        SCOPED_TRACE(name);
        EXPECT_EQ(probe.Spills("ContentArea"), QStringList());
        QQuickItem* content = probe.Item("ContentArea");
        ASSERT_NE(content, nullptr);
        const QRectF area = content->mapRectToScene(QRectF(0, 0, content->width(), content->height()));
        if (probe.Visible("AssistantDockHost")) {
            QQuickItem* dock = probe.Item("AssistantDockHost");
            EXPECT_LE(area.right(), dock->mapToScene({0, 0}).x());
        }
        for (const char* header : {"CheckButton", "OverallTag"}) {
            QQuickItem* item = probe.Item(header);
            if (item == nullptr || !item->isVisible()) continue;
            EXPECT_TRUE(area.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())))) << header;
        }
    }
    // The overview's latest alerts lie clear of its tabs and of what the
    // tab on show holds, beside them or under them.
    static void AlertsClear(const ShotProbe& probe) {
        const auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        QQuickItem* alerts = probe.Item("AlertsColumn");
        ASSERT_NE(alerts, nullptr);
        ASSERT_TRUE(alerts->isVisible());
        for (const char* name : {"OverviewTabs", "ServersTab", "VersionsTab"}) {
            QQuickItem* item = probe.Item(name);
            if (item == nullptr || !item->isVisible()) continue;
            EXPECT_FALSE(box(alerts).intersects(box(item))) << name;
        }
    }
    // Takes the window to `size` in steps, as a hand dragging its corner
    // does, each step waiting until the scene has the window's new size.
    void ResizeInSteps(QSize size) const {
        const QSize from = Window()->size();
        constexpr int steps = 6;
        for (int i = 1; i <= steps; ++i) {
            const QSize step(from.width() + (size.width() - from.width()) * i / steps,
                             from.height() + (size.height() - from.height()) * i / steps);
            Window()->resize(step);
            ASSERT_TRUE(WaitUntil([&] { return Window()->contentItem()->size().toSize() == step; })) << step.width();
        }
    }
    views::ServerRowViewModel* Row(const QString& name) const {
        for (int i = 0; i < Vm().Servers().Count(); ++i)
            if (Vm().Servers().At(i)->Name() == name) return Vm().Servers().At(i);
        return nullptr;
    }
    // Shows the server's page; with `settle` waits until it has done its work.
    ServerViewModel* Select(const QString& name, bool settle = true) const {
        views::ServerRowViewModel* row = Row(name);
        EXPECT_NE(row, nullptr) << name.toStdString();
        if (row == nullptr) return nullptr;
        Vm().SetSelectedServer(row);
        EXPECT_TRUE(WaitUntil([&] { return Vm().Current() != nullptr && Vm().Current()->Name() == name; }));
        ServerViewModel* page = Vm().Current();
        if (settle) {
            EXPECT_TRUE(WaitUntil([&] { return page != nullptr && !page->IsBusy(); }, kLong));
        }
        return page;
    }
    // The first shown window that was not there `before`.
    static QPointer<QQuickWindow> NewWindow(const QWindowList& before) {
        QPointer<QQuickWindow> found;
        EXPECT_TRUE(WaitUntil([&] {
            for (QWindow* window : QGuiApplication::topLevelWindows())
                if (!before.contains(window) && window->isVisible() && qobject_cast<QQuickWindow*>(window))
                    found = qobject_cast<QQuickWindow*>(window);
            return !found.isNull();
        }));
        return found;
    }

    test::ScratchHome home;
    test::LocalHttpServer provider_;
    assistant::AssistantSecrets keys_{std::make_shared<OsSecretStore>()};
    bool keyWritten_ = false;
    DemoEstate estate{DateTime::UtcNow(), demo::EstateStoreScript};
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<app::Program> program;
};

TEST_F(DemoEndToEnd, ChecksTheEstateAndShowsEveryServerAndTab) {
    // The project list names the demo's project, opened at start.
    ASSERT_TRUE(WaitUntil([&] { return Vm().Servers().Count() == int(estate.Servers().size()); }, kLong));
    ASSERT_EQ(Vm().Projects().Count(), 1);
    EXPECT_TRUE(Vm().ShowsOverview());
    // The history store is read at start: its open alerts are listed.
    ASSERT_TRUE(WaitUntil([&] { return Vm().Alerts().Count() > 0; }, kLong));
    ShootBoth(Window(), QStringLiteral("start"), [](const ShotProbe& probe) {
        EXPECT_TRUE(probe.Inside("ProjectList"));
        EXPECT_TRUE(probe.Inside("ServerList"));
        EXPECT_TRUE(probe.Visible("Overview"));
    });

    Run(Vm().CheckAllCommand());
    EXPECT_EQ(Vm().Error(), QString());
    for (const demo::DemoServer& server : estate.Servers()) {
        SCOPED_TRACE(server.Name.toStdString());
        views::ServerRowViewModel* row = Row(server.Name);
        ASSERT_NE(row, nullptr);
        if (server.Kind == demo::DemoKind::RefusesPassword) {
            // Its row keeps the store's last word on it and asks for the password.
            EXPECT_TRUE(row->Line().startsWith(QStringLiteral("Needs the password for monitor"))) << row->Line().toStdString();
        } else if (!server.Kind) {
            EXPECT_TRUE(row->IsFailed());
        } else {
            EXPECT_TRUE(row->HasState());
            EXPECT_FALSE(row->IsFailed());
        }
    }
    // The findings of the estate: blocking, a deadlock and a failed job warn or worse.
    EXPECT_TRUE(Row(QStringLiteral("Sales (Windows)"))->IsCritical() || Row(QStringLiteral("Sales (Windows)"))->IsWarning());
    ShootBoth(Window(), QStringLiteral("overview"), [](const ShotProbe& probe) {
        EXPECT_TRUE(probe.Visible("Overview"));
    });

    // Every server's page: the silent one with its reason, the refusing one
    // asking for the password (and given none).
    for (const demo::DemoServer& server : estate.Servers()) {
        SCOPED_TRACE(server.Name.toStdString());
        const QWindowList before = QGuiApplication::topLevelWindows();
        const bool refuses = server.Kind == demo::DemoKind::RefusesPassword;
        ServerViewModel* page = Select(server.Name, !refuses);
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(Vm().ShowsOverview());
        if (refuses) {
            QPointer<QQuickWindow> prompt = NewWindow(before);
            ASSERT_TRUE(prompt);
            ShootBoth(prompt, QStringLiteral("password-prompt"), [](const ShotProbe&) {});
            prompt->close();
            ASSERT_TRUE(WaitUntil([&] { return !page->IsBusy(); }, kLong));
            EXPECT_FALSE(page->HasReport());
        } else if (server.Kind) {
            EXPECT_TRUE(page->HasReport());
            EXPECT_FALSE(page->HasReportError());
        } else {
            EXPECT_TRUE(page->HasReportError());
        }
    }

    // The eight tabs of one server, each read from its simulator.
    ServerViewModel* page = Select(QStringLiteral("Sales (Windows)"));
    ASSERT_NE(page, nullptr);
    const char* tabs[] = {"health", "activity", "top-queries", "inventory", "history", "data-io", "sessions", "backups"};
    for (int tab = ServerViewModel::HealthTab; tab <= ServerViewModel::BackupsTab; ++tab) {
        SCOPED_TRACE(tabs[tab]);
        page->SetTab(tab);
        ASSERT_TRUE(WaitUntil([&] { return !page->IsBusy(); }, kLong));
        if (tab == ServerViewModel::TopQueriesTab) {
            Run(page->TopQueries()->ReadQueriesCommand());
            EXPECT_TRUE(page->HasQueries());
        }
        if (tab == ServerViewModel::InventoryTab) Run(page->ReadInventoryCommand());
        if (tab == ServerViewModel::HistoryTab) {
            Run(page->History()->ReadHistoryCommand());
            EXPECT_TRUE(page->HasHistory());
        }
        EXPECT_EQ(page->Error(), QString());
        ShootBoth(Window(), QStringLiteral("tab-") + QString::fromLatin1(tabs[tab]), [&](const ShotProbe& probe) {
            Fits(probe, tabs[tab]);
            // The name has room enough: it is shown whole.
            EXPECT_FALSE(probe.Item("ServerName")->property("truncated").toBool());
            // A table's columns start at one place in every row.
            if (tab == ServerViewModel::SessionsTab) {
                for (const char* column : {"SessionWho", "SessionDatabase", "SessionCpu", "SessionLastBatch"})
                    EXPECT_TRUE(probe.Aligned(column)) << column;
            }
            if (tab == ServerViewModel::BackupsTab) {
                EXPECT_TRUE(probe.Aligned("BackupDays"));
            }
        });
    }
    EXPECT_TRUE(page->HasStore());
    EXPECT_TRUE(page->HasFacts());
    EXPECT_TRUE(page->HasFiles());
    EXPECT_TRUE(page->HasSessions());
    EXPECT_TRUE(page->HasBackups());
    EXPECT_TRUE(page->HasInventory());

    // The assistant docked beside the page: the page narrows, and a name
    // with room is still shown whole.
    Vm().SetShowAssistant(true);
    for (const QString& name : {QStringLiteral("Billing (Azure SQL)"), QStringLiteral("Reporting")}) {
        ServerViewModel* other = Select(name, false);
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return !other->IsBusy(); }, kLong));
        ShootBoth(Window(), QStringLiteral("docked-") + QString(name).remove(QRegularExpression(QStringLiteral("[^A-Za-z]"))).toLower(),
                  [&](const ShotProbe& probe) {
                      Fits(probe, name.toStdString());
                      EXPECT_FALSE(probe.Item("ServerName")->property("truncated").toBool());
                  });
    }
    // The smallest window, the dock still open, reached in steps with the
    // overview on show: every tab and the overview lay themselves out in what
    // is left.
    Vm().ShowOverviewCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return Vm().ShowsOverview(); }));
    ResizeInSteps(Window()->minimumSize());
    for (int tab : {0, 1}) {
        SCOPED_TRACE(tab);
        Vm().Overview()->SetTab(tab);
        AlertsClear(ShotProbe(Window(), desktop::test::Shoot(Window(), QString())));
    }
    Vm().Overview()->SetTab(0);
    page = Select(QStringLiteral("Sales (Windows)"));
    ASSERT_NE(page, nullptr);
    for (int tab = ServerViewModel::HealthTab; tab <= ServerViewModel::BackupsTab; ++tab) {
        page->SetTab(tab);
        ASSERT_TRUE(WaitUntil([&] { return !page->IsBusy(); }, kLong));
        ShootBoth(Window(), QStringLiteral("smallest-tab-") + QString::fromLatin1(tabs[tab]),
                  [&](const ShotProbe& probe) { Fits(probe, std::string("smallest ") + tabs[tab]); });
    }
    Vm().ShowOverviewCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return Vm().ShowsOverview(); }));
    for (int tab : {0, 1}) {
        Vm().Overview()->SetTab(tab);
        ShootBoth(Window(), tab == 0 ? QStringLiteral("smallest-overview") : QStringLiteral("smallest-versions"),
                  [&](const ShotProbe& probe) {
                      Fits(probe, "smallest overview");
                      AlertsClear(probe);
                      // The left column's lists share the short window: the
                      // servers list keeps a few rows, the channels stay in sight.
                      EXPECT_GE(probe.Item("ServerList")->height(), 150);
                      EXPECT_TRUE(probe.Inside("ChannelList"));
                      EXPECT_GT(probe.Item("AlertList")->height(), 0);
                      // A card's figures are shown whole, in a smaller font if need be.
                      for (QQuickItem* value : probe.Shown("CardLineValue"))
                          EXPECT_FALSE(value->property("truncated").toBool()) << value->property("text").toString().toStdString();
                  });
    }
    Vm().SetShowAssistant(false);
    Window()->resize(1320, 840);

    // A query's plan in its own window.
    page->SetTab(ServerViewModel::TopQueriesTab);
    views::TopQueriesViewModel* queries = page->TopQueries();
    ASSERT_FALSE(queries->Queries().empty());
    EXPECT_EQ(queries->Queries().size(), 4u);
    for (const views::QueryRowViewModel* query : queries->Queries()) EXPECT_FALSE(query->Text().isEmpty());
    queries->SetSelectedQuery(queries->Queries().front());
    const QWindowList before = QGuiApplication::topLevelWindows();
    Run(queries->ShowPlanCommand());
    QPointer<QQuickWindow> plan = NewWindow(before);
    ASSERT_TRUE(plan);
    ShootBoth(plan, QStringLiteral("plan-window"), [](const ShotProbe&) {});
    // Saving suggests the query's file name in the file dialog's field, its
    // "x" between digits drawn as the letter, as written.
    auto* planModel = qobject_cast<views::PlanViewModel*>(plan->property("viewModel").value<QObject*>());
    ASSERT_NE(planModel, nullptr);
    planModel->SaveCommand()->execute();
    QQuickItem* field = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        QQuickItem* root = plan->contentItem();
        while (root->parentItem() != nullptr) root = root->parentItem();
        QList<QQuickItem*> pending{root};
        while (!pending.isEmpty() && field == nullptr) {
            QQuickItem* item = pending.takeLast();
            if (item->objectName() == QLatin1String("fileNameTextField") && item->isVisible()) field = item;
            pending << item->childItems();
        }
        return field != nullptr;
    }));
    const QString suggested = field->property("text").toString();
    EXPECT_TRUE(suggested.startsWith(QStringLiteral("query-0x"))) << suggested.toStdString();
    const QFont font = field->property("font").value<QFont>();
    const auto glyphs = [&](const QString& text) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QList<quint32> indexes;
        for (const QGlyphRun& run : layout.glyphRuns()) indexes << run.glyphIndexes();
        return indexes;
    };
    const QList<quint32> drawn = glyphs(suggested);
    ASSERT_EQ(drawn.size(), suggested.size());
    EXPECT_EQ(drawn[suggested.indexOf(u'x')], glyphs(QStringLiteral("x")).value(0)) << font.family().toStdString();
    desktop::test::Shoot(plan, QStringLiteral("demo-plan-save-light"));
    QTest::keyClick(plan, Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !planModel->SaveCommand()->IsRunning(); }));
    plan->close();

    // The project's mail channel sends its test to the estate's mail server.
    ASSERT_EQ(Vm().Channels().Count(), 1);
    Vm().SetSelectedChannel(Vm().Channels().At(0));
    Run(Vm().TestAlertCommand());
    EXPECT_EQ(Vm().Error(), QString());
    EXPECT_EQ(Vm().Message(), QStringLiteral("The test went to DBA mail. Check it arrived."));
    ASSERT_EQ(estate.Mailbox()->Mails().size(), 1);
    EXPECT_TRUE(estate.Mailbox()->Mails().front().contains("To: dba@demo.test"));
}

// A streamed answer of the local provider.
test::HttpAnswer Events(const QByteArray& body) { return test::HttpAnswer::Status(200, body, "text/event-stream"); }

// The docked assistant asked about the estate: the local provider calls one
// monitor tool, which reads the servers the window lists, then answers.
TEST_F(DemoEndToEnd, TheAssistantAnswersWithAToolOfTheMonitor) {
    if (!SetUpAssistant()) GTEST_SKIP() << "no secret store of the tests' own, or it already holds an assistant key";
    ASSERT_TRUE(WaitUntil([&] { return Vm().Servers().Count() == int(estate.Servers().size()); }, kLong));
    Run(Vm().CheckAllCommand());
    const QByteArray calling = test::AnthropicToolCall("Looking at the servers.", "toolu_1", "list_servers");
    const QByteArray answering = test::AnthropicAnswer("Start with Reporting: it does not answer.");
    provider_.Queue(QStringLiteral("/v1/messages"), {Events(calling), Events(answering)});

    Vm().SetShowAssistant(true);
    views::AssistantViewModel* chat = Vm().Assistant();
    ASSERT_NE(chat, nullptr);
    chat->refresh();
    ASSERT_TRUE(WaitUntil([&] { return chat->IsSetUp(); }));
    chat->SetInput(QStringLiteral("Which server needs me first?"));
    Run(chat->AskCommand());
    EXPECT_EQ(chat->Error(), QString());
    ASSERT_EQ(chat->MessageCount(), 3);
    EXPECT_EQ(chat->MessageAt(1)->Who(), QStringLiteral("Action: list_servers"));
    EXPECT_EQ(chat->MessageAt(2)->Text(), QStringLiteral("Start with Reporting: it does not answer."));
    // The tool's result, sent back to the provider, is the window's own list.
    ASSERT_EQ(provider_.Requests().size(), 2u);
    const QJsonObject second = QJsonDocument::fromJson(provider_.Requests()[1].body).object();
    const QByteArray sent = QJsonDocument(second.value(QStringLiteral("messages")).toArray()).toJson(QJsonDocument::Compact);
    for (const demo::DemoServer& server : estate.Servers())
        EXPECT_TRUE(sent.contains(server.Name.toUtf8())) << server.Name.toStdString();

    ShootBoth(Window(), QStringLiteral("assistant-dock"), [](const ShotProbe& probe) {
        EXPECT_TRUE(probe.Inside("AssistantDock"));
    });
}

} // namespace
} // namespace quillmar::e2e
