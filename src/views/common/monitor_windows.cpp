#include "views/common/monitor_windows.h"

#include "base/async.h"
#include "base/errors.h"
#include "core/clipboard_writer.h"
#include "desktop/dialog_host.h"
#include "desktop/desktop_windows.h"
#include "desktop/dialog_service.h"
#include "desktop/qml_modules.h"
#include "views/common/dialog_models.h"

#include <QGuiApplication>
#include <QPalette>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>

#include <memory>

namespace quillmar::views {

QUrl CommonQml(const QString& name) {
    return desktop::ModuleFileUrl(QStringLiteral("Quillmar.Views.Common"), name);
}

namespace {

// The file dialog's option that leaves asking before a file is replaced to
// the caller (QFileDialogOptions::DontConfirmOverwrite).
constexpr int kDontConfirmOverwrite = 0x4;

// Hears whether a QML file dialog was accepted or rejected.
class PickerAnswer : public QObject {
    Q_OBJECT
public:
    bool answered = false;
    bool chosen = false;

public slots:
    void Accept() { Answer(true); }
    void Reject() { Answer(false); }

signals:
    void finished();

private:
    void Answer(bool accepted) {
        answered = true;
        chosen = accepted;
        emit finished();
    }
};

// Closes `window` once `token` is stopped, on the window's own thread.
std::stop_callback<std::function<void()>> CloseOnStop(std::stop_token token, QObject* window, const char* method) {
    QPointer<QObject> target(window);
    return std::stop_callback<std::function<void()>>(token, std::function<void()>([target, method] {
        if (!target) return;
        QTimer::singleShot(0, target.data(), [target, method] {
            if (target) QMetaObject::invokeMethod(target.data(), method);
        });
    }));
}

// Qt Quick's own file dialog (where the system offers none) shows the
// suggested name in a field of its window's font. That font's optional
// shaping is turned off there: the default font's contextual alternates draw
// an "x" between digits as a multiplication sign, and a name such as
// query-0x1A2B.sqlplan must read as it is written.
void KeepNameAsWritten(QQuickWindow* owner) {
    if (owner == nullptr) return;
    QQuickItem* root = owner->contentItem();
    while (root->parentItem() != nullptr) root = root->parentItem();
    QList<QQuickItem*> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (item->objectName() == QLatin1String("fileNameTextField")) {
            QFont font = item->property("font").value<QFont>();
            font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
            item->setProperty("font", font);
        }
        // The picker's path bar leaves its ground to a plain rectangle's
        // white, under the theme's text colour: in the dark theme it takes
        // the palette's ground like the rest of the picker.
        if (item->inherits("QQuickFolderBreadcrumbBar")) {
            if (QObject* ground = item->property("background").value<QObject*>())
                ground->setProperty("color", QGuiApplication::palette().color(QPalette::Base));
        }
        pending << item->childItems();
    }
}

} // namespace

MonitorWindows::MonitorWindows(desktop::DialogHost& host, OwnerFunction owner)
    : host_(host), owner_(owner ? std::move(owner) : OwnerFunction([&host] { return host.DefaultOwner(); })) {
    SetFilePicker({});
}

void MonitorWindows::SetFilePicker(FilePicker picker) {
    if (picker) {
        pick_ = std::move(picker);
        return;
    }
    pick_ = [&host = host_](FilePickerRequest request, QQuickWindow* owner, std::stop_token token) {
        return PlatformPickAsync(host, std::move(request), owner, std::move(token));
    };
}

QCoro::Task<void> MonitorWindows::ShowDialogAsync(QString name, QObject* dialog, QQuickWindow* owner,
                                                  std::stop_token token) {
    QVariantMap properties;
    properties.insert(QStringLiteral("dialog"), QVariant::fromValue(dialog));
    std::unique_ptr<QObject> owned(dialog);
    QQuickWindow* window = host_.Create(CommonQml(name), properties, owner);
    // The window's bindings read the dialog until the window itself goes.
    owned.release()->setParent(window);
    const auto stop = CloseOnStop(token, window, "close");
    co_await host_.ShowAsync(window, owner, std::stop_token());
}

