#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <optional>
#include <utility>

namespace quillmar::test {

// A home folder of the test's own: HOME and the XDG data, config, cache and
// state folders point into a new temporary folder for as long as the object
// lives, so the program's per-user folder is scratch. The variables are put
// back afterwards. The secret store's D-Bus session is left alone.
class ScratchHome {
public:
    ScratchHome() {
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            const char* name = kNames[i];
            if (qEnvironmentVariableIsSet(name)) saved_[i] = qgetenv(name);
        }
        for (const auto& [name, value] : Variables()) qputenv(name, QFile::encodeName(value));
    }
    ~ScratchHome() {
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            if (saved_[i]) {
                qputenv(kNames[i], *saved_[i]);
            } else {
                qunsetenv(kNames[i]);
            }
        }
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    QString Path() const { return dir_.path(); }
    QString FilePath(const QString& name) const { return dir_.filePath(name); }
    // The variables as a child process gets them.
    std::array<std::pair<const char*, QString>, 5> Variables() const {
        return {{{"HOME", Path()},
                 {"XDG_DATA_HOME", FilePath(QStringLiteral(".local/share"))},
                 {"XDG_CONFIG_HOME", FilePath(QStringLiteral(".config"))},
                 {"XDG_CACHE_HOME", FilePath(QStringLiteral(".cache"))},
                 {"XDG_STATE_HOME", FilePath(QStringLiteral(".local/state"))}}};
    }
    void PutInto(QProcessEnvironment& environment) const {
        for (const auto& [name, value] : Variables()) environment.insert(QString::fromLatin1(name), value);
    }
    // Every file and folder under the home, relative to it, sorted.
    QStringList Entries() const {
        QStringList found;
        QDirIterator it(Path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) found << QDir(Path()).relativeFilePath(it.next());
        found.sort();
        return found;
    }

private:
    static constexpr std::array<const char*, 5> kNames{"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                                       "XDG_STATE_HOME"};
    QTemporaryDir dir_;
    std::array<std::optional<QByteArray>, 5> saved_;
};

} // namespace quillmar::test
