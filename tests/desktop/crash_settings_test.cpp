#include "desktop/crash_handler.h"
#include "desktop/desktop_windows.h"
#include "desktop/settings_view_model.h"
#include "desktop/update_view_model.h"

#include "base/async.h"
#include "core/clipboard_writer.h"
#include "core/diagnostics.h"
#include "desktop/screen_errors.h"
#include "base/errors.h"
#include "core/paths.h"

#include "dialog_fit.h"
#include "shot_probe.h"
#include "view_test_support.h"

#include <QClipboard>
#include <QDir>
#include <QTimeZone>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

namespace quillmar::desktop {
namespace {

using quillmar::test::RunTask;
using quillmar::test::WaitUntil;

QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(CrashReport, HasItsLinesInOrderAndNoSecrets) {
    DiagnosticLog::TurnOff();
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone(3600 * 5 + 1800));
    const auto error = std::make_exception_ptr(
        InvalidOperationError(QStringLiteral("Login failed; Password=hunter2; for sa"),
                              std::make_exception_ptr(IoError(QStringLiteral("disk full")))));
    const QString report = CrashReport::Build(QStringLiteral("Quillmar SQL Keldmoor"), error, when, true);
    const QString expected =
        QStringLiteral("Quillmar SQL Keldmoor ") + MakerLinks::ProgramVersion().value_or(QStringLiteral("unknown")) +
        QStringLiteral("\r\nWhen: 2026-03-04 05:06:07 +05:30\r\nSystem: ") + QSysInfo::prettyProductName() + QStringLiteral(" (") +
        QSysInfo::currentCpuArchitecture() + QStringLiteral("), Qt ") + QString::fromLatin1(qVersion()) +
        QStringLiteral("\r\nWhere: the screen's thread; the app kept going\r\nDiagnostics log: off\r\nSupport: ") +
        QuillmarLinks::SupportAddress() + QStringLiteral("\n\r\n") + DiagnosticLog::Describe(error) + u'\n';
    EXPECT_EQ(report, expected);
    EXPECT_FALSE(report.contains(QStringLiteral("hunter2")));
    EXPECT_TRUE(CrashReport::Build(QStringLiteral("Q"), error, when, false)
                    .contains(QStringLiteral("\r\nWhere: a background thread; the app had to close\r\n")));
    EXPECT_EQ(CrashReport::When(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone(-3600 * 8))),
              QStringLiteral("2026-01-02 03:04:05 -08:00"));
}

