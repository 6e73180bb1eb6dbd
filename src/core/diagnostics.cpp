#include "core/diagnostics.h"

#include "base/errors.h"
#include "core/paths.h"
#include "core/scrub.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QVersionNumber>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cxxabi.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <unistd.h>
#include <vector>

namespace quillmar {
namespace {

// Process-wide state. Never destroyed, so a line written while the process
// exits finds it intact.
struct State {
    std::mutex lock;              // guards fd and path
    int fd = -1;
    QString path;
    std::atomic<bool> open{false};  // read without the lock by Write's first check
    std::atomic<int> crashes{0};
    std::mutex clockLock;
    std::function<DateTime()> clock;
};

State& TheState() {
    static State* state = new State;
    return *state;
}

DateTime UtcNow() {
    State& s = TheState();
    std::lock_guard guard(s.clockLock);
    return s.clock ? s.clock() : DateTime::UtcNow();
}

QString FileStamp(const DateTime& utc) { return utc.ToLocalTime().ToString(u"yyyyMMdd-HHmmss-fff"); }

QString Pid() { return QString::number(QCoreApplication::applicationPid()); }

QString DefaultFolder() { return QDir(QuillmarPaths::AppDataFolder()).filePath(QStringLiteral("logs")); }

// Writes all of `bytes`; false on an I/O error.
bool WriteAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

QByteArray LineBytes(const QString& line) { return line.toUtf8() + QByteArrayLiteral("\r\n"); }

int OpenPrivate(const QString& path, int flags) {
    int fd;
    do {
        // A link planted under the file's name is never followed.
        fd = ::open(QFile::encodeName(path).constData(), flags | O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                    S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw IoError(QStringLiteral("Could not open %1: %2.").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return fd;
}

QString ModuleName() {
    QString file = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (file.isEmpty()) file = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(file).fileName();
}

QString ProgramVersion() {
    const QVersionNumber version = QVersionNumber::fromString(QStringLiteral(QUILLMAR_VERSION));
    if (version.isNull()) return QStringLiteral("unknown");
    return QStringLiteral("%1.%2.%3").arg(version.majorVersion()).arg(version.minorVersion()).arg(version.microVersion());
}

QString ArchitectureName() {
    const QString arch = QSysInfo::currentCpuArchitecture();
    if (arch == QLatin1String("x86_64")) return QStringLiteral("X64");
    if (arch == QLatin1String("i386")) return QStringLiteral("X86");
    if (arch == QLatin1String("arm64")) return QStringLiteral("Arm64");
    if (arch == QLatin1String("arm")) return QStringLiteral("Arm");
    return arch;
}

QString TypeNameOf(const std::exception& error) {
    if (auto* ours = dynamic_cast<const quillmar::Error*>(&error)) return ours->TypeName();
    const char* mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
}

// Sends `e` to `f` as the std::exception it holds; other throwables as none.
template <typename F>
void Visit(const std::exception_ptr& e, F&& f) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        f(&ex);
    } catch (...) {
        f(nullptr);
    }
}

std::once_flag startFlag;
std::optional<QString> TurnOnLocked(State& s, const std::optional<QString>& folder);

// The first use of the log in a process reads the environment switch.
void Start() {
    std::call_once(startFlag, [] {
        if (DiagnosticLog::IsAskedFor(qEnvironmentVariable(DiagnosticLog::kEnvironmentVariable))) {
            State& s = TheState();
            std::lock_guard guard(s.lock);
            TurnOnLocked(s, std::nullopt);
        }
    });
}

void CloseLocked(State& s) {
    // Forget first, so Write's unguarded check stops at once.
    s.open = false;
    s.path.clear();
    const int fd = std::exchange(s.fd, -1);
    if (fd >= 0) ::close(fd);  // every line was written through; a close error changes nothing
}

std::optional<QString> TurnOnLocked(State& s, const std::optional<QString>& folder) {
    if (s.open) return s.path;
    try {
        const QString dir = folder.value_or(DefaultFolder());
        QuillmarPaths::MakeOwnFolder(dir);
        const QString name = DiagnosticLog::AppName();
        DiagnosticLog::Prune(dir, name + QStringLiteral("-"), 9);
        const QString path =
            QDir(dir).filePath(name + QStringLiteral("-") + FileStamp(UtcNow()) + QStringLiteral("-") + Pid() +
                               QStringLiteral(".log"));
        s.fd = OpenPrivate(path, O_APPEND);
        s.path = path;
        QByteArray header;
        for (const QString& line : DiagnosticLog::Header()) header += LineBytes(line);
        if (!WriteAll(s.fd, header)) throw IoError(QStringLiteral("Could not write to %1.").arg(path));
        s.open = true;
        return path;
    } catch (const IoError&) {
        CloseLocked(s);
        return std::nullopt;
    }
}

} // namespace

bool DiagnosticLog::IsOn() {
    Start();
    State& s = TheState();
    std::lock_guard guard(s.lock);
    return s.open;
}

std::optional<QString> DiagnosticLog::TurnOn(const std::optional<QString>& folder) {
    Start();
    State& s = TheState();
    std::lock_guard guard(s.lock);
    return TurnOnLocked(s, folder);
}

void DiagnosticLog::TurnOff() {
    Start();
    Write(QStringLiteral("Log"), QStringLiteral("Diagnostics turned off."));
    State& s = TheState();
    std::lock_guard guard(s.lock);
    Close();
}

void DiagnosticLog::Close() { CloseLocked(TheState()); }

void DiagnosticLog::Write(const QString& category, const QString& message) {
    Start();
    State& s = TheState();
    if (!s.open) return;
    const QByteArray line = LineBytes(UtcNow().ToString(u"yyyy-MM-dd HH:mm:ss.fff") + QStringLiteral("Z [") +
                                      category + QStringLiteral("] ") + SecretScrubber::Scrub(message));
    std::lock_guard guard(s.lock);
    if (!s.open) return;
    if (!WriteAll(s.fd, line)) Close();
}

void DiagnosticLog::Error(const QString& category, const QString& what, const std::exception& error) {
    Start();
    if (!TheState().open) return;
    Write(category, what + QStringLiteral(" failed: ") + Describe(error));
}

void DiagnosticLog::Error(const QString& category, const QString& what, const std::exception_ptr& error) {
    Start();
    if (!TheState().open) return;
    Write(category, what + QStringLiteral(" failed: ") + Describe(error));
}

QString DiagnosticLog::Describe(const std::exception& error) {
    QString text = TypeNameOf(error) + QStringLiteral(": ") + MessageOf(error);
    const auto* ours = dynamic_cast<const quillmar::Error*>(&error);
    std::exception_ptr inner = ours ? ours->Inner() : nullptr;
    // A chain is short; the bound only guards against a cycle.
    for (int depth = 0; inner && depth < 64; ++depth) {
        std::exception_ptr next;
        Visit(inner, [&](const std::exception* e) {
            text += QStringLiteral("\r\n  Inner: ");
            if (!e) {
                text += QStringLiteral("unknown: Unknown failure.");
                return;
            }
            text += TypeNameOf(*e) + QStringLiteral(": ") + MessageOf(*e);
            if (auto* o = dynamic_cast<const quillmar::Error*>(e)) next = o->Inner();
        });
        inner = next;
    }
    return SecretScrubber::Scrub(text);
}

QString DiagnosticLog::Describe(const std::exception_ptr& error) {
    QString text = QStringLiteral("unknown: Unknown failure.");
    if (error) Visit(error, [&](const std::exception* e) { if (e) text = Describe(*e); });
    return text;
}

std::optional<QString> DiagnosticLog::SaveCrash(const QString& text, const std::optional<QString>& folder) {
    Start();
    const QString scrubbed = SecretScrubber::Scrub(text);
    Write(QStringLiteral("Crash"), scrubbed);
    try {
        const QString dir = folder.value_or(DefaultFolder());
        QuillmarPaths::MakeOwnFolder(dir);
        const QString prefix = QStringLiteral("crash-") + AppName() + QStringLiteral("-");
        Prune(dir, prefix, 9);
        const int n = ++TheState().crashes;
        const QString path = QDir(dir).filePath(prefix + FileStamp(UtcNow()) + QStringLiteral("-") + Pid() +
                                                QStringLiteral("-") + QString::number(n) + QStringLiteral(".log"));
        const int fd = OpenPrivate(path, O_TRUNC);
        const bool written = WriteAll(fd, scrubbed.toUtf8());
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) return std::nullopt;
        return path;
    } catch (const IoError&) {
        return std::nullopt;
    }
}

bool DiagnosticLog::IsAskedFor(const QString& value) {
    if (value.isNull()) return false;
    const QString v = value.trimmed();
    for (const char* yes : {"1", "on", "true", "yes"})
        if (v.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString DiagnosticLog::AppName() {
    const QString module = ModuleName();
    return AppNameOf(module.isEmpty() ? QStringLiteral("quillmar") : module);
}

QString DiagnosticLog::AppNameOf(const QString& moduleName) {
    QString out;
    for (const char32_t c : moduleName.toUcs4()) {
        const auto category = QChar::category(c);
        const bool letter = category == QChar::Letter_Uppercase || category == QChar::Letter_Lowercase ||
                            category == QChar::Letter_Titlecase || category == QChar::Letter_Modifier ||
                            category == QChar::Letter_Other;
        if (letter || category == QChar::Number_DecimalDigit || c == U'.') out += QString::fromUcs4(&c, 1);
        else out += u'_';
    }
    return out;
}

void DiagnosticLog::Prune(const QString& folder, const QString& prefix, int keep) {
    namespace fs = std::filesystem;
    struct Entry {
        fs::path path;
        fs::file_time_type written;
        QString name;
    };
    std::vector<Entry> files;
    std::error_code ec;
    fs::directory_iterator it(QFile::encodeName(folder).toStdString(), ec);
    if (ec)
        throw IoError(QStringLiteral("Could not list %1: %2.").arg(folder, QString::fromLocal8Bit(ec.message().c_str())));
    for (const fs::directory_entry& entry : it) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;
        const QString name = QFile::decodeName(entry.path().filename().native().c_str());
        if (name.size() < prefix.size() + 4 || !name.startsWith(prefix) || !name.endsWith(QLatin1String(".log")))
            continue;
        std::error_code timeError;
        const auto written = entry.last_write_time(timeError);
        files.push_back({entry.path(), timeError ? fs::file_time_type::min() : written, name});
    }
    std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
        if (a.written != b.written) return a.written > b.written;
        return QString::compare(a.name, b.name, Qt::CaseSensitive) > 0;
    });
    for (size_t i = static_cast<size_t>(std::max(keep, 0)); i < files.size(); ++i) {
        std::error_code removeError;
        fs::remove(files[i].path, removeError);  // one that cannot go is left; the next is tried
    }
}

QStringList DiagnosticLog::Header() {
    const QString module = ModuleName();
    const DateTime now = UtcNow();
    return {
        QStringLiteral("Quillmar diagnostics log for ") + (module.isEmpty() ? QStringLiteral("quillmar") : module) +
            QStringLiteral(" ") + ProgramVersion(),
        QStringLiteral("Started ") +
            DateTimeOffset::FromDateTime(now.ToLocalTime()).ToString(u"yyyy-MM-dd HH:mm:ss zzz") +
            QStringLiteral(", process ") + Pid(),
        QStringLiteral("System: ") + QSysInfo::prettyProductName() + QStringLiteral(" (") + ArchitectureName() +
            QStringLiteral("), Qt ") + QString::fromLatin1(qVersion()),
        QStringLiteral("Passwords, connection strings, tokens and row values are never written here. Times are UTC."),
    };
}

void DiagnosticLog::SetClock(std::function<DateTime()> utcNow) {
    State& s = TheState();
    std::lock_guard guard(s.clockLock);
    s.clock = std::move(utcNow);
}

} // namespace quillmar
