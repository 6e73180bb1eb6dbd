#include "core/paths.h"

#include "base/atomic_file.h"
#include "base/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace quillmar {

QString QuillmarPaths::AppDataFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir(QDir::homePath()).filePath(QStringLiteral(".local/share"));
    return QDir::cleanPath(QDir(base).filePath(QStringLiteral("Quillmar")));
}

namespace {

// Takes the rights of group and others from an existing folder of ours. A
// folder of another owner, or one that cannot be changed, stays as it is.
void Tighten(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) ::chmod(name.constData(), st.st_mode & S_IRWXU);
}

bool IsWithin(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + u'/');
}

} // namespace

void QuillmarPaths::MakeOwnFolder(const QString& folder) {
    MakePrivateFolder(folder);
    Tighten(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
}

void QuillmarPaths::MakePrivateFolder(const QString& folder) {
    AtomicFile::MakePrivateFolder(folder);
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Folders of the program made earlier, by an older version or by hand,
    // may be open to others.
    const QString own = AppDataFolder();
    for (QString at = absolute; IsWithin(at, own); at = QFileInfo(at).path()) {
        Tighten(at);
        if (at == own) break;
    }
}

QString QuillmarLinks::HelpBase() { return QStringLiteral(QUILLMAR_HELP_ADDRESS); }

QString QuillmarLinks::SupportAddress() { return QStringLiteral(QUILLMAR_SUPPORT_MAIL); }

QString QuillmarLinks::Help(const QString& topic) {
    if (topic.isNull()) throw ArgumentMissingError(QStringLiteral("topic"));
    return HelpBase() + topic.trimmed();
}

QString QuillmarLinks::SupportMail(const QString& subject) {
    QString address = QStringLiteral("mailto:") + SupportAddress();
    const QString trimmed = subject.trimmed();
    if (trimmed.isEmpty()) return address;
    // toPercentEncoding keeps exactly A-Z, a-z, 0-9, "-", ".", "_" and "~",
    // and writes every other UTF-8 byte as %XX with upper-case digits.
    return address + QStringLiteral("?subject=") + QString::fromLatin1(trimmed.toUtf8().toPercentEncoding());
}

} // namespace quillmar
