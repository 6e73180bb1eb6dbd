#pragma once

#include "desktop/desktop_settings.h"
#include "desktop/dialog_host.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QQuickWindow>
#include <QString>

#include <exception>
#include <optional>

namespace quillmar::desktop {

// The text of one crash report, scrubbed of secrets.
class CrashReport {
public:
    static QString Build(const QString& appTitle, const std::exception_ptr& error, const QDateTime& when, bool handled);
    // "yyyy-MM-dd HH:mm:ss" and the offset from UTC as "+hh:mm".
    static QString When(const QDateTime& when);
};

// Catches what nothing else caught: failures on the screen's thread (from
// commands and slots), failures that end the program (any thread), and
// background failures nobody looked at. The first two are saved as crash
// reports in the logs folder; the crash window shows one at once when the
// program goes on, or at the next start when the failure closed it. A
// background failure nobody awaited (launched work, a view model's started
// work) is one diagnostics line under "Task", and nothing is shown.
class CrashHandler {
public:
    // Keeps the title and hooks the screen-error handler, the failures of
    // work nobody awaits and the end of the program. Call once, on the UI thread; the host finds the
    // window that owns the crash window.
    static void Attach(const QString& appTitle, DialogHost& host);

    // Builds and saves a report; a failure that closes the program also
    // leaves the last-crash pointer. Gives the report.
    static QString Save(const QString& appTitle, const std::exception_ptr& error, bool handled,
                        const std::optional<QString>& folder = std::nullopt);
    // The report of the last failure that closed the program, once (the
    // pointer is deleted); none when there is none.
    static std::optional<QString> TakeLastCrash(const std::optional<QString>& folder = std::nullopt);
    static QString LastCrashFile(const std::optional<QString>& folder = std::nullopt);

    // Shows the crash window over `owner` and waits until it closes; does
    // nothing while one is already open.
    static QCoro::Task<void> ShowAsync(DialogHost& host, QQuickWindow* owner, QString report, bool lastTime);
    static bool IsShowing();
    // Shows the last crash over the main window once it is open.
    static void ShowLastCrashWhenOpen(DialogHost& host, QQuickWindow* mainWindow);

    // The hooks (public for tests).
    static void OnScreenError(std::exception_ptr error);
    static void OnUnobserved(std::exception_ptr error);

    // The mail subject of a crash window.
    static QString Subject(const QString& appTitle);
};

// Makes the diagnostics log follow the "diagnostics" setting.
class DiagnosticsSwitch {
public:
    static void Follow(SettingsStore& store, const std::optional<QString>& folder = std::nullopt);
    // On: the log is turned on (an open log stays). Off: the log is turned
    // off unless QUILLMAR_DIAGNOSTICS asks for it.
    static void Apply(bool on, const std::optional<QString>& folder = std::nullopt);
};

// The logs folder in the system's file manager.
class LogsFolder {
public:
    static QString Path();
    // Makes the folder and asks the desktop to open it; nothing without a
    // window; failures are ignored.
    static void Open(QQuickWindow* window);
};

} // namespace quillmar::desktop
