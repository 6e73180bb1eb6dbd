#pragma once

#include <QString>

namespace quillmar {

// The per-user folder under which the program keeps all of its own files.
class QuillmarPaths {
public:
    // The user's data folder (XDG data home, ~/.local/share by default)
    // joined with "Quillmar". Worked out again at every call; not created here.
    // Never relative: when the system reports no data folder, the home
    // folder's standard data location is used.
    static QString AppDataFolder();

    // Makes `folder` and any missing parents, each new one readable by its
    // owner only (0700). Existing folders on the way that lie in the
    // program's own data folder (AppDataFolder, itself included) lose any
    // rights of group and others; other existing folders are left as they
    // are. Throws IoError when the folder cannot be made.
    static void MakePrivateFolder(const QString& folder);

    // MakePrivateFolder, and `folder` itself loses any rights of group and
    // others wherever it is: for a folder that holds only the program's own
    // files, such as its logs.
    static void MakeOwnFolder(const QString& folder);
};

// The program's two outward links. The addresses are settings of the build.
class QuillmarLinks {
public:
    // The help pages' base address (https, path ending in "/help/") followed
    // by the trimmed topic, unescaped. A null topic is refused.
    static QString Help(const QString& topic);

    // "mailto:" and the support address; with a non-blank subject,
    // "?subject=" and the trimmed subject percent-encoded as a URI component.
    static QString SupportMail(const QString& subject = QString());

    static QString HelpBase();
    static QString SupportAddress();
};

} // namespace quillmar