TEST(CrashHandlerDeathTest, AFailureOnAnotherThreadLeavesAReportAndThePointer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying child runs this test again: it takes the parent's folder.
    std::optional<QTemporaryDir> home;
    if (qEnvironmentVariableIsEmpty("QM_CRASH_HOME")) {
        home.emplace();
        qputenv("QM_CRASH_HOME", home->path().toUtf8());
    }
    qputenv("XDG_DATA_HOME", qgetenv("QM_CRASH_HOME"));
    EXPECT_EXIT(
        {
            auto engine = test::MakeEngine();
            DialogHost host(*engine);
            CrashHandler::Attach(QStringLiteral("Quillmar SQL Keldmoor"), host);
            std::thread([] { throw InvalidOperationError(QStringLiteral("The worker gave up.")); }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const QString pointer = CrashHandler::LastCrashFile();
    ASSERT_TRUE(QFile::exists(pointer)) << pointer.toStdString();
    const QString reportPath = ReadText(pointer).trimmed();
    EXPECT_TRUE(QFileInfo(reportPath).fileName().startsWith(QStringLiteral("crash-")));
    const QString report = ReadText(reportPath);
    EXPECT_TRUE(report.contains(QStringLiteral("Where: a background thread; the app had to close")));
    EXPECT_TRUE(report.contains(QStringLiteral("The worker gave up.")));

    // The next start shows it once, over the main window when it opens.
    auto engine = test::MakeEngine();
    DialogHost host(*engine);
    std::unique_ptr<QQuickWindow> main(test::MakeWindow(*engine, "Window { width: 900; height: 700; color: Theme.background }"));
    QPointer<QQuickWindow> shown;
    QObject::connect(&host, &DialogHost::dialogShown, [&](QQuickWindow* dialog) { shown = dialog; });
    host.SetMainWindow(main.get());
    CrashHandler::Attach(QStringLiteral("Quillmar SQL Keldmoor"), host);
    QCoreApplication::processEvents();
    main->show();
    ASSERT_TRUE(WaitUntil([&] { return shown != nullptr; }));
    EXPECT_EQ(test::Find<QQuickItem>(shown, "HeadingText")->property("text").toString(),
              QStringLiteral("Quillmar SQL Keldmoor closed unexpectedly last time"));
    EXPECT_FALSE(QFile::exists(pointer));
    test::InBothThemes([&](const QString& theme) {
        const quillmar::test::ShotProbe shot(shown, test::Shoot(shown, QStringLiteral("crash-window-last-time-") + theme));
        EXPECT_TRUE(shot.NotBlank());
        EXPECT_EQ(shot.ColourAt({4, 4}), Theme::Instance().Background());
        for (const char* part : {"HeadingText", "DetailsBox", "CopyButton", "EmailButton", "CloseButton"}) {
            EXPECT_TRUE(shot.Inside(part)) << part;
            EXPECT_TRUE(shot.Drawn(part)) << part;
        }
    });
    shown->close();
    ASSERT_TRUE(WaitUntil([&] { return !CrashHandler::IsShowing(); }));
    EXPECT_FALSE(CrashHandler::TakeLastCrash().has_value());
    SetScreenErrorHandler({});
    async::SetFailureHandler({});
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("QM_CRASH_HOME");
}

TEST(CrashHandler, APointerToADeletedReportShowsNothingAndGoes) {
    QTemporaryDir logs;
    StoreFile::Write(CrashHandler::LastCrashFile(logs.path()), logs.filePath(QStringLiteral("crash-gone.log")));
    EXPECT_FALSE(CrashHandler::TakeLastCrash(logs.path()).has_value());
    EXPECT_FALSE(QFile::exists(CrashHandler::LastCrashFile(logs.path())));
}

// The crash handler attached over a shown main window, with a home of its
// own; the windows the host shows are listed.
class AttachedHandler : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        host.SetMainWindow(main.get());
        CrashHandler::Attach(QStringLiteral("Quillmar SQL Keldmoor"), host);
        main->show();
        ASSERT_TRUE(WaitUntil([&] { return main->isExposed(); }));
        QObject::connect(&host, &DialogHost::dialogShown, [this](QQuickWindow* dialog) { shown << dialog; });
    }
    void TearDown() override {
        SetScreenErrorHandler({});
        async::SetFailureHandler({});
        qunsetenv("XDG_DATA_HOME");
    }

    QTemporaryDir home;
    std::unique_ptr<QQmlEngine> engine = test::MakeEngine();
    DialogHost host{*engine};
    std::unique_ptr<QQuickWindow> main{test::MakeWindow(*engine, "Window { width: 900; height: 700; color: Theme.background }")};
    QList<QPointer<QQuickWindow>> shown;
};

TEST_F(AttachedHandler, AScreenErrorShowsOneWindowAtATimeAndCopies) {
    Command failing([] { throw InvalidOperationError(QStringLiteral("The list lost its place.")); });
    failing.execute();
    failing.execute();
    ASSERT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), 1);
    const QStringList reports = QDir(LogsFolder::Path()).entryList({QStringLiteral("crash-*.log")});
    EXPECT_EQ(reports.size(), 2);
    QQuickWindow* crash = shown.first();
    // Whole, with its buttons, framed as a window of a fixed size.
    EXPECT_TRUE(quillmar::test::WaitShowsAll(crash, {"HeadingText", "CopyButton", "CloseButton"}));
    EXPECT_EQ(test::Find<QQuickItem>(crash, "HeadingText")->property("text").toString(),
              QStringLiteral("Quillmar SQL Keldmoor hit a problem it did not expect"));
    QMetaObject::invokeMethod(test::Find<QObject>(crash, "CopyButton"), "clicked");
    EXPECT_EQ(test::Find<QQuickItem>(crash, "StatusText")->property("text").toString(), QStringLiteral("Copied."));
    // The whole report, its line ends included.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), crash->property("report").toString());
    // Marked secret, as every copy the program makes.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(ClipboardWriter::kExcludeFromHistoryType), "secret");
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("\n\r\nInvalidOperationError: The list lost its place.")));
    test::InBothThemes([&](const QString& theme) {
        const quillmar::test::ShotProbe shot(crash, test::Shoot(crash, QStringLiteral("crash-window-now-") + theme));
        EXPECT_TRUE(shot.NotBlank());
        EXPECT_EQ(shot.Text("StatusText"), QStringLiteral("Copied."));
        EXPECT_TRUE(shot.Inside("StatusText"));
        EXPECT_TRUE(shot.Enabled("CopyButton"));
    });
    crash->close();
    ASSERT_TRUE(WaitUntil([&] { return !CrashHandler::IsShowing(); }));
}