QCoro::Task<std::optional<SqlPasswordAnswer>> MonitorWindows::AskPasswordAsync(QString name, QString server,
                                                                               QString user,
                                                                               std::optional<QString> reason,
                                                                               std::stop_token token) {
    QQuickWindow* owner = owner_();
    if (owner == nullptr) co_return std::nullopt;
    QPointer<PasswordDialog> dialog =
        new PasswordDialog(std::move(name), std::move(server), std::move(user), std::move(reason));
    co_await ShowDialogAsync(QStringLiteral("PasswordWindow"), dialog, owner, token);
    if (token.stop_requested() || !dialog) co_return std::nullopt;
    co_return dialog->Result();
}

QCoro::Task<std::optional<project::WatchedServer>> MonitorWindows::AskServerAsync(QString heading, bool storeMode,
                                                                                  ServerCheck check,
                                                                                  std::stop_token token) {
    QQuickWindow* owner = owner_();
    if (owner == nullptr) co_return std::nullopt;
    QPointer<ServerDialog> dialog = new ServerDialog(std::move(heading), storeMode, std::move(check));
    co_await ShowDialogAsync(QStringLiteral("ServerWindow"), dialog, owner, token);
    if (token.stop_requested() || !dialog) co_return std::nullopt;
    co_return dialog->Result();
}

QCoro::Task<std::optional<NewProject>> MonitorWindows::AskProjectAsync(ProjectCheck check, std::stop_token token) {
    QQuickWindow* owner = owner_();
    if (owner == nullptr) co_return std::nullopt;
    QPointer<ProjectDialog> dialog = new ProjectDialog(std::move(check));
    co_await ShowDialogAsync(QStringLiteral("ProjectWindow"), dialog, owner, token);
    if (token.stop_requested() || !dialog) co_return std::nullopt;
    co_return dialog->Result();
}

QCoro::Task<std::optional<QString>> MonitorWindows::AskSecretAsync(QString heading, QString prompt,
                                                                   std::stop_token token) {
    QQuickWindow* owner = owner_();
    if (owner == nullptr) co_return std::nullopt;
    QPointer<SecretDialog> dialog = new SecretDialog(std::move(heading), std::move(prompt));
    co_await ShowDialogAsync(QStringLiteral("SecretWindow"), dialog, owner, token);
    if (token.stop_requested() || !dialog) co_return std::nullopt;
    co_return dialog->Result();
}

QCoro::Task<std::optional<QString>> MonitorWindows::PickProjectAsync(std::stop_token token) {
    QQuickWindow* owner = owner_();
    if (owner == nullptr) co_return std::nullopt;
    FilePickerRequest request;
    request.Title = ProjectPickerTitle();
    request.NameFilters = {QStringLiteral("SQL Keldmoor project (*.monitor.json)"), QStringLiteral("JSON (*.json)")};
    const std::optional<QUrl> chosen = co_await pick_(std::move(request), owner, token);
    if (!chosen || !chosen->isLocalFile()) co_return std::nullopt;
    co_return chosen->toLocalFile();
}

QCoro::Task<void> MonitorWindows::OpenFileAsync(QString path, std::stop_token) {
    if (owner_() == nullptr) co_return;
    desktop::Launcher::Open(QUrl::fromLocalFile(path));
}

QCoro::Task<void> MonitorWindows::ShowPlanAsync(QObject* plan) {
    QQuickWindow* owner = owner_();
    if (openPlan_) {
        openPlan_(plan, owner);
    } else if (plan != nullptr) {
        plan->deleteLater();
    }
    co_return;
}

QCoro::Task<std::optional<QString>> MonitorWindows::PickSavePlanAsync(QString suggestedName, std::stop_token token) {
    QQuickWindow* owner = owner_();
    if (owner == nullptr) co_return std::nullopt;
    FilePickerRequest request;
    request.Title = SavePlanTitle();
    request.NameFilters = {QStringLiteral("SQL Server plan (*.sqlplan)")};
    request.Save = true;
    request.DefaultSuffix = QStringLiteral("sqlplan");
    request.SelectedFile = std::move(suggestedName);
    const std::optional<QUrl> chosen = co_await pick_(std::move(request), owner, token);
    if (!chosen) co_return std::nullopt;
    const std::optional<QString> path = SavePathOf(*chosen);
    if (!path) {
        throw IoError(chosen->toDisplayString(QUrl::PreferLocalFile) + QStringLiteral(" is not a file on this computer."));
    }
    // Asked here, whichever picker chose: Qt's own does not ask, and the
    // desktop's is told not to.
    if (QFileInfo(*path).isFile()) {
        desktop::DialogService dialogs(host_, [owner] { return owner; });
        const bool replace = co_await dialogs.ConfirmAsync(
            QFileInfo(*path).fileName() + QStringLiteral(" is there already. Replace it?"), *path, token);
        if (!replace) co_return std::nullopt;
    }
    co_return path;
}

