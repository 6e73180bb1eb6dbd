#pragma once

#include "base/record.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>

namespace quillmar::views {

// The content of the project list file: the project file paths in list order.
struct ProjectFileList {
    QStringList Projects;

    bool operator==(const ProjectFileList&) const = default;
    static constexpr QStringView TypeName = u"ProjectFileList";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Projects", &ProjectFileList::Projects,
                                 +[](const QStringList& projects) { return projects.join(QStringLiteral(", ")); })};
    }
    QString ToString() const { return TextOf(*this); }
};

// The file format of the list: one object with the one member "projects",
// written with two spaces per level and one element per line.
class ProjectStoreJson {
public:
    // Files larger than this are not project lists and are not read.
    static constexpr qsizetype kMaxBytes = 4 * 1024 * 1024;

    static QByteArray Write(const ProjectFileList& list);
    // Strict JSON; member names matched exactly, others ignored. JSON null,
    // a missing or null "projects" give an empty list; null elements are
    // kept as null strings. Text that is not JSON of this shape raises
    // JsonError.
    static ProjectFileList Read(const QByteArray& bytes);
};

// The user's list of project files ("monitor-desktop.json" in the per-user
// folder), read once at start and written whole whenever it changes. The
// list holds paths only; the projects stay in their own files.
class ProjectStore {
public:
    static constexpr QStringView kFileName = u"monitor-desktop.json";

    // Reads the list at once. A file that is not a list is kept as
    // ".damaged" and gives an empty list; a file that cannot be read at all
    // gives an empty list and LoadError says why. Never throws.
    explicit ProjectStore(QString path);

    // The list file in the per-user folder.
    static QString DefaultPath();

    const QString& Path() const { return path_; }
    const QStringList& Projects() const { return projects_; }
    // Why the list file could not be read at start (other than its content),
    // to be shown by the window; none when it was read or did not exist.
    const std::optional<QString>& LoadError() const { return loadError_; }

    // Reads the file: missing gives an empty list; blank entries and repeats
    // of an earlier entry are dropped, the others trimmed. A file that does
    // not read as a list is kept as ".damaged" (at most its first kMaxBytes)
    // and gives an empty list. Raises IoError when the file exists but cannot
    // be read, or something other than a file stands in its place (a folder,
    // a pipe, a device, a loop of links, a link leading to no file). Does not
    // change Projects. Linear in the number of entries.
    QStringList Load() const;

    // Appends the full form of `path` and writes, unless the list already
    // names that file.
    void Add(const QString& path);
    // Writes the list without every entry that names the same file as `path`,
    // even when nothing was removed.
    void Remove(const QString& path);
    // Add and Remove never write over a list file that could not be read at
    // start: they read it again first, and raise IoError, writing nothing,
    // while it still cannot be read; once it can, its entries stay in the
    // list they write.
    // Writes `projects` through a temporary file and a rename; only then are
    // they the current list. A failure propagates and changes nothing.
    void Write(const QStringList& projects);

    // The two paths, made full against the current folder, are equal
    // ignoring letter case.
    static bool Same(const QString& a, const QString& b);
    // The full, cleaned form of a path.
    static QString FullPath(const QString& path);

    // The folder of the list file (the per-user folder when the list file
    // has no folder part), "projects", and `fileName`. Makes nothing.
    QString PathFor(const QString& fileName) const;

private:
    void ReadAgainIfUnread();

    QString path_;
    QStringList projects_;
    std::optional<QString> loadError_;
};

} // namespace quillmar::views
