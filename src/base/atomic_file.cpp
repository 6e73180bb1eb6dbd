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

#include <vector>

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

constexpr qint64 kCopyBlock = 64 * 1024;

// Copies [begin, end) of `from` to the same place in `to`, a block at a time.
// A source that ends early (it shrank meanwhile) ends the copy there.
int CopyRange(int from, int to, off_t begin, off_t end) {
    std::vector<char> block(static_cast<std::size_t>(kCopyBlock));
    for (off_t at = begin; at < end;) {
        const auto n = ::pread(from, block.data(), static_cast<size_t>(std::min<off_t>(kCopyBlock, end - at)), at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        if (const int failure = WriteAll(to, block.data(), n, at); failure != 0) return failure;
        at += n;
    }
    return 0;
}

// A regular file of `size` bytes: only its data is read and written; its
// holes stay holes, and the size is set at the end. Where the file system
// cannot tell data from holes, all of it is data.
int CopyRegular(int from, int to, off_t size) {
    for (off_t at = 0; at < size;) {
        off_t data = ::lseek(from, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // only a hole is left
        if (data < 0 && errno != EINVAL) return errno;
        off_t hole = data < 0 ? size : ::lseek(from, data, SEEK_HOLE);
        if (data < 0) data = at;
        if (hole < 0) hole = size;
        if (const int failure = CopyRange(from, to, data, std::min(hole, size)); failure != 0) return failure;
        at = hole;
    }
    return ::ftruncate(to, size) == 0 ? 0 : errno;
}

// A source without a size (a pipe): read to its end, a block at a time.
int CopyStream(int from, int to) {
    std::vector<char> block(static_cast<std::size_t>(kCopyBlock));
    for (;;) {
        const auto n = ::read(from, block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (const int failure = WriteAll(to, block.data(), n, -1); failure != 0) return failure;
    }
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

void AtomicFile::Write(const QString& path, const QByteArray& bytes) {
    WriteThrough(path, [&bytes](int fd) { return WriteAll(fd, bytes.constData(), bytes.size(), -1); });
}

void AtomicFile::Copy(const QString& source, const QString& path) {
    const QByteArray sourceName = QFile::encodeName(source);
    const int from = ::open(sourceName.constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0) Fail(QStringLiteral("read"), source, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{from};
    struct stat st {};
    if (::fstat(from, &st) != 0) Fail(QStringLiteral("read"), source, errno);
    if (S_ISDIR(st.st_mode)) Fail(QStringLiteral("read"), source, EISDIR);
    WriteThrough(path, [&](int to) { return S_ISREG(st.st_mode) ? CopyRegular(from, to, st.st_size) : CopyStream(from, to); });
}

void AtomicFile::Replace(const QString& path, const QByteArray& bytes) {
    // Links are followed as far as they go, a dangling one to where it points.
    QFileInfo target(path);
    for (int depth = 0; depth < kMostLinks && target.isSymLink(); ++depth) target.setFile(target.symLinkTarget());
    if (target.isSymLink()) Fail(QStringLiteral("follow the links of"), path, ELOOP);
    // A new file gets what any new file of the user gets: it is theirs to
    // share, with a collector running under another account, say.
    int mode = kModeOfNewFile;
    struct stat st {};
    if (::stat(QFile::encodeName(target.absoluteFilePath()).constData(), &st) == 0 && S_ISREG(st.st_mode))
        mode = static_cast<int>(st.st_mode & 07777);
    WriteThrough(
        target.absoluteFilePath(), [&bytes](int fd) { return WriteAll(fd, bytes.constData(), bytes.size(), -1); },
        false, mode);
}

void AtomicFile::WriteThrough(const QString& path, const std::function<int(int fd)>& fill, bool makeFolder, int mode) {
    const QFileInfo target(path);
    if (makeFolder) MakePrivateFolder(target.absolutePath());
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
