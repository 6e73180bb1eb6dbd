#include "desktop/desktop_windows.h"

#include "base/async.h"
#include "base/errors.h"
#include "core/paths.h"
#include "core/clipboard_writer.h"
#include "desktop/crash_handler.h"
#include "desktop/screen_errors.h"
#include "desktop/service_view_model.h"
#include "desktop/settings_view_model.h"
#include "desktop/update_view_model.h"

#include <QDesktopServices>
#include <QHash>
#include <QPointer>
#include <QQmlEngine>

#include <mutex>

namespace quillmar::desktop {

namespace {
std::mutex openerMutex;
std::function<bool(const QUrl&)>& Opener() {
    static std::function<bool(const QUrl&)> opener;
    return opener;
}
QHash<QQmlEngine*, DesktopWindows*>& Instances() {
    static QHash<QQmlEngine*, DesktopWindows*> instances;
    return instances;
}

// Waits for a window shown for `viewModel`, then lets the view model go; a
// failure goes to the screen-error handler.
template <typename T>
QCoro::Task<void> ShowThenDelete(QCoro::Task<T> showing, QObject* viewModel) {
    try {
        co_await std::move(showing);
    } catch (...) {
        ReportScreenError(std::current_exception());
    }
    // After the window, which goes on the next turn too.
    viewModel->deleteLater();
}
} // namespace

bool Launcher::Open(const QUrl& address) {
    std::function<bool(const QUrl&)> opener;
    {
        std::lock_guard lock(openerMutex);
        opener = Opener();
    }
    if (opener) return opener(address);
    return QDesktopServices::openUrl(address);
}

void Launcher::SetOpener(std::function<bool(const QUrl&)> opener) {
    std::lock_guard lock(openerMutex);
    Opener() = std::move(opener);
}

DesktopWindows::DesktopWindows(QQmlEngine& engine, QObject* parent)
    : QObject(parent), engine_(engine), host_(engine) {
    Instances().insert(&engine, this);
}

DesktopWindows::~DesktopWindows() {
    Instances().remove(&engine_);
}

DesktopWindows& DesktopWindows::Of(QQmlEngine& engine) {
    if (auto* found = Instances().value(&engine)) return *found;
    return *new DesktopWindows(engine, &engine);
}

DesktopWindows* DesktopWindows::create(QQmlEngine* engine, QJSEngine*) {
    auto& windows = Of(*engine);
    QQmlEngine::setObjectOwnership(&windows, QQmlEngine::CppOwnership);
    return &windows;
}

QUrl DesktopWindows::DownloadPage() {
    return MakerLinks::DownloadPage();
}

QIcon DesktopWindows::ProgramIcon() {
    return QIcon(QStringLiteral(":/quillmar/desktop/assets/quillmar.svg"));
}

void DesktopWindows::openLogsFolder(QQuickWindow* window) {
    LogsFolder::Open(window);
}

bool DesktopWindows::copyText(const QString& text) {
    // Marked secret like every other copy: a crash report may still hold
    // what the scrubber did not know to mask, and history keepers leave it out.
    try {
        return ClipboardWriter::SetText(text);
    } catch (const Error&) {
        return false;
    }
}

void DesktopWindows::showUpdate(QQuickWindow* owner) {
    if (owner == nullptr) return;
    Guarded([&] {
        auto* viewModel = new UpdateViewModel(std::make_shared<UpdateClient>());
        async::Launch(ShowThenDelete(ShowUpdateAsync(owner, viewModel), viewModel));
    });
}

QCoro::Task<void> DesktopWindows::ShowUpdateAsync(QQuickWindow* owner, UpdateViewModel* viewModel, std::stop_token token) {
    QVariantMap properties;
    properties.insert(QStringLiteral("viewModel"), QVariant::fromValue(viewModel));
    QQuickWindow* window = host_.Create(DesktopQml(QStringLiteral("UpdateWindow")), properties, owner);
    window->setIcon(ProgramIcon());
    AsyncCommand* check = viewModel->CheckCommand();
    // The check starts once the window is open and stops when it closes.
    QObject::connect(window, &QWindow::visibleChanged, check, [check](bool visible) {
        if (visible)
            check->execute();
        else
            check->CancelCommand()->execute();
    });
    co_await host_.ShowAsync(window, owner, token);
}

QQuickWindow* DesktopWindows::MakeServiceWindow(ServiceViewModel* viewModel, QQuickWindow* owner) {
    viewModel->SetCopyText([](QString text) -> QCoro::Task<void> {
        ClipboardWriter::SetText(text);
        co_return;
    });
    QVariantMap properties;
    properties.insert(QStringLiteral("viewModel"), QVariant::fromValue(viewModel));
    QQuickWindow* window = host_.Create(DesktopQml(QStringLiteral("ServiceWindow")), properties, owner);
    // The state is read while the window is open (the view model's timer).
    QObject::connect(window, &QWindow::visibleChanged, viewModel, &ServiceViewModel::SetWatching);
    QObject::connect(window, &QObject::destroyed, viewModel, [viewModel] { viewModel->SetWatching(false); });
    return window;
}

QCoro::Task<void> DesktopWindows::ShowServiceAsync(QQuickWindow* owner, ServiceViewModel* viewModel, std::stop_token token) {
    QQuickWindow* window = MakeServiceWindow(viewModel, owner);
    co_await host_.ShowAsync(window, owner, token);
}

QQuickWindow* DesktopWindows::MakeSettingsWindow(SettingsViewModel* viewModel, QQuickWindow* owner) {
    QVariantMap properties;
    properties.insert(QStringLiteral("viewModel"), QVariant::fromValue(viewModel));
    return host_.Create(DesktopQml(QStringLiteral("SettingsWindow")), properties, owner);
}

QCoro::Task<std::optional<bool>> DesktopWindows::ShowSettingsAsync(QQuickWindow* owner, SettingsViewModel* viewModel,
                                                                  std::stop_token token) {
    QQuickWindow* window = MakeSettingsWindow(viewModel, owner);
    const QVariant result = co_await host_.ShowAsync(window, owner, token);
    if (!result.isValid() || result.isNull()) co_return std::nullopt;
    co_return result.toBool();
}

void DesktopWindows::showSettings(QQuickWindow* owner, SettingsViewModel* viewModel) {
    if (viewModel == nullptr) return;
    // From here on the view model is ours, whoever made it.
    QQmlEngine::setObjectOwnership(viewModel, QQmlEngine::CppOwnership);
    if (owner == nullptr) {
        viewModel->deleteLater();
        return;
    }
    Guarded([&] { async::Launch(ShowThenDelete(ShowSettingsAsync(owner, viewModel), viewModel)); });
}

bool DesktopWindows::openHelp(const QString& topic) {
    return Launcher::Open(QUrl(QuillmarLinks::Help(topic)));
}

void DesktopWindows::showAbout(QQuickWindow* owner, const QString& name, const QString& note) {
    Guarded([&] {
        QQuickWindow* window = MakeAboutWindow(name, note, owner);
        async::Launch([](DesktopWindows* self, QQuickWindow* window, QQuickWindow* owner) -> QCoro::Task<void> {
            co_await self->host_.ShowAsync(window, owner, std::stop_token());
        }(this, window, owner));
    });
}

QQuickWindow* DesktopWindows::MakeAboutWindow(const QString& name, const QString& note, QQuickWindow* owner) {
    const auto version = MakerLinks::ProgramVersion();
    const QUrl site = MakerLinks::WebSite();
    QVariantMap properties;
    properties.insert(QStringLiteral("name"), name);
    properties.insert(QStringLiteral("note"), note);
    properties.insert(QStringLiteral("versionText"), QStringLiteral("Version ") + version.value_or(QStringLiteral("unknown")));
    properties.insert(QStringLiteral("websiteText"), site.host());
    properties.insert(QStringLiteral("websiteUrl"), site);
    properties.insert(QStringLiteral("supportText"), QuillmarLinks::SupportAddress());
    properties.insert(QStringLiteral("supportUrl"),
                      QUrl(QuillmarLinks::SupportMail(version ? name + u' ' + *version : name + u' ')));
    return host_.Create(DesktopQml(QStringLiteral("AboutWindow")), properties, owner);
}

} // namespace quillmar::desktop

#include "moc_desktop_windows.cpp"
