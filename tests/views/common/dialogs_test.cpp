#include "views/common/dialog_models.h"
#include "views/common/monitor_windows.h"

#include "base/errors.h"
#include "desktop/desktop_windows.h"
#include "desktop/dialog_host.h"
#include "desktop/theme.h"

#include "dialog_fit.h"
#include "qstring_printer.h"
#include "run_task.h"
#include "view_test_support.h"

#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace quillmar::views {
namespace {

using project::MonitorSignIn;
using project::WatchedServer;
using quillmar::test::WaitUntil;

// A dialog's task, given up after 20 seconds.
template <typename T>
T RunDialogTask(QCoro::Task<T> task) {
    return quillmar::test::RunTask(std::move(task), std::chrono::seconds(20));
}

using desktop::test::MakeEngine;

template <typename T = QObject>
T* Find(QObject* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}

QVariant Read(QObject* root, const char* name, const char* property) {
    QObject* found = Find(root, name);
    EXPECT_NE(found, nullptr) << name;
    return found ? found->property(property) : QVariant();
}

void Write(QObject* root, const char* name, const char* property, const QVariant& value) {
    QObject* found = Find(root, name);
    ASSERT_NE(found, nullptr) << name;
    found->setProperty(property, value);
}

void Click(QObject* root, const char* name) {
    QObject* found = Find(root, name);
    ASSERT_NE(found, nullptr) << name;
    QMetaObject::invokeMethod(found, "clicked");
}

void Key(QQuickWindow* window, Qt::Key key) {
    window->requestActivate();
    QTest::keyClick(window, key);
}

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = MakeEngine();
        host = std::make_unique<desktop::DialogHost>(*engine);
        QQmlComponent component(engine.get());
        component.setData("import QtQuick\nWindow { width: 900; height: 700 }", QUrl(QStringLiteral("file:///owner.qml")));
        owner.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_NE(owner, nullptr);
        owner->show();
        ASSERT_TRUE(WaitUntil([&] { return owner->isExposed(); }));
        host->SetMainWindow(owner.get());
        windows = std::make_unique<MonitorWindows>(*host);
    }

    // Lets `act` work on the next dialog shown, once it is on screen.
    void Then(std::function<void(QQuickWindow*)> act) {
        QObject::connect(host.get(), &desktop::DialogHost::dialogShown, owner.get(), [act](QQuickWindow* dialog) {
            QTimer::singleShot(0, dialog, [dialog, act] {
                if (WaitUntil([&] { return dialog->isExposed(); })) act(dialog);
            });
        }, Qt::SingleShotConnection);
    }

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<desktop::DialogHost> host;
    std::unique_ptr<QQuickWindow> owner;
    std::unique_ptr<MonitorWindows> windows;
};

