#include "base/atomic_file.h"

#include "base/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmar {

namespace {

[[noreturn]] void Fail(const QString& what, const QString& path, int error) {
    throw IoError(QStringLiteral("Could not %1 %2: %3.").arg(what, path, QString::fromLocal8Bit(std::strerror(error))));
}

constexpr int kTemporaryHexDigits = 32;
// A temporary name taken by a sweep between its creation and its lock is
// given up for another; more than a few in a row means something else is wrong.
constexpr int kCreateAttempts = 4;
// Links followed to the file a replacement goes to, as the system itself
// follows them.
constexpr int kMostLinks = 40;

// Whether `name` is one of the temporary names Write uses for the file
// named `target` (in the same folder).
bool IsTemporaryOf(const QString& name, const QString& target) {
    const qsizetype start = target.size() + 1;
    if (name.size() != start + kTemporaryHexDigits + 4 || !name.startsWith(target) || name[target.size()] != u'.' ||
        !name.endsWith(QLatin1String(".tmp")))
        return false;
    for (qsizetype i = start; i < start + kTemporaryHexDigits; ++i) {
        const char16_t c = name[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

// A writer holds an exclusive lock on its temporary file from its creation
// to its rename; a process that dies drops its locks. So a temporary file
// of the target that can be locked is a leftover of a writer killed before
// its rename, and goes. Best effort: what cannot be removed stays for the
// next write.
void SweepLeftovers(const QFileInfo& target) {
    const QDir folder = target.absoluteDir();
    const QString name = target.fileName();
    const QStringList found =
        folder.entryList({name + QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : found) {
        if (!IsTemporaryOf(entry, name)) continue;
        const QByteArray path = QFile::encodeName(folder.absoluteFilePath(entry));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // Only plain files of this user, whose writer is gone; the lock is
        // held until the name is gone, so a writer that created the file
        // just now sees it was taken and picks another.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
}

// Writes `size` bytes at `offset` (at the file position when negative);
// 0 or the errno of the failure.
int WriteAll(int fd, const char* bytes, qint64 size, off_t offset) {
    qint64 written = 0;
    while (written < size) {
        const auto n = offset < 0 ? ::write(fd, bytes + written, static_cast<size_t>(size - written))
                                  : ::pwrite(fd, bytes + written, static_cast<size_t>(size - written), offset + written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        written += n;
    }
    return 0;
}

// What stands at a path in place of a regular file, said as the end of a
// sentence ("Could not read ...: it is a folder.").
QString NotAFileText(mode_t mode) {
    if (S_ISDIR(mode)) return QStringLiteral("it is a folder.");
    if (S_ISFIFO(mode)) return QStringLiteral("it is a pipe, not a file.");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("it is a device, not a file.");
    if (S_ISSOCK(mode)) return QStringLiteral("it is a socket, not a file.");
    return QStringLiteral("it is not a file.");
}

// The path with its links followed, as the system follows them; a dangling
// link gives where it points. Throws IoError on a loop.
QString FollowLinks(const QString& path) {
    QFileInfo target(path);
    for (int depth = 0; depth < kMostLinks && target.isSymLink(); ++depth) target.setFile(target.symLinkTarget());
    if (target.isSymLink()) Fail(QStringLiteral("follow the links of"), path, ELOOP);
    return target.absoluteFilePath();
}

// Writes the folder's entries (the rename) to disk, so the new file is
// there after a power loss. Best effort: some file systems refuse it.
void SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void AtomicFile::MakePrivateFolder(const QString& folder) {
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Walk down from the first missing component so each new folder gets 0700.
    QStringList missing;
    QString at = absolute;
    while (!QFileInfo(at).isDir()) {
        if (QFileInfo::exists(at))
            throw IoError(QStringLiteral("Could not create the folder %1: a file stands in its way.").arg(folder));
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at) break;
        at = parent;
    }
    for (const QString& path : missing) {
        if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) != 0 && errno != EEXIST) {
            throw IoError(QStringLiteral("Could not create the folder %1: %2.")
                              .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
}

QString AtomicFile::TemporaryPathFor(const QString& path) {
    return path + u'.' + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
}

FileRead AtomicFile::Read(const QString& path, qsizetype cap) {
    FileRead result;
    const QByteArray name = QFile::encodeName(path);
    const auto failed = [&result](FileRead::Found found, QString problem) {
        result.found = found;
        result.problem = std::move(problem);
        return result;
    };
    // Without waiting: opening a pipe to read waits for its writer, who may
    // never come. Nothing but a regular file is read past this.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return result;
        if (error == ELOOP) return failed(FileRead::Found::NotAFile, QStringLiteral("it is a loop of links."));
        // A socket cannot be opened at all; say what it is.
        struct stat st {};
        if (error == ENXIO && ::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return failed(FileRead::Found::NotAFile, NotAFileText(st.st_mode));
        return failed(FileRead::Found::Unreadable, QString::fromLocal8Bit(std::strerror(error)));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(FileRead::Found::Unreadable, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) return failed(FileRead::Found::NotAFile, NotAFileText(st.st_mode));
    // One byte more than the cap tells a file over it. The size is a hint
    // only: some files say 0 and hold more, and a file may grow meanwhile.
    const qsizetype most = cap + 1;
    QByteArray& bytes = result.bytes;
    bytes.resize(std::min<qsizetype>(most, std::max<qsizetype>(qsizetype(st.st_size) + 1, 4096)));
    qsizetype got = 0;
    while (got < most) {
        if (got == bytes.size()) bytes.resize(std::min<qsizetype>(most, bytes.size() * 2));
        const auto n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            bytes.clear();
            return failed(FileRead::Found::Unreadable, QString::fromLocal8Bit(std::strerror(error)));
        }
        if (n == 0) break;
        got += n;
    }
    bytes.resize(std::min(got, cap));
    result.found = got > cap ? FileRead::Found::TooLarge : FileRead::Found::File;
    return result;
}

void AtomicFile::Write(const QString& path, const QByteArray& bytes) {
    WriteThrough(path, [&bytes](int fd) { return WriteAll(fd, bytes.constData(), bytes.size(), -1); });
}

void AtomicFile::Replace(const QString& path, const QByteArray& bytes) {
    const QString target = FollowLinks(path);
    // A new file gets what any new file of the user gets: it is theirs to
    // share, with a collector running under another account, say.
    int mode = kModeOfNewFile;
    struct stat st {};
    if (::stat(QFile::encodeName(target).constData(), &st) == 0 && S_ISREG(st.st_mode))
        mode = static_cast<int>(st.st_mode & 07777);
    WriteThrough(
        target, [&bytes](int fd) { return WriteAll(fd, bytes.constData(), bytes.size(), -1); }, false, mode);
}

void AtomicFile::WriteThrough(const QString& path, const std::function<int(int fd)>& fill, bool makeFolder, int mode) {
    if (makeFolder) MakePrivateFolder(QFileInfo(path).absolutePath());
    // Where the path is a link, the file it leads to is replaced: the
    // temporary file goes beside that file, and the link stays.
    const QFileInfo target(FollowLinks(path));
    QString temporary;
    QByteArray temporaryName;
    struct Cleanup {
        const QByteArray& name;
        bool armed = false;
        ~Cleanup() {
            if (armed) ::unlink(name.constData());
        }
    } cleanup{temporaryName};

    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = TemporaryPathFor(target.absoluteFilePath());
        temporaryName = QFile::encodeName(temporary);
        fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode == kModeOfNewFile ? 0666 : S_IRUSR | S_IWUSR);
        if (fd < 0) Fail(QStringLiteral("create"), temporary, errno);
        cleanup.armed = true;
        // Held until the rename: a sweep by another writer of this file
        // leaves a locked temporary file alone.
        struct stat st {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0) {
            const int error = errno;
            ::close(fd);
            Fail(QStringLiteral("lock"), temporary, error);
        }
        if (st.st_nlink > 0) break;
        // A sweep took the name between its creation and the lock.
        ::close(fd);
        fd = -1;
        cleanup.armed = false;
        if (attempt + 1 == kCreateAttempts) Fail(QStringLiteral("create"), temporary, ENOENT);
    }
    int failure = 0;
    // The mode open() gives is narrowed by the umask: set it exactly.
    if (mode != kModeOfNewFile && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) failure = errno;
    if (failure == 0) failure = fill(fd);
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (failure != 0) {
        ::close(fd);
        Fail(QStringLiteral("write"), temporary, failure);
    }
    if (::rename(temporaryName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        const int error = errno;
        ::close(fd);
        Fail(QStringLiteral("replace"), path, error);
    }
    cleanup.armed = false;
    ::close(fd);
    SyncFolder(target.absolutePath());
    // Leftovers of earlier writers killed before their rename.
    SweepLeftovers(target);
}

} // namespace quillmar
