#pragma once

#include "base/record.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>

namespace quillmar::desktop {

// The colour theme the user chose. A number read from the file that names no
// member is kept as it is and counts as System wherever it is applied.
enum class ThemeChoice : std::int32_t { System = 0, Light = 1, Dark = 2 };

inline constexpr std::array<QStringView, 3> kThemeChoiceNames{u"System", u"Light", u"Dark"};
constexpr std::span<const QStringView> EnumNames(ThemeChoice) { return kThemeChoiceNames; }

// The per-user settings of the desktop program ("desktop.json").
struct DesktopSettings {
    std::optional<QString> TenantId;
    std::optional<QString> RulesFile;
    bool UseAzureCli = false;
    ThemeChoice Theme = ThemeChoice::System;
    bool Diagnostics = false;

    bool operator==(const DesktopSettings&) const = default;
    static constexpr QStringView TypeName = u"DesktopSettings";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"TenantId", &DesktopSettings::TenantId),
            Member(u"RulesFile", &DesktopSettings::RulesFile),
            Member(u"UseAzureCli", &DesktopSettings::UseAzureCli),
            Member(u"Theme", &DesktopSettings::Theme),
            Member(u"Diagnostics", &DesktopSettings::Diagnostics)};
    }
    // "DesktopSettings { TenantId = ..., RulesFile = ..., UseAzureCli = False, Theme = System, Diagnostics = False }"
    QString ToString() const { return TextOf(*this); }
};

// The file format of "desktop.json".
class DesktopJson {
public:
    // Two blanks of indentation, one member per line, all five members in
    // order, no line end after the closing brace.
    static QByteArray Write(const DesktopSettings& settings);
    // The settings of a file's bytes (a byte-order mark names the encoding;
    // invalid UTF-8 becomes U+FFFD). JSON null gives the defaults. Malformed
    // JSON and members of the wrong type raise JsonError.
    static DesktopSettings Read(const QByteArray& bytes);
};

// Small per-user text files written whole, and damaged ones kept aside.
class StoreFile {
public:
    // Replaces the file with `text` (UTF-8, no byte-order mark) through a
    // temporary file beside it, flushed to disk before the rename; the
    // temporary file never stays behind. Errors propagate.
    static void Write(const QString& path, const QString& text);
    // Keeps `bytes`, what a read of the file at `path` took of it (never
    // more than the read's cap), as `path` + ".damaged", replacing an
    // earlier copy. Failures are ignored.
    static void KeepDamaged(const QString& path, const QByteArray& bytes);
};

// Holds the settings in force, loaded once from the file and replaced by
// every save; `changed` follows every successful save, even of equal settings.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    // Loads the file at `path`: missing gives the defaults (no file is made);
    // a file that does not read as settings (one over 1 MiB among them,
    // which is not read whole and whose first 1 MiB is kept) is kept as
    // ".damaged" and gives the defaults. A file that cannot be read, or
    // something other than a file in its place (a folder, a pipe, a device,
    // a loop of links), raises IoError saying so.
    explicit SettingsStore(QString path, QObject* parent = nullptr);
    // The store as the constructor makes it; when the file cannot be read at
    // all, a store on the same path holding the defaults, and `loadError`
    // says why (so the program can start and show it). Never throws.
    static SettingsStore* OpenOrDefaults(QString path, std::optional<QString>& loadError, QObject* parent = nullptr);

    const QString& Path() const { return path_; }
    const DesktopSettings& Current() const { return current_; }
    // Writes, then makes `settings` current, then emits changed. On a write
    // failure nothing changes and the error propagates.
    void Save(const DesktopSettings& settings);

    // The settings file in the per-user folder.
    static QString DefaultPath();

signals:
    void changed();

private:
    struct Unread {};
    SettingsStore(QString path, Unread, QObject* parent);

    QString path_;
    DesktopSettings current_;
};

} // namespace quillmar::desktop