TEST_F(DialogsTest, PasswordWindow) {
    // OK with an empty box puts the focus back and says why; Enter is OK.
    Then([](QQuickWindow* dialog) {
        EXPECT_EQ(dialog->title(), QStringLiteral("SQL login password"));
        EXPECT_EQ(dialog->width(), 460);
        EXPECT_EQ(Read(dialog, "Heading", "text").toString(),
                  QStringLiteral("Password for watcher on Archive (127.0.0.1,38903)"));
        EXPECT_FALSE(Read(dialog, "Problem", "visible").toBool());
        EXPECT_EQ(Read(dialog, "Reason", "visible").toBool(), true);
        EXPECT_EQ(Read(dialog, "Reason", "text").toString(), QStringLiteral("SQL Server refused the saved password."));
        EXPECT_EQ(Read(dialog, "PasswordBox", "passwordCharacter").toString(), QStringLiteral("\u2022"));
        EXPECT_EQ(Read(dialog, "PasswordBox", "echoMode").toInt(), 2);  // TextInput.Password
        QMetaObject::invokeMethod(Find(dialog, "RevealButton"), "toggle");
        EXPECT_EQ(Read(dialog, "PasswordBox", "echoMode").toInt(), 0);  // shown
        QMetaObject::invokeMethod(Find(dialog, "RevealButton"), "toggle");
        EXPECT_TRUE(WaitUntil([&] { return Read(dialog, "PasswordBox", "activeFocus").toBool(); }));
        Write(dialog, "RememberBox", "focus", true);
        Click(dialog, "OkButton");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(WaitUntil([&] { return Read(dialog, "PasswordBox", "activeFocus").toBool(); }));
        EXPECT_TRUE(Read(dialog, "Problem", "visible").toBool());
        EXPECT_EQ(Read(dialog, "Problem", "text").toString(), QStringLiteral("Type the password, then press OK."));
        Write(dialog, "PasswordBox", "text", QStringLiteral("  "));
        Write(dialog, "RememberBox", "checked", true);
        Key(dialog, Qt::Key_Return);
    });
    const auto answer = RunDialogTask(windows->AskPasswordAsync(QStringLiteral("Archive"), QStringLiteral("127.0.0.1,38903"),
                                                          QStringLiteral("watcher"),
                                                          QStringLiteral("SQL Server refused the saved password."), {}));
    EXPECT_EQ(answer, (SqlPasswordAnswer{QStringLiteral("  "), true}));

    // Cancel, Escape and closing give none; a blank reason stays hidden.
    for (const auto& close : std::vector<std::function<void(QQuickWindow*)>>{
             [](QQuickWindow* d) { Click(d, "CancelButton"); }, [](QQuickWindow* d) { Key(d, Qt::Key_Escape); },
             [](QQuickWindow* d) { d->close(); }}) {
        Then([close](QQuickWindow* dialog) {
            EXPECT_FALSE(Read(dialog, "Reason", "visible").toBool());
            Write(dialog, "PasswordBox", "text", QStringLiteral("typed"));
            // The box is emptied as the window closes (the window may be gone by then).
            QPointer<QObject> box = Find(dialog, "PasswordBox");
            close(dialog);
            if (box) {
                EXPECT_EQ(box->property("text").toString(), QString());
            }
        });
        EXPECT_EQ(RunDialogTask(windows->AskPasswordAsync(QStringLiteral("sql01"), QStringLiteral("sql01"), QStringLiteral("u"),
                                                    QStringLiteral(" "), {})),
                  std::nullopt);
    }
}

TEST_F(DialogsTest, SecretWindowKeepsBlanksAroundTheSecret) {
    Then([](QQuickWindow* dialog) {
        EXPECT_EQ(dialog->title(), QStringLiteral("Alert channel secret"));
        EXPECT_EQ(Read(dialog, "Heading", "text").toString(), QStringLiteral("Teams webhook for Ops"));
        EXPECT_EQ(Read(dialog, "Prompt", "text").toString(), QStringLiteral("Paste the workflow's address."));
        EXPECT_EQ(Read(dialog, "OkButton", "text").toString(), QStringLiteral("Save"));
        EXPECT_TRUE(WaitUntil([&] { return Read(dialog, "SecretBox", "activeFocus").toBool(); }));
        Write(dialog, "SecretBox", "text", QStringLiteral("   "));
        Key(dialog, Qt::Key_Return);
        EXPECT_TRUE(dialog->isVisible());
        Write(dialog, "SecretBox", "text", QStringLiteral(" https://hooks.example.com/x "));
        Click(dialog, "OkButton");
    });
    EXPECT_EQ(RunDialogTask(windows->AskSecretAsync(QStringLiteral("Teams webhook for Ops"),
                                              QStringLiteral("Paste the workflow's address."), {})),
              QStringLiteral(" https://hooks.example.com/x "));
    Then([](QQuickWindow* dialog) { Key(dialog, Qt::Key_Escape); });
    EXPECT_EQ(RunDialogTask(windows->AskSecretAsync(QStringLiteral("h"), QStringLiteral("p"), {})), std::nullopt);
}

