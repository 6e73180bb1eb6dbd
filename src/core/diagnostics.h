#pragma once

#include "base/datetime.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace quillmar {

// The program's one diagnostics log, off unless the user asks for it
// (QUILLMAR_DIAGNOSTICS at the first use, or the desktop's switch), and its
// crash files. Every message is scrubbed of secrets before it reaches a file.
// Files are UTF-8 with CR LF line ends, created readable by the owner only
// (0600) in a folder made owner-only (0700). All members are static and may
// be called from any thread.
class DiagnosticLog {
public:
    static constexpr const char* kEnvironmentVariable = "QUILLMAR_DIAGNOSTICS";

    // True while a log file is open.
    static bool IsOn();
    // Opens a new log in `folder` (none: AppDataFolder/logs), keeping the 9
    // newest earlier logs, and gives its path; when a log is already open,
    // gives that one's path. None when the file cannot be opened.
    static std::optional<QString> TurnOn(const std::optional<QString>& folder = std::nullopt);
    // Writes "Diagnostics turned off." under "Log", then closes the file.
    static void TurnOff();

    // "yyyy-MM-dd HH:mm:ss.fffZ [category] scrubbed message"; nothing at all
    // when the log is off. A failed write turns the log off silently.
    static void Write(const QString& category, const QString& message);
    // Write(category, what + " failed: " + Describe(error)); the description
    // is not even built while the log is off.
    static void Error(const QString& category, const QString& what, const std::exception& error);
    static void Error(const QString& category, const QString& what, const std::exception_ptr& error);

    // "Type: message", then "\r\n  Inner: Type: message" for each inner
    // error, outermost first; scrubbed.
    static QString Describe(const std::exception& error);
    static QString Describe(const std::exception_ptr& error);

    // Writes the scrubbed text to a new crash file in `folder` (none:
    // AppDataFolder/logs), numbered by a process-wide counter, keeping the 9
    // newest earlier crash files; logs it under "Crash" too. None on failure.
    static std::optional<QString> SaveCrash(const QString& text, const std::optional<QString>& folder = std::nullopt);

    // True for "1", "on", "true" or "yes" in any case with blanks around; a
    // null text is none.
    static bool IsAskedFor(const QString& value);
    // The program's file name with every character but letters, decimal
    // digits and '.' made '_' ("quillmar" when it cannot be had).
    static QString AppName();
    static QString AppNameOf(const QString& moduleName);
    // Deletes all but the `keep` newest files named prefix*.log in `folder`
    // (newest by last write, then by name, higher first). Files that cannot
    // be deleted are skipped; a folder that cannot be listed throws IoError.
    static void Prune(const QString& folder, const QString& prefix, int keep);
    // The four lines a log file starts with.
    static QStringList Header();

    // Replaces the clock (giving the current UTC time) for tests; an empty
    // function puts the system clock back.
    static void SetClock(std::function<DateTime()> utcNow);

private:
    static void Close();
};

} // namespace quillmar
