#include "base/atomic_file.h"

#include "base/errors.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmar {

namespace {

[[noreturn]] void Fail(const QString& what, const QString& path, int error) {
    throw IoError(QStringLiteral("Could not %1 %2: %3.").arg(what, path, QString::fromLocal8Bit(std::strerror(error))));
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
    const QFileInfo target(path);
    MakePrivateFolder(target.absolutePath());
    const QString temporary = TemporaryPathFor(target.absoluteFilePath());
    const QByteArray temporaryName = QFile::encodeName(temporary);
    struct Cleanup {
        const QByteArray& name;
        bool armed = true;
        ~Cleanup() {
            if (armed) ::unlink(name.constData());
        }
    } cleanup{temporaryName};

    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) Fail(QStringLiteral("create"), temporary, errno);
    int failure = 0;
    // A file of that name made earlier by someone else keeps its mode on
    // O_CREAT: set it again.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) failure = errno;
    qsizetype written = 0;
    while (failure == 0 && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        written += n;
    }
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) Fail(QStringLiteral("write"), temporary, failure);
    if (::rename(temporaryName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        Fail(QStringLiteral("replace"), path, errno);
    cleanup.armed = false;
}

} // namespace quillmar