TEST_F(DialogsTest, ServerWindowInStoreModeAndSignInPanels) {
    std::vector<ServerFields> checked;
    WatchedServer accepted;
    accepted.Name = QStringLiteral("History store");
    const ServerCheck check = [&](const ServerFields& fields) {
        checked.push_back(fields);
        return checked.size() == 1 ? ServerFieldsCheck{std::nullopt, QStringLiteral("--store-server: the store needs a \"database\".")}
                                   : ServerFieldsCheck{accepted, std::nullopt};
    };
    Then([](QQuickWindow* dialog) {
        EXPECT_EQ(dialog->title(), QStringLiteral("Server"));
        EXPECT_EQ(Read(dialog, "Heading", "text").toString(), QStringLiteral("Where to keep the history"));
        EXPECT_FALSE(Read(dialog, "NamePanel", "visible").toBool());
        EXPECT_TRUE(Read(dialog, "DatabasePanel", "visible").toBool());
        EXPECT_EQ(Read(dialog, "DatabaseBox", "text").toString(), QStringLiteral("QuillmarMonitor"));
        EXPECT_TRUE(WaitUntil([&] { return Read(dialog, "ServerBox", "activeFocus").toBool(); }));
        // Windows first; a SQL login shows its box; a managed identity its client id.
        const struct {
            int index;
            bool user, client;
        } panels[] = {{2, true, false}, {3, false, true}, {0, false, false}, {1, false, false}};
        for (const auto& p : panels) {
            Write(dialog, "SignInBox", "currentIndex", p.index);
            QMetaObject::invokeMethod(Find(dialog, "SignInBox"), "activated", Q_ARG(int, p.index));
            EXPECT_EQ(Read(dialog, "UserPanel", "visible").toBool(), p.user) << p.index;
            EXPECT_EQ(Read(dialog, "ClientPanel", "visible").toBool(), p.client) << p.index;
        }
        Write(dialog, "ServerBox", "text", QStringLiteral("sql01"));
        Write(dialog, "UserBox", "text", QStringLiteral("kept"));
        Write(dialog, "GroupBox", "text", QStringLiteral("hidden group"));
        Write(dialog, "TrustBox", "checked", true);
        Click(dialog, "OkButton");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(Read(dialog, "Problem", "visible").toBool());
        EXPECT_EQ(Read(dialog, "Problem", "text").toString(), QStringLiteral("--store-server: the store needs a \"database\"."));
        Key(dialog, Qt::Key_Enter);
    });
    EXPECT_EQ(RunDialogTask(windows->AskServerAsync(QStringLiteral("Where to keep the history"), true, check, {})), accepted);
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_EQ(checked[0], (ServerFields{QString(), QStringLiteral("sql01"), QStringLiteral("QuillmarMonitor"),
                                        MonitorSignIn::Entra, QStringLiteral("kept"), QString(), true, QString()}));

    // Outside store mode: name and group go to the check, no database; no
    // check at all shows the fallback text.
    Then([](QQuickWindow* dialog) {
        EXPECT_TRUE(Read(dialog, "NamePanel", "visible").toBool());
        EXPECT_FALSE(Read(dialog, "DatabasePanel", "visible").toBool());
        Click(dialog, "OkButton");
        EXPECT_EQ(Read(dialog, "Problem", "text").toString(), QStringLiteral("Type the server's name."));
        Key(dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(RunDialogTask(windows->AskServerAsync(QStringLiteral("Add a server"), false, {}, {})), std::nullopt);
}

TEST_F(DialogsTest, ProjectWindowShowsTheChecksProblem) {
    std::vector<ProjectFields> checked;
    NewProject made{QStringLiteral("Production"), QStringLiteral("/p/Production.monitor.json"), WatchedServer{}, true};
    const ProjectCheck check = [&](const ProjectFields& fields) {
        checked.push_back(fields);
        return fields.Project.isEmpty() ? ProjectFieldsCheck{std::nullopt, QStringLiteral("Type a name for the project.")}
                                        : ProjectFieldsCheck{made, std::nullopt};
    };
    Then([](QQuickWindow* dialog) {
        EXPECT_EQ(dialog->title(), QStringLiteral("New project"));
        EXPECT_FALSE(Read(dialog, "StoreBox", "checked").toBool());
        EXPECT_FALSE(Read(dialog, "Problem", "visible").toBool());
        EXPECT_TRUE(WaitUntil([&] { return Read(dialog, "ProjectBox", "activeFocus").toBool(); }));
        Click(dialog, "OkButton");
        EXPECT_EQ(Read(dialog, "Problem", "text").toString(), QStringLiteral("Type a name for the project."));
        EXPECT_TRUE(Read(dialog, "Problem", "visible").toBool());
        Write(dialog, "ProjectBox", "text", QStringLiteral("Production"));
        Write(dialog, "ServerBox", "text", QStringLiteral("sql01"));
        Write(dialog, "NameBox", "text", QStringLiteral("Shop live"));
        Write(dialog, "ClientBox", "text", QStringLiteral("id-1"));
        Write(dialog, "StoreBox", "checked", true);
        QMetaObject::invokeMethod(Find(dialog, "SignInBox"), "activated", Q_ARG(int, 3));
        Key(dialog, Qt::Key_Return);
    });
    EXPECT_EQ(RunDialogTask(windows->AskProjectAsync(check, {})), made);
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_EQ(checked[0], (ProjectFields{QString(), ServerFields{QString(), QString(), QString(), MonitorSignIn::Windows,
                                                                 QString(), QString(), false, QString()},
                                         false}));
    EXPECT_EQ(checked[1].Server, (ServerFields{QStringLiteral("Shop live"), QStringLiteral("sql01"), QString(),
                                               MonitorSignIn::ManagedIdentity, QString(), QStringLiteral("id-1"), false,
                                               QString()}));
    EXPECT_TRUE(checked[1].WithStore);

    Then([](QQuickWindow* dialog) {
        Click(dialog, "OkButton");
        EXPECT_EQ(Read(dialog, "Problem", "text").toString(), QStringLiteral("Type the project's name and the server."));
        Click(dialog, "CancelButton");
    });
    EXPECT_EQ(RunDialogTask(windows->AskProjectAsync({}, {})), std::nullopt);
}

TEST_F(DialogsTest, StoppedWorkClosesItsDialog) {
    std::stop_source stop;
    Then([&stop](QQuickWindow* dialog) {
        Write(dialog, "PasswordBox", "text", QStringLiteral("typed"));
        stop.request_stop();
    });
    EXPECT_EQ(RunDialogTask(windows->AskPasswordAsync(QStringLiteral("S"), QStringLiteral("s"), QStringLiteral("u"), std::nullopt,
                                                stop.get_token())),
              std::nullopt);
}

TEST_F(DialogsTest, NoOwnerShowsNothing) {
    MonitorWindows alone(*host, [] { return static_cast<QQuickWindow*>(nullptr); });
    int shown = 0;
    QObject::connect(host.get(), &desktop::DialogHost::dialogShown, [&] { ++shown; });
    EXPECT_EQ(RunDialogTask(alone.AskPasswordAsync(QStringLiteral("S"), QStringLiteral("s"), QStringLiteral("u"), std::nullopt, {})), std::nullopt);
    EXPECT_EQ(RunDialogTask(alone.AskServerAsync(QStringLiteral("h"), false, {}, {})), std::nullopt);
    EXPECT_EQ(RunDialogTask(alone.AskProjectAsync({}, {})), std::nullopt);
    EXPECT_EQ(RunDialogTask(alone.AskSecretAsync(QStringLiteral("h"), QStringLiteral("p"), {})), std::nullopt);
    EXPECT_EQ(RunDialogTask(alone.PickProjectAsync({})), std::nullopt);
    EXPECT_EQ(RunDialogTask(alone.PickSavePlanAsync(QStringLiteral("plan.sqlplan"), {})), std::nullopt);
    EXPECT_EQ(shown, 0);
}

TEST_F(DialogsTest, PickersAskWithTheirTitlesAndTypes) {
    std::vector<FilePickerRequest> asked;
    std::optional<QUrl> answer = QUrl::fromLocalFile(QStringLiteral("/p/Shop.monitor.json"));
    windows->SetFilePicker([&](FilePickerRequest request, QQuickWindow* pickerOwner, std::stop_token) -> QCoro::Task<std::optional<QUrl>> {
        EXPECT_EQ(pickerOwner, owner.get());
        asked.push_back(std::move(request));
        co_return answer;
    });
    EXPECT_EQ(RunDialogTask(windows->PickProjectAsync({})), QStringLiteral("/p/Shop.monitor.json"));
    answer = QUrl::fromLocalFile(QStringLiteral("/p/q.sqlplan"));
    EXPECT_EQ(RunDialogTask(windows->PickSavePlanAsync(QStringLiteral("0x1234.sqlplan"), {})), QStringLiteral("/p/q.sqlplan"));
    answer = QUrl(QStringLiteral("https://example.com/x.sqlplan"));
    EXPECT_THROW(RunDialogTask(windows->PickSavePlanAsync(QStringLiteral("x.sqlplan"), {})), IoError);
    answer.reset();
    EXPECT_EQ(RunDialogTask(windows->PickProjectAsync({})), std::nullopt);
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0], (FilePickerRequest{QStringLiteral("Choose a SQL Keldmoor project file"),
                                           {QStringLiteral("SQL Keldmoor project (*.monitor.json)"), QStringLiteral("JSON (*.json)")},
                                           false, QString(), QString()}));
    EXPECT_EQ(asked[1], (FilePickerRequest{QStringLiteral("Save the query's plan"), {QStringLiteral("SQL Server plan (*.sqlplan)")},
                                           true, QStringLiteral("sqlplan"), QStringLiteral("0x1234.sqlplan")}));
}

TEST(SavePathOf, TakesWhatThePickersGive) {
    const struct {
        QUrl chosen;
        std::optional<QString> path;
    } cases[] = {
        {QUrl::fromLocalFile(QStringLiteral("/srv/plans/q.sqlplan")), QStringLiteral("/srv/plans/q.sqlplan")},
        // Qt 6.4's own picker: a typed name, a typed full path after its folder.
        {QUrl(QStringLiteral("/home/me/q.sqlplan")), QStringLiteral("/home/me/q.sqlplan")},
        {QUrl(QStringLiteral("/home/me//srv/plans/q.sqlplan")), QStringLiteral("/srv/plans/q.sqlplan")},
        {QUrl::fromLocalFile(QStringLiteral("/home/me//srv/q.sqlplan")), QStringLiteral("/srv/q.sqlplan")},
        {QUrl(QStringLiteral("https://example.com/q.sqlplan")), std::nullopt},
        {QUrl(QStringLiteral(".sqlplan")), std::nullopt},
        {QUrl(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MonitorWindows::SavePathOf(c.chosen), c.path) << c.chosen.toString().toStdString();
}

TEST_F(DialogsTest, SavingOverAFileThatIsThereAsksFirst) {
    QTemporaryDir dir;
    const QString there = dir.filePath(QStringLiteral("q.sqlplan"));
    QFile file(there);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    windows->SetFilePicker([&](FilePickerRequest, QQuickWindow*, std::stop_token) -> QCoro::Task<std::optional<QUrl>> {
        co_return QUrl::fromLocalFile(there);
    });
    for (const auto& [button, expected] : {std::pair{"NoButton", std::optional<QString>()}, std::pair{"YesButton", std::optional(there)}}) {
        SCOPED_TRACE(button);
        QString question;
        Then([&question, button = button](QQuickWindow* dialog) {
            question = Read(dialog, "QuestionText", "text").toString();
            Click(dialog, button);
        });
        EXPECT_EQ(RunDialogTask(windows->PickSavePlanAsync(QStringLiteral("q.sqlplan"), {})), expected);
        EXPECT_EQ(question, QStringLiteral("q.sqlplan is there already. Replace it?"));
    }
}

TEST_F(DialogsTest, PlatformPickerIsTheQmlFileDialog) {
    FilePickerRequest request{QStringLiteral("Save the query's plan"), {QStringLiteral("SQL Server plan (*.sqlplan)")}, true,
                              QStringLiteral("sqlplan"), QStringLiteral("/tmp/plan.sqlplan")};
    std::stop_source stop;
    // Once the picker shows (Qt's own here, in the owner), its buttons are
    // read and the picker is stopped.
    QStringList buttons;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, owner.get(), [&] {
        QStringList shown;
        QList<QQuickItem*> pending{owner->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            pending << item->childItems();
            if (item->inherits("QQuickAbstractButton") && item->isVisible()) shown << item->property("text").toString();
        }
        if (!shown.contains(u"Cancel"_qs)) return;
        buttons = shown;
        stop.request_stop();
    });
    poll.start(10);
    // Stopped (or, on a system with no file dialog at all, shown nowhere): none.
    EXPECT_EQ(RunDialogTask(MonitorWindows::PlatformPickAsync(*host, request, owner.get(), stop.get_token())), std::nullopt);
    // A picker that saves says so on its button.
    EXPECT_TRUE(buttons.contains(u"Save"_qs)) << buttons.join(u", "_qs).toStdString();
    EXPECT_FALSE(buttons.contains(u"Open"_qs));
}

TEST_F(DialogsTest, OpensFilesPlansAndCopies) {
    std::vector<QUrl> opened;
    desktop::Launcher::SetOpener([&](const QUrl& address) {
        opened.push_back(address);
        return true;
    });
    RunDialogTask(windows->OpenFileAsync(QStringLiteral("/p/Shop.monitor.json"), {}));
    desktop::Launcher::SetOpener({});
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/p/Shop.monitor.json"))}));

    std::vector<std::pair<QObject*, QQuickWindow*>> plans;
    QObject plan;
    RunDialogTask(windows->ShowPlanAsync(&plan));
    windows->SetPlanOpener([&](QObject* shown, QQuickWindow* planOwner) { plans.emplace_back(shown, planOwner); });
    RunDialogTask(windows->ShowPlanAsync(&plan));
    EXPECT_EQ(plans, (std::vector<std::pair<QObject*, QQuickWindow*>>{{&plan, owner.get()}}));

    RunDialogTask(windows->CopyAsync(QStringLiteral("CREATE INDEX ix ON dbo.t (a);")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("CREATE INDEX ix ON dbo.t (a);"));
}

TEST_F(DialogsTest, RendersInBothThemes) {
    auto& theme = desktop::Theme::Instance();
    const auto before = theme.Requested();
    PasswordDialog password(QStringLiteral("Archive"), QStringLiteral("sql01.example.com"), QStringLiteral("watcher"),
                            QStringLiteral("SQL Server refused the saved password for watcher."));
    // OK pressed with an empty box: the window says why it stays.
    password.ok(QString(), false);
    SecretDialog secret(QStringLiteral("Teams webhook address for Ops"),
                        QStringLiteral("Copy it from the Teams workflow or connector. It is kept in the system's secure store."));
    ServerDialog server(QStringLiteral("Where to keep the history"), true);
    ProjectDialog project;
    project.SetSignInIndex(2);
    const std::pair<const char*, QObject*> dialogs[] = {
        {"PasswordWindow", &password}, {"SecretWindow", &secret}, {"ServerWindow", &server}, {"ProjectWindow", &project}};
    for (const auto& [variant, suffix] : {std::pair{desktop::ThemeVariant::Light, "light"}, std::pair{desktop::ThemeVariant::Dark, "dark"}}) {
        theme.SetRequested(variant);
        for (const auto& [name, dialog] : dialogs) {
            QVariantMap properties;
            properties.insert(QStringLiteral("dialog"), QVariant::fromValue(dialog));
            QQuickWindow* window = host->Create(CommonQml(QString::fromLatin1(name)), properties, owner.get());
            window->show();
            ASSERT_TRUE(WaitUntil([&] { return window->isExposed(); }));
            // Whole, with its buttons, framed as a window of a fixed size.
            EXPECT_TRUE(quillmar::test::WaitShowsAll(window, {"Heading", "OkButton", "CancelButton"})) << name;
            const QImage shot = window->grabWindow();
            ASSERT_FALSE(shot.isNull());
            // Not blank: a fair share of it is drawn on the background.
            const QRgb background = shot.pixel(2, 2);
            int drawn = 0;
            for (int y = 0; y < shot.height(); y += 2)
                for (int x = 0; x < shot.width(); x += 2) drawn += shot.pixel(x, y) != background;
            EXPECT_GT(drawn, shot.width() * shot.height() / 4 / 50) << name;
            EXPECT_GT(shot.height(), 120) << name;
            // (Under a window manager beside the offscreen pictures, not over them.)
            EXPECT_TRUE(shot.save(desktop::test::ScreenshotDir() + u'/' + QString::fromLatin1(name).toLower() + u'-' +
                                  QString::fromLatin1(suffix) + QStringLiteral(".png")));
            delete window;
        }
    }
    theme.SetRequested(before);
}

} // namespace
} // namespace quillmar::views

namespace quillmar::views {
namespace {

TEST(ServerForm, SignInListOrderAndPanels) {
    const std::pair<int, project::MonitorSignIn> cases[] = {
        {-1, project::MonitorSignIn::Windows},   {0, project::MonitorSignIn::Windows},
        {1, project::MonitorSignIn::Entra},      {2, project::MonitorSignIn::SqlLogin},
        {3, project::MonitorSignIn::ManagedIdentity}, {9, project::MonitorSignIn::ManagedIdentity},
    };
    for (const auto& [position, signIn] : cases) EXPECT_EQ(ServerForm::SignInAt(position), signIn) << position;
    EXPECT_EQ(ServerForm::SignInChoices(),
              (QStringList{"Windows: the account SQL Keldmoor runs as", "Entra: your Quillmar account", "A SQL login",
                           "Azure managed identity, for a collector in Azure"}));
}

TEST(PasswordDialog, NamesTheServerAsTheProjectDoesWithItsAddress) {
    const struct {
        const char* name;
        const char* server;
        const char* heading;
    } cases[] = {
        {"Archive", "127.0.0.1,38903", "Password for sa on Archive (127.0.0.1,38903)"},
        {" History store ", "store.example.test", "Password for sa on History store (store.example.test)"},
        // No other name, or the address itself: the address alone.
        {"", "sql01", "Password for sa on sql01"},
        {"SQL01", "sql01", "Password for sa on sql01"},
    };
    for (const auto& c : cases) {
        const PasswordDialog dialog(QString::fromUtf8(c.name), QString::fromUtf8(c.server), QStringLiteral("sa"), std::nullopt);
        EXPECT_EQ(dialog.Heading(), QString::fromUtf8(c.heading)) << c.name;
    }
}

TEST(DialogRecords, PasswordNeverShowsInTheTextForm) {
    const SqlPasswordAnswer answer{QStringLiteral("hunter2"), true};
    EXPECT_EQ(answer.ToString(), QStringLiteral("SqlPasswordAnswer { Password = ***, Remember = True }"));
    EXPECT_EQ(qHash(answer), qHash(SqlPasswordAnswer{QStringLiteral("hunter2"), true}));
    EXPECT_TRUE(ServerFields{}.ToString().startsWith(QStringLiteral("ServerFields { Name = , Server = ")));
}

} // namespace
} // namespace quillmar::views
