#include "views/common/project_store.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/json.h"
#include "core/paths.h"
#include "desktop/desktop_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace quillmar::views {

QByteArray ProjectStoreJson::Write(const ProjectFileList& list) {
    json::Value projects = json::Value::MakeArray();
    for (const QString& path : list.Projects) projects.Append(json::Value(path));
    json::Value root = json::Value::MakeObject();
    root.Add(QStringLiteral("projects"), std::move(projects));
    return json::Write(root, {.indent = 2, .newLine = "\n"});
}

ProjectFileList ProjectStoreJson::Read(const QByteArray& bytes) {
    // Invalid UTF-8 becomes U+FFFD and a byte-order mark is skipped, as a
    // text read of the file gives it.
    QStringDecoder decoder(QStringConverter::Utf8);
    const QByteArray text = QString(decoder.decode(bytes)).toUtf8();
    const json::Value value = json::Parse(text, json::ParseOptions::Strict(kMaxBytes));
    ProjectFileList list;
    if (value.IsNull()) return list;
    const json::Node root(value);
    if (!value.IsObject()) root.FailType(u"ProjectFileList");
    const auto projects = root.FindValue(u"projects");
    if (!projects) return list;
    if (projects->kind() != json::Kind::Array) projects->FailType(u"System.Collections.Generic.IReadOnlyList`1[System.String]");
    for (const json::Node& item : projects->Items()) {
        if (item.IsNull()) {
            list.Projects.append(QString());
            continue;
        }
        if (item.kind() != json::Kind::String) item.FailType(u"System.String");
        list.Projects.append(item.AsString());
    }
    return list;
}

ProjectStore::ProjectStore(QString path) : path_(std::move(path)) {
    try {
        projects_ = Load();
    } catch (const Error& error) {
        loadError_ = error.Message();
    }
}

QString ProjectStore::DefaultPath() {
    return QDir(QuillmarPaths::AppDataFolder()).filePath(kFileName.toString());
}

QStringList ProjectStore::Load() const {
    QFileInfo info(path_);
    if (!info.exists() && !info.isSymLink()) return {};
    const auto cannotRead = [&](const QString& why) {
        return IoError(QStringLiteral("Could not read the list of projects in %1: %2").arg(path_, why));
    };
    if (info.isDir()) throw cannotRead(QStringLiteral("it is a folder."));
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) throw cannotRead(file.errorString());
    // One byte more than the cap is enough to tell a file that is too big.
    const QByteArray bytes = file.read(ProjectStoreJson::kMaxBytes + 1);
    if (file.error() != QFileDevice::NoError) throw cannotRead(file.errorString());
    file.close();

    ProjectFileList list;
    try {
        list = ProjectStoreJson::Read(bytes);
    } catch (const JsonError&) {
        desktop::StoreFile::KeepDamaged(path_);
        return {};
    }
    QStringList result;
    for (const QString& entry : list.Projects) {
        const QString trimmed = entry.trimmed();
        if (trimmed.isEmpty()) continue;
        // Compared trimmed: the kept entries are trimmed, so a repeat that
        // differs only in surrounding blanks is a repeat.
        const bool listed = std::any_of(result.cbegin(), result.cend(),
                                        [&](const QString& kept) { return Same(kept, trimmed); });
        if (!listed) result.append(trimmed);
    }
    return result;
}

void ProjectStore::ReadAgainIfUnread() {
    if (!loadError_) return;
    // Throws while the file still cannot be read: nothing is written.
    projects_ = Load();
    loadError_.reset();
}

void ProjectStore::Add(const QString& path) {
    ReadAgainIfUnread();
    const QString full = FullPath(path);
    for (const QString& entry : projects_)
        if (Same(entry, full)) return;
    QStringList projects = projects_;
    projects.append(full);
    Write(projects);
}

void ProjectStore::Remove(const QString& path) {
    ReadAgainIfUnread();
    QStringList projects;
    for (const QString& entry : projects_)
        if (!Same(entry, path)) projects.append(entry);
    Write(projects);
}

void ProjectStore::Write(const QStringList& projects) {
    const QByteArray text = ProjectStoreJson::Write(ProjectFileList{projects});
    desktop::StoreFile::Write(path_, QString::fromUtf8(text));
    projects_ = projects;
}

QString ProjectStore::FullPath(const QString& path) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

bool ProjectStore::Same(const QString& a, const QString& b) {
    return format::EqualsIgnoreCase(FullPath(a), FullPath(b));
}

QString ProjectStore::PathFor(const QString& fileName) const {
    const QString folder = path_.contains(u'/') ? QFileInfo(path_).path() : QuillmarPaths::AppDataFolder();
    return QDir(QDir(folder).filePath(QStringLiteral("projects"))).filePath(fileName);
}

} // namespace quillmar::views
