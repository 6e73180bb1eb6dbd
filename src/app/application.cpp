#include "app/application.h"

#include "desktop/crash_handler.h"
#include "desktop/desktop_settings.h"
#include "desktop/desktop_windows.h"
#include "desktop/qml_modules.h"
#include "desktop/theme.h"

#include <QCoreApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>

namespace quillmar::app {

namespace {
constexpr const char* kStoreName = "quillmarSettingsStore";
} // namespace

void PrepareApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmar"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmar"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMAR_VERSION));
    QQuickStyle::setStyle(QStringLiteral("Universal"));
}

desktop::SettingsStore* SettingsOf(QQmlApplicationEngine& engine) {
    return engine.findChild<desktop::SettingsStore*>(QLatin1String(kStoreName), Qt::FindDirectChildrenOnly);
}

bool LoadMainWindow(QQmlApplicationEngine& engine) {
    desktop::SettingsStore* store = SettingsOf(engine);
    if (store == nullptr) {
        store = new desktop::SettingsStore(desktop::SettingsStore::DefaultPath(), &engine);
        store->setObjectName(QLatin1String(kStoreName));
        auto& theme = desktop::Theme::Instance();
        desktop::ThemeSwitcher::Follow(theme, *store);
        desktop::SystemColorScheme::Follow(theme);
        desktop::CrashHandler::Attach(kProgramTitle, desktop::DesktopWindows::Of(engine).Host());
        desktop::DiagnosticsSwitch::Follow(*store);
    }
    desktop::PrepareEngine(engine);
    engine.setInitialProperties({{QStringLiteral("programTitle"), kProgramTitle}});
    engine.load(desktop::ModuleFileUrl(QStringLiteral("Quillmar.App"), QStringLiteral("MainWindow")));
    if (engine.rootObjects().isEmpty()) return false;
    desktop::DesktopWindows::Of(engine).Host().SetMainWindow(qobject_cast<QQuickWindow*>(engine.rootObjects().first()));
    return true;
}

} // namespace quillmar::app
