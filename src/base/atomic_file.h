#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace quillmar {

// Small per-user files, replaced whole and readable by their owner only.
class AtomicFile {
public:
    // Writes `bytes` as the whole file at `path`: makes the folder when
    // missing (0700), writes a temporary file beside the target (the path,
    // ".", 32 random lower-case hex digits, ".tmp") created 0600 and locked
    // while it is written, flushes it to disk, renames it over the target
    // and flushes the folder. The temporary file is gone afterwards on every
    // path; temporary files of the same target left by writers killed before
    // their rename (unlocked) are removed once the new file is in place.
    // Throws IoError.
    static void Write(const QString& path, const QByteArray& bytes);

    // Replaces the file at `path` with a copy of the file at `source`, made
    // the way Write makes a file but read and written a block at a time, so
    // no size of source is held in memory; the holes of a sparse source stay
    // holes and are not read. Throws IoError (the source unreadable too).
    static void Copy(const QString& source, const QString& path);

    // As Write, for a file the user keeps where they chose (a project file):
    // its folder is never made, a file already there keeps its permissions
    // (a new one gets what the umask gives), and where `path` is a symbolic
    // link, the file it leads to is replaced, not the link. Throws IoError.
    static void Replace(const QString& path, const QByteArray& bytes);

    // The temporary name used for `path` (a new random one at each call).
    static QString TemporaryPathFor(const QString& path);

    // Makes `folder` and any missing parents, each new one readable by its
    // owner only (0700). An existing folder is left as it is. Throws IoError
    // when the folder cannot be made.
    static void MakePrivateFolder(const QString& folder);

private:
    // Write's steps around `fill`, which writes the content to the open
    // temporary file and gives 0 or the errno of its failure.
    // The temporary file gets `mode`, or with kModeOfNewFile what the umask
    // gives a new file; the folder is made first when `makeFolder`.
    static constexpr int kModeOfNewFile = -1;
    static void WriteThrough(const QString& path, const std::function<int(int fd)>& fill, bool makeFolder = true,
                             int mode = 0600);
};

} // namespace quillmar