// Background work whose failure nobody awaits leaves one diagnostics line
// under "Task" and shows nothing; a command's failure still reaches the
// screen and its crash window.
TEST_F(AttachedHandler, ABackgroundFailureNobodyAwaitsIsOneTaskLineAndNoWindow) {
    const auto log = DiagnosticLog::TurnOn(home.filePath(QStringLiteral("logs")));
    ASSERT_TRUE(log);
    async::Launch([]() -> QCoro::Task<void> {
        co_await async::Yield();
        throw InvalidOperationError(QStringLiteral("The refresh went nowhere."));
    }());
    ASSERT_TRUE(WaitUntil([&] { return ReadText(*log).contains(QStringLiteral("The refresh went nowhere.")); }));
    QTest::qWait(100);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(QDir(LogsFolder::Path()).entryList({QStringLiteral("crash-*.log")}).isEmpty());
    const QStringList lines = ReadText(*log).split(QLatin1Char('\n'));
    const auto taskLines = std::count_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains(QStringLiteral("A background task failed: ")) && line.contains(QStringLiteral("Task"));
    });
    EXPECT_EQ(taskLines, 1) << ReadText(*log).toStdString();

    AsyncCommand failing([](std::stop_token) -> QCoro::Task<void> {
        co_await async::Yield();
        throw InvalidOperationError(QStringLiteral("The list lost its place."));
    });
    failing.execute();
    ASSERT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }));
    shown.first()->close();
    ASSERT_TRUE(WaitUntil([&] { return !CrashHandler::IsShowing(); }));
    DiagnosticLog::TurnOff();
}

TEST(DiagnosticsSwitch, FollowsTheSettingUnlessTheEnvironmentAsks) {
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("desktop.json")));
    DiagnosticsSwitch::Follow(store, dir.filePath(QStringLiteral("logs")));
    EXPECT_FALSE(DiagnosticLog::IsOn());
    DesktopSettings on;
    on.Diagnostics = true;
    store.Save(on);
    ASSERT_TRUE(DiagnosticLog::IsOn());
    const auto file = DiagnosticLog::TurnOn();
    store.Save(on);
    EXPECT_EQ(DiagnosticLog::TurnOn(), file);
    qputenv(DiagnosticLog::kEnvironmentVariable, "yes");
    store.Save(DesktopSettings{});
    EXPECT_TRUE(DiagnosticLog::IsOn());
    qunsetenv(DiagnosticLog::kEnvironmentVariable);
    store.Save(DesktopSettings{});
    EXPECT_FALSE(DiagnosticLog::IsOn());
}

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override { store = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("desktop.json"))); }
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
};

TEST_F(SettingsFixture, SavesTrimmedFieldsAndBlanksAsNone) {
    DesktopSettings stored;
    stored.RulesFile = QStringLiteral("  /gone/rules.json ");
    stored.Theme = static_cast<ThemeChoice>(7);
    store->Save(stored);
    SettingsViewModel model(*store, false);
    EXPECT_EQ(model.TenantId(), QString());
    EXPECT_EQ(model.ThemeIndex(), -1);
    QSignalSpy changed(store.get(), &SettingsStore::changed);
    QSignalSpy saved(&model, &SettingsViewModel::saved);
    model.SetTenantId(QStringLiteral("  contoso.onmicrosoft.com "));
    model.SaveCommand()->execute();
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    // The hidden rules row keeps a loaded path, trimmed, even when it is gone.
    EXPECT_EQ(store->Current(), (DesktopSettings{QStringLiteral("contoso.onmicrosoft.com"), QStringLiteral("/gone/rules.json"),
                                                 false, ThemeChoice::System, false}));
    model.SetTenantId(QStringLiteral("   "));
    model.SetThemeIndex(1);
    model.Save();
    EXPECT_FALSE(store->Current().TenantId.has_value());
    EXPECT_EQ(store->Current().Theme, ThemeChoice::Dark);
    EXPECT_EQ(SettingsViewModel(*store, false).ThemeIndex(), 1);
}

