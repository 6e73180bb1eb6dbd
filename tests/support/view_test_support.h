#pragma once

#include "desktop/qml_modules.h"
#include "desktop/styles.h"
#include "desktop/theme.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QString>
#include <gtest/gtest.h>

#include <memory>

#include "qstring_printer.h"
#include "run_task.h"

namespace quillmar::desktop::test {

// Pictures taken on a real display server (the start-up tests under Xvfb)
// go to a folder of their own, beside the offscreen ones of the same name;
// under a window manager (scripts/with-window-manager) to one named after
// it too ("xcb-openbox").
inline QString ScreenshotDir() {
    QString dir = QStringLiteral(QUILLMAR_BINARY_DIR "/screenshots");
    const QString platform = QGuiApplication::platformName();
    if (!platform.isEmpty() && platform != QLatin1String("offscreen")) dir += u'/' + platform;
    const QString manager = qEnvironmentVariable("QUILLMAR_WINDOW_MANAGER");
    if (!manager.isEmpty() && platform != QLatin1String("offscreen")) dir += u'-' + manager;
    QDir().mkpath(dir);
    return dir;
}

// An engine set up as the program sets up its own.
inline std::unique_ptr<QQmlEngine> MakeEngine() {
    static const bool prepared = [] {
        QQuickStyle::setStyle(QStringLiteral("Universal"));
        return true;
    }();
    (void)prepared;
    auto engine = std::make_unique<QQmlEngine>();
    PrepareEngine(*engine);
    return engine;
}

// Makes a window from QML text that may use the desktop library's components.
inline QQuickWindow* MakeWindow(QQmlEngine& engine, const QByteArray& qml, const QVariantMap& properties = {}) {
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Universal\nimport QtQuick.Layouts\nimport Quillmar.Desktop\n" +
                          qml,
                      QUrl(QStringLiteral("file:///inline.qml")));
    // Qt 6.4 crashes when a component that failed to load is asked to create.
    if (!component.isReady()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    QObject* made = component.createWithInitialProperties(properties);
    EXPECT_TRUE(made != nullptr) << component.errorString().toStdString();
    return qobject_cast<QQuickWindow*>(made);
}

template <typename T = QObject>
T* Find(QObject* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}

// Shows the window, waits until it is drawn and saves a picture of it.
// Under a window manager a window takes a new size a little after it asked
// for it: the picture waits until its scene has the window's size.
inline QImage Shoot(QQuickWindow* window, const QString& name) {
    window->show();
    EXPECT_TRUE(quillmar::test::WaitUntil([&] {
        return window->isExposed() && window->contentItem()->size().toSize() == window->size();
    }));
    QImage shot = window->grabWindow();
    EXPECT_FALSE(shot.isNull());
    if (!name.isEmpty()) {
        EXPECT_TRUE(shot.save(ScreenshotDir() + u'/' + name + QStringLiteral(".png")));
    }
    return shot;
}

// Runs `body` once in the light theme and once in the dark one, restoring the theme.
template <typename F>
void InBothThemes(F body) {
    auto& theme = Theme::Instance();
    const auto before = theme.Requested();
    for (const auto& [variant, suffix] : {std::pair{ThemeVariant::Light, "light"}, std::pair{ThemeVariant::Dark, "dark"}}) {
        theme.SetRequested(variant);
        body(QString::fromLatin1(suffix));
    }
    theme.SetRequested(before);
}

} // namespace quillmar::desktop::test
