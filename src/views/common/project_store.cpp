#include "views/common/project_store.h"

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/format.h"
#include "base/json.h"
#include "core/paths.h"
#include "desktop/desktop_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

namespace quillmar::views {

namespace {

// What Same compares of a path: its full form against `current`, in upper
// case, so two paths are Same exactly when their keys are equal.
QString ProjectStoreSameKey(const QDir& current, const QString& path) {
    return format::InvariantUpper(QDir::cleanPath(current.absoluteFilePath(path)));
}

} // namespace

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
    const auto cannotRead = [&](const QString& why) {
        return IoError(QStringLiteral("Could not read the list of projects in %1: %2").arg(path_, why));
    };
    const FileRead read = AtomicFile::Read(path_, ProjectStoreJson::kMaxBytes);
    switch (read.found) {
    case FileRead::Found::Missing:
        // A link to a list that is not there (on a drive not mounted, say)
        // is not an empty list, to be written over.
        if (QFileInfo(path_).isSymLink()) throw cannotRead(QStringLiteral("the link leads to no file."));
        return {};
    case FileRead::Found::NotAFile:
    case FileRead::Found::Unreadable: throw cannotRead(read.problem);
    case FileRead::Found::File:
    case FileRead::Found::TooLarge: break;
    }

    ProjectFileList list;
    bool damaged = read.found == FileRead::Found::TooLarge;
    if (!damaged) {
        try {
            list = ProjectStoreJson::Read(read.bytes);
        } catch (const JsonError&) {
            damaged = true;
        }
    }
    if (damaged) {
        desktop::StoreFile::KeepDamaged(path_, read.bytes);
        return {};
    }
    // Repeats are found by each entry's full path, made once, in a set:
    // a list of thousands of projects loads at once.
    const QDir current = QDir::current();
    QSet<QString> seen;
    QStringList result;
    for (const QString& entry : list.Projects) {
        const QString trimmed = entry.trimmed();
        if (trimmed.isEmpty()) continue;
        // Compared trimmed: the kept entries are trimmed, so a repeat that
        // differs only in surrounding blanks is a repeat.
        const qsizetype before = seen.size();
        seen.insert(ProjectStoreSameKey(current, trimmed));
        if (seen.size() == before) continue;
        result.append(trimmed);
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
