#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace quillmar {

// What reading a small file found at its path.
struct FileRead {
    enum class Found {
        Missing,    // nothing there (a link leading nowhere included)
        File,       // a regular file, read whole
        TooLarge,   // a regular file over the cap
        NotAFile,   // a folder, a pipe, a device, a loop of links...
        Unreadable, // a file that cannot be read (no right to, an I/O error)
    };
    Found found = Found::Missing;
    // File: its bytes. TooLarge: its first bytes, as many as the cap.
    QByteArray bytes;
    // NotAFile: what is there instead ("it is a folder."); Unreadable: the
    // system's reason ("Permission denied").
    QString problem;
};

// Small per-user files, replaced whole and readable by their owner only.
class AtomicFile {
public:
    // Reads the file at `path`, at most `cap` bytes of it. Only a regular
    // file is read (links followed); it is opened without waiting, so a pipe
    // or a device in its place is told apart, never read, and a read never
    // blocks for good nor goes on without end. Never throws.
    static FileRead Read(const QString& path, qsizetype cap);

    // Writes `bytes` as the whole file at `path`: makes the folder when
    // missing (0700), writes a temporary file beside the target (the path,
    // ".", 32 random lower-case hex digits, ".tmp") created 0600 and locked
    // while it is written, flushes it to disk, renames it over the target
    // and flushes the folder. The temporary file is gone afterwards on every
    // path; temporary files of the same target left by writers killed before
    // their rename (unlocked) are removed once the new file is in place.
    // Where `path` is a symbolic link, the file it leads to is replaced, not
    // the link (a settings file kept in a repository of dotfiles stays
    // linked). Throws IoError.
    static void Write(const QString& path, const QByteArray& bytes);

    // As Write, for a file the user keeps where they chose (a project file):
    // its folder is never made, and a file already there keeps its
    // permissions (a new one gets what the umask gives). Throws IoError.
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
