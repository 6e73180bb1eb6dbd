#include "desktop/crash_handler.h"

#include "base/async.h"
#include "base/atomic_file.h"
#include "core/diagnostics.h"
#include "base/errors.h"
#include "core/paths.h"
#include "core/scrub.h"
#include "desktop/desktop_windows.h"
#include "desktop/screen_errors.h"
#include "desktop/update_view_model.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSysInfo>
#include <QTimer>

#include <cstdlib>
#include <exception>
#include <mutex>

namespace quillmar::desktop {

namespace {

// The last crash's pointer holds a path; its report is a page of text.
constexpr qsizetype kMostCrashPointerBytes = 64 * 1024;
constexpr qsizetype kMostCrashReportBytes = 4 * 1024 * 1024;

std::mutex titleMutex;
QString& AppTitle() {
    static QString title = QStringLiteral("Quillmar");
    return title;
}
QString Title() {
    std::lock_guard lock(titleMutex);
    return AppTitle();
}

QPointer<DialogHost>& Host() {
    static QPointer<DialogHost> host;
    return host;
}

bool showing = false;

QString LogsFolderOf(const std::optional<QString>& folder) {
    return folder.value_or(QDir(QuillmarPaths::AppDataFolder()).filePath(QStringLiteral("logs")));
}

[[noreturn]] void OnTerminate() {
    if (auto error = std::current_exception()) CrashHandler::Save(Title(), error, false);
    std::abort();
}

} // namespace

QString CrashReport::When(const QDateTime& when) {
    const int offset = when.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString CrashReport::Build(const QString& appTitle, const std::exception_ptr& error, const QDateTime& when, bool handled) {
    const QString crlf = QStringLiteral("\r\n");
    const QString lineEnd = QStringLiteral("\n");
    const auto log = DiagnosticLog::IsOn() ? DiagnosticLog::TurnOn() : std::nullopt;
    QString text;
    text += appTitle + u' ' + MakerLinks::ProgramVersion().value_or(QStringLiteral("unknown")) + crlf;
    text += QStringLiteral("When: ") + When(when) + crlf;
    text += QStringLiteral("System: ") + QSysInfo::prettyProductName() + QStringLiteral(" (") +
            QSysInfo::currentCpuArchitecture() + QStringLiteral("), Qt ") + QString::fromLatin1(qVersion()) + crlf;
    text += QStringLiteral("Where: ") +
            (handled ? QStringLiteral("the screen's thread; the app kept going")
                     : QStringLiteral("a background thread; the app had to close")) +
            crlf;
    text += QStringLiteral("Diagnostics log: ") + log.value_or(QStringLiteral("off")) + crlf;
    text += QStringLiteral("Support: ") + QuillmarLinks::SupportAddress() + lineEnd;
    text += crlf;
    text += DiagnosticLog::Describe(error) + lineEnd;
    return SecretScrubber::Scrub(text);
}

void CrashHandler::Attach(const QString& appTitle, DialogHost& host) {
    {
        std::lock_guard lock(titleMutex);
        AppTitle() = appTitle;
    }
    Host() = &host;
    std::set_terminate(OnTerminate);
    SetScreenErrorHandler(OnScreenError);
    async::SetFailureHandler(OnUnobserved);
    QTimer::singleShot(0, &host, [] {
        if (Host()) ShowLastCrashWhenOpen(*Host(), Host()->MainWindow());
    });
}

QString CrashHandler::Subject(const QString& appTitle) {
    return appTitle + u' ' + MakerLinks::ProgramVersion().value_or(QString()) + QStringLiteral(" crash");
}

QString CrashHandler::LastCrashFile(const std::optional<QString>& folder) {
    return QDir(LogsFolderOf(folder)).filePath(QStringLiteral("last-crash-") + DiagnosticLog::AppName() + QStringLiteral(".txt"));
}

QString CrashHandler::Save(const QString& appTitle, const std::exception_ptr& error, bool handled,
                           const std::optional<QString>& folder) {
    const QString report = CrashReport::Build(appTitle, error, QDateTime::currentDateTime(), handled);
    const auto saved = DiagnosticLog::SaveCrash(report, folder);
    if (!handled && saved) {
        try {
            StoreFile::Write(LastCrashFile(folder), *saved);
        } catch (const Error&) {
        }
    }
    return report;
}

std::optional<QString> CrashHandler::TakeLastCrash(const std::optional<QString>& folder) {
    const QString pointer = LastCrashFile(folder);
    // Read at start: only small files, never waited for (a pipe in a file's
    // place) nor read without end.
    const FileRead named = AtomicFile::Read(pointer, kMostCrashPointerBytes);
    if (named.found != FileRead::Found::File) return std::nullopt;
    const QString path = QString::fromUtf8(named.bytes).trimmed();
    if (!QFile::remove(pointer)) return std::nullopt;
    if (path.isEmpty()) return std::nullopt;
    const FileRead report = AtomicFile::Read(path, kMostCrashReportBytes);
    if (report.found != FileRead::Found::File && report.found != FileRead::Found::TooLarge) return std::nullopt;
    return QString::fromUtf8(report.bytes);
}

bool CrashHandler::IsShowing() {
    return showing;
}

QCoro::Task<void> CrashHandler::ShowAsync(DialogHost& host, QQuickWindow* owner, QString report, bool lastTime) {
    if (showing) co_return;
    showing = true;
    try {
        QVariantMap properties;
        const QString title = Title();
        properties.insert(QStringLiteral("appTitle"), title);
        properties.insert(QStringLiteral("report"), report);
        properties.insert(QStringLiteral("lastTime"), lastTime);
        properties.insert(QStringLiteral("supportAddress"), QuillmarLinks::SupportAddress());
        properties.insert(QStringLiteral("supportUrl"), QUrl(QuillmarLinks::SupportMail(Subject(title))));
        co_await host.AskAsync(DesktopQml(QStringLiteral("CrashWindow")), properties, owner, std::stop_token());
    } catch (...) {
        DiagnosticLog::Error(QStringLiteral("Crash"), QStringLiteral("Showing the crash window"), std::current_exception());
    }
    showing = false;
}

void CrashHandler::ShowLastCrashWhenOpen(DialogHost& host, QQuickWindow* mainWindow) {
    if (mainWindow == nullptr) return;
    QPointer<DialogHost> guard(&host);
    const auto show = [guard](QQuickWindow* window) {
        if (!guard) return;
        if (auto report = TakeLastCrash()) async::Launch(ShowAsync(*guard, window, *report, true));
    };
    if (mainWindow->isVisible()) {
        show(mainWindow);
        return;
    }
    QObject::connect(mainWindow, &QWindow::visibleChanged, mainWindow, [mainWindow, show](bool visible) {
        if (visible) show(mainWindow);
    }, Qt::SingleShotConnection);
}

void CrashHandler::OnScreenError(std::exception_ptr error) {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const OperationCanceledError&) {
        return;
    } catch (...) {
    }
    QQuickWindow* owner = Host() ? Host()->DefaultOwner() : nullptr;
    const QString report = Save(Title(), error, owner != nullptr);
    if (owner == nullptr) {
        // Nothing can show it: the program closes, and the next start does.
        std::_Exit(EXIT_FAILURE);
    }
    async::Launch(ShowAsync(*Host(), owner, report, false));
}

void CrashHandler::OnUnobserved(std::exception_ptr error) {
    DiagnosticLog::Error(QStringLiteral("Task"), QStringLiteral("A background task"), error);
}

void DiagnosticsSwitch::Follow(SettingsStore& store, const std::optional<QString>& folder) {
    Apply(store.Current().Diagnostics, folder);
    QObject::connect(&store, &SettingsStore::changed, &store, [&store, folder] { Apply(store.Current().Diagnostics, folder); });
}

void DiagnosticsSwitch::Apply(bool on, const std::optional<QString>& folder) {
    if (on) {
        DiagnosticLog::TurnOn(folder);
        return;
    }
    if (DiagnosticLog::IsOn() && !DiagnosticLog::IsAskedFor(qEnvironmentVariable(DiagnosticLog::kEnvironmentVariable)))
        DiagnosticLog::TurnOff();
}

QString LogsFolder::Path() {
    return QDir(QuillmarPaths::AppDataFolder()).filePath(QStringLiteral("logs"));
}

void LogsFolder::Open(QQuickWindow* window) {
    if (window == nullptr) return;
    try {
        QuillmarPaths::MakePrivateFolder(Path());
        Launcher::Open(QUrl::fromLocalFile(Path()));
    } catch (const Error&) {
    }
}

} // namespace quillmar::desktop