std::optional<QString> MonitorWindows::SavePathOf(const QUrl& chosen) {
    QString path;
    if (chosen.isLocalFile()) {
        path = chosen.toLocalFile();
    } else if (chosen.scheme().isEmpty()) {
        // Qt 6.4's own picker gives what was typed as a path without a scheme.
        path = chosen.path();
    } else {
        return std::nullopt;
    }
    // A full path typed into that picker's name box comes after its folder:
    // "/home/me//srv/plans/plan.sqlplan" was typed "/srv/plans/plan.sqlplan".
    const qsizetype typed = path.lastIndexOf(QStringLiteral("//"));
    if (typed > 0) path = path.mid(typed + 1);
    if (!QDir::isAbsolutePath(path)) return std::nullopt;
    return QDir::cleanPath(path);
}

QCoro::Task<bool> MonitorWindows::CopyAsync(QString text) {
    co_return ClipboardWriter::SetText(text);
}

QCoro::Task<void> MonitorWindows::ShowServiceAsync(desktop::ServiceViewModel* service, std::stop_token token) {
    QQuickWindow* owner = owner_();
    if (owner == nullptr) co_return;
    desktop::DesktopWindows& windows = desktop::DesktopWindows::Of(host_.Engine());
    QQuickWindow* window = windows.MakeServiceWindow(service, owner);
    const auto stop = CloseOnStop(token, window, "close");
    co_await windows.Host().ShowAsync(window, owner, std::stop_token());
}

QCoro::Task<std::optional<QUrl>> MonitorWindows::PlatformPickAsync(desktop::DialogHost& host, FilePickerRequest request,
                                                                   QQuickWindow* owner, std::stop_token token) {
    QQmlComponent component(&host.Engine(), CommonQml(QStringLiteral("FilePicker")));
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), request.Title);
    properties.insert(QStringLiteral("nameFilters"), request.NameFilters);
    // OpenFile 0, SaveFile 2.
    properties.insert(QStringLiteral("fileMode"), request.Save ? 2 : 0);
    if (request.Save) {
        properties.insert(QStringLiteral("acceptLabel"), QStringLiteral("Save"));
        // The caller asks before it replaces a file (Qt's own picker does not).
        properties.insert(QStringLiteral("options"), kDontConfirmOverwrite);
    }
    if (!request.DefaultSuffix.isEmpty()) properties.insert(QStringLiteral("defaultSuffix"), request.DefaultSuffix);
    if (!request.SelectedFile.isEmpty())
        properties.insert(QStringLiteral("selectedFile"), QUrl::fromLocalFile(request.SelectedFile));
    properties.insert(QStringLiteral("parentWindow"), QVariant::fromValue(static_cast<QWindow*>(owner)));
    std::unique_ptr<QObject> picker(component.createWithInitialProperties(properties));
    if (!picker) {
        throw InvalidOperationError(QStringLiteral("The file picker could not be made: ") + component.errorString());
    }
    PickerAnswer answer;
    QObject::connect(picker.get(), SIGNAL(accepted()), &answer, SLOT(Accept()));
    QObject::connect(picker.get(), SIGNAL(rejected()), &answer, SLOT(Reject()));
    QMetaObject::invokeMethod(picker.get(), "open");
    KeepNameAsWritten(owner);
    // A system without a file dialog of its own or of Qt Quick shows nothing.
    if (!answer.answered && !picker->property("visible").toBool()) co_return std::nullopt;
    try {
        while (!answer.answered) co_await async::WaitSignal(&answer, &PickerAnswer::finished, token);
    } catch (const OperationCanceledError&) {
        co_return std::nullopt;
    }
    if (!answer.chosen) co_return std::nullopt;
    co_return picker->property("selectedFile").toUrl();
}

} // namespace quillmar::views

#include "monitor_windows.moc"
