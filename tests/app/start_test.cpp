#include "app/application.h"

#include "core/paths.h"
#include "desktop/account_view_model.h"
#include "desktop/desktop_settings.h"
#include "desktop/desktop_windows.h"
#include "views/main/main_view_model.h"

#include "run_task.h"
#include "scratch_home.h"
#include "shot_probe.h"
#include "view_test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <memory>

namespace quillmar::app {
namespace {

using quillmar::test::ShotProbe;
using quillmar::test::WaitUntil;

// The program started as main() starts it, over a scratch home.
class StartTest : public ::testing::Test {
protected:
    void SetUp() override { PrepareApplication(); }
    void TearDown() override {
        program.reset();
        engine.reset();
    }

    QString DataFile(const QString& name) const { return QDir(QuillmarPaths::AppDataFolder()).filePath(name); }
    void Write(const QString& path, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Starts the program and waits for its first work to be done.
    views::MainViewModel& Start() {
        engine = std::make_unique<QQmlApplicationEngine>();
        program = Program::Start(*engine);
        if (!program) throw std::runtime_error("the main window did not load");
        EXPECT_TRUE(WaitUntil([&] { return program->Window()->isExposed(); }));
        return program->ViewModel();
    }

    quillmar::test::ScratchHome home;
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<Program> program;
};

TEST_F(StartTest, AnEmptyHomeStartsSignedOutWithTheEmptyStateAndWritesNothing) {
    views::MainViewModel& vm = Start();
    QQuickWindow* window = program->Window();
    EXPECT_EQ(window->title(), kProgramTitle);
    EXPECT_FALSE(window->icon().isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(desktop::DesktopWindows::Of(*engine).Host().MainWindow(), window);
    ASSERT_TRUE(WaitUntil([&] { return vm.IsEmpty(); }));
    EXPECT_EQ(vm.Error(), QString());
    EXPECT_FALSE(vm.Account()->IsSignedIn());
    EXPECT_EQ(program->Settings().Current(), desktop::DesktopSettings{});
    EXPECT_EQ(vm.Projects().Count(), 0);

    desktop::test::InBothThemes([&](const QString& theme) {
        const ShotProbe probe(window, desktop::test::Shoot(window, QStringLiteral("start-empty-") + theme));
        EXPECT_TRUE(probe.NotBlank());
        EXPECT_TRUE(probe.Visible("EmptyState"));
        EXPECT_FALSE(probe.Visible("MainError"));
    });
    EXPECT_EQ(home.Entries(), QStringList());
}

// The program itself, as a user starts it: it keeps running and writes
// nothing into an empty home.
TEST(Program, RunsOnAnEmptyHomeWithoutWritingFiles) {
    quillmar::test::ScratchHome home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    home.PutInto(environment);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(QUILLMAR_DESKTOP_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    EXPECT_FALSE(program.waitForFinished(2000)) << "ended with " << program.exitCode();
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    EXPECT_EQ(home.Entries(), QStringList());
}

} // namespace
} // namespace quillmar::app
