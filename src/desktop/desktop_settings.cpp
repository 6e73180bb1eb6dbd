#include "desktop/desktop_settings.h"

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/file_members.h"
#include "base/json.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <array>
#include <type_traits>

namespace quillmar::desktop {

namespace {

// Settings files are a few hundred bytes; anything this big is not one.
constexpr qsizetype kMaxFileBytes = 1024 * 1024;

// Each member as the file holds it, by the member's type: a text or null, a
// truth value, a theme by name (any case) or number.
template <typename T>
T ReadMember(const json::Node& node) {
    if constexpr (std::is_same_v<T, std::optional<QString>>) {
        if (node.IsNull()) return std::nullopt;
        if (node.kind() != json::Kind::String) node.FailType(u"System.String");
        return node.AsString();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (node.kind() != json::Kind::Bool) node.FailType(u"System.Boolean");
        return node.AsBool();
    } else {
        static_assert(std::is_same_v<T, ThemeChoice>, "a member the settings file does not hold");
        if (node.kind() == json::Kind::String) {
            const QString text = node.AsString();
            for (std::size_t i = 0; i < kThemeChoiceNames.size(); ++i)
                if (text.compare(kThemeChoiceNames[i], Qt::CaseInsensitive) == 0) return static_cast<ThemeChoice>(i);
            node.FailType(u"ThemeChoice");
        }
        if (node.kind() == json::Kind::Integer) return static_cast<ThemeChoice>(node.AsInt32());
        node.FailType(u"ThemeChoice");
    }
}

template <typename T>
json::Value WriteMember(const T& value) {
    if constexpr (std::is_same_v<T, std::optional<QString>>) {
        return value ? json::Value(*value) : json::Value();
    } else if constexpr (std::is_same_v<T, bool>) {
        return json::Value(value);
    } else {
        static_assert(std::is_same_v<T, ThemeChoice>, "a member the settings file does not hold");
        // A number that names no theme is kept as the number.
        const auto number = static_cast<std::int32_t>(value);
        return EnumFromNumber<ThemeChoice>(number) ? json::Value(NameOf(value)) : json::Value(number);
    }
}

QString DecodeFile(const QByteArray& bytes) {
    auto encoding = QStringConverter::encodingForData(bytes);
    // The default flags replace invalid sequences with U+FFFD and skip the mark.
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return decoder.decode(bytes);
}

} // namespace

QByteArray DesktopJson::Write(const DesktopSettings& settings) {
    auto object = json::Value::MakeObject();
    ForEachField<DesktopSettings>(
        [&](const auto& field) { object.Add(CamelName(field.name), WriteMember(settings.*field.member)); });
    return json::Write(object, {.indent = 2, .newLine = "\n"});
}

DesktopSettings DesktopJson::Read(const QByteArray& bytes) {
    const QByteArray text = DecodeFile(bytes).toUtf8();
    const json::Value value = json::Parse(text, json::ParseOptions::Strict(kMaxFileBytes));
    DesktopSettings settings;
    if (value.IsNull()) return settings;
    const json::Node root(value);
    if (!value.IsObject()) root.FailType(u"DesktopSettings");
    ForEachField<DesktopSettings>([&](const auto& field) {
        using T = typename std::decay_t<decltype(field)>::Type;
        if (auto node = root.Find(CamelName(field.name))) settings.*field.member = ReadMember<T>(*node);
    });
    return settings;
}

void StoreFile::Write(const QString& path, const QString& text) {
    AtomicFile::Write(path, text.toUtf8());
}

void StoreFile::KeepDamaged(const QString& path, const QByteArray& bytes) {
    try {
        AtomicFile::Write(path + QStringLiteral(".damaged"), bytes);
    } catch (const Error&) {
    }
}

SettingsStore::SettingsStore(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {
    const FileRead read = AtomicFile::Read(path_, kMaxFileBytes);
    switch (read.found) {
    case FileRead::Found::Missing: return;
    case FileRead::Found::NotAFile:
    case FileRead::Found::Unreadable:
        throw IoError(QStringLiteral("Could not read the settings in %1: %2").arg(path_, read.problem));
    case FileRead::Found::File:
        try {
            current_ = DesktopJson::Read(read.bytes);
            return;
        } catch (const JsonError&) {
        }
        break;
    case FileRead::Found::TooLarge: break;
    }
    // Too large to be settings, or not read as settings: damaged.
    StoreFile::KeepDamaged(path_, read.bytes);
    current_ = DesktopSettings{};
}

SettingsStore::SettingsStore(QString path, Unread, QObject* parent) : QObject(parent), path_(std::move(path)) {}

SettingsStore* SettingsStore::OpenOrDefaults(QString path, std::optional<QString>& loadError, QObject* parent) {
    loadError.reset();
    try {
        return new SettingsStore(path, parent);
    } catch (const Error& error) {
        loadError = error.Message();
    }
    return new SettingsStore(std::move(path), Unread{}, parent);
}

void SettingsStore::Save(const DesktopSettings& settings) {
    AtomicFile::Write(path_, DesktopJson::Write(settings));
    current_ = settings;
    emit changed();
}

QString SettingsStore::DefaultPath() {
    return QDir(QuillmarPaths::AppDataFolder()).filePath(QStringLiteral("desktop.json"));
}

} // namespace quillmar::desktop

#include "moc_desktop_settings.cpp"
