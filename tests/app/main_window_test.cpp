#include "app/application.h"

#include <QDir>
#include <QQuickWindow>
#include <QImage>
#include <gtest/gtest.h>

#include "run_task.h"
#include "shot_probe.h"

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
    // The window so far is its background in the theme's colour, edge to edge.
    const quillmar::test::ShotProbe probe(window, shot);
    const QColor background = window->property("color").value<QColor>();
    EXPECT_EQ(probe.ColourAt({4, 4}), background);
    EXPECT_EQ(probe.ColourAt({window->width() - 4.0, window->height() - 4.0}), background);
    EXPECT_EQ(shot.width(), static_cast<int>(window->width() * shot.devicePixelRatio()));
}

} // namespace