TEST_F(SettingsFixture, AShownRulesFileMustBeAFileAndAFailedSaveSaysWhy) {
    SettingsViewModel model(*store, true);
    QSignalSpy saved(&model, &SettingsViewModel::saved);
    model.SetRulesFile(QStringLiteral(" ") + dir.path() + QStringLiteral(" "));
    model.Save();
    EXPECT_EQ(model.Error(), QStringLiteral("Rules file not found: ") + dir.path());
    EXPECT_EQ(saved.count(), 0);
    EXPECT_FALSE(QFile::exists(store->Path()));
    model.SetRulesFile(QStringLiteral("   "));
    QDir().mkpath(store->Path());
    model.Save();
    EXPECT_TRUE(model.Error().startsWith(QStringLiteral("Could not save the settings: ")));
    EXPECT_EQ(saved.count(), 0);
}

TEST_F(SettingsFixture, TheWindowSavesWithEnterAndCancelsWithEscape) {
    auto engine = test::MakeEngine();
    std::unique_ptr<QQuickWindow> owner(test::MakeWindow(*engine, "Window { width: 900; height: 800; color: Theme.background }"));
    owner->show();
    auto& windows = DesktopWindows::Of(*engine);
    const auto run = [&](SettingsViewModel& model, auto act) {
        QObject::connect(&windows.Host(), &DialogHost::dialogShown, owner.get(), [act](QQuickWindow* dialog) {
            QTimer::singleShot(0, dialog, [dialog, act] {
                if (WaitUntil([&] { return dialog->isExposed(); })) act(dialog);
            });
        }, Qt::SingleShotConnection);
        return RunTask(windows.ShowSettingsAsync(owner.get(), &model), std::chrono::seconds(20));
    };
    SettingsViewModel first(*store, false);
    EXPECT_EQ(run(first, [](QQuickWindow* dialog) {
        EXPECT_FALSE(test::Find<QQuickItem>(dialog, "RulesSection")->isVisible());
        // Typing starts in the first field.
        EXPECT_TRUE(WaitUntil([&] { return test::Find<QQuickItem>(dialog, "TenantBox")->hasActiveFocus(); }));
        test::InBothThemes([&](const QString& theme) {
            const quillmar::test::ShotProbe shot(dialog, test::Shoot(dialog, QStringLiteral("settings-window-") + theme));
            EXPECT_TRUE(shot.NotBlank());
            EXPECT_EQ(shot.ColourAt({4, 4}), Theme::Instance().Background());
            EXPECT_TRUE(shot.Inside("TenantBox"));
            EXPECT_TRUE(shot.Inside("SaveButton"));
            EXPECT_TRUE(shot.Enabled("SaveButton"));
            EXPECT_FALSE(shot.Visible("ErrorText"));
        });
        dialog->requestActivate();
        QTest::keyClick(dialog, Qt::Key_Escape);
    }), std::optional<bool>(false));
    SettingsViewModel second(*store, true);
    second.SetRulesFile(QStringLiteral("/no/such/rules.json"));
    second.Save();
    EXPECT_EQ(run(second, [](QQuickWindow* dialog) {
        EXPECT_TRUE(test::Find<QQuickItem>(dialog, "ErrorText")->isVisible());
        test::InBothThemes([&](const QString& theme) {
            const quillmar::test::ShotProbe shot(dialog, test::Shoot(dialog, QStringLiteral("settings-window-error-") + theme));
            EXPECT_TRUE(shot.NotBlank());
            EXPECT_EQ(shot.Text("ErrorText"), QStringLiteral("Rules file not found: /no/such/rules.json"));
            EXPECT_TRUE(shot.Inside("ErrorText"));
            EXPECT_TRUE(shot.Drawn("ErrorText"));
            EXPECT_TRUE(shot.Inside("RulesBox"));
        });
        dialog->close();
    }), std::nullopt);
    SettingsViewModel third(*store, false);
    EXPECT_EQ(run(third, [](QQuickWindow* dialog) {
        dialog->requestActivate();
        QTest::keyClick(dialog, Qt::Key_Return);
    }), std::optional<bool>(true));
    EXPECT_TRUE(QFile::exists(store->Path()));
}

} // namespace
} // namespace quillmar::desktop
