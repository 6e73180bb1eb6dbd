#include "core/atomic_file.h"

#include "core/errors.h"
#include "core/paths.h"

#include <QFile>
#include <QFileInfo>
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

QString AtomicFile::TemporaryPathFor(const QString& path) {
    return path + u'.' + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
}

void AtomicFile::Write(const QString& path, const QByteArray& bytes) {
    const QFileInfo target(path);
    QuillmarPaths::MakePrivateFolder(target.absolutePath());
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
