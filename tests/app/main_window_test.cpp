#include "app/application.h"

#include <QDir>
#include <QQuickWindow>
#include <QImage>
#include <gtest/gtest.h>

#include "run_task.h"

namespace {

QString ScreenshotDir() {
    QString dir = QStringLiteral(QUILLMAR_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

TEST(MainWindow, LoadsWithTheProgramTitleAndRenders) {
    quillmar::app::PrepareApplication();
    QQmlApplicationEngine engine;
    ASSERT_TRUE(quillmar::app::LoadMainWindow(engine));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Quillmar SQL Keldmoor"));
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return window->isExposed(); }));
    QImage shot = window->grabWindow();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(ScreenshotDir() + QStringLiteral("/main-window.png")));
}

} // namespace
