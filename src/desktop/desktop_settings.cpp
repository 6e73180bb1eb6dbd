#include "desktop/desktop_settings.h"

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/json.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <array>

namespace quillmar::desktop {

namespace {

// Settings files are a few hundred bytes; anything this big is not one.
constexpr qsizetype kMaxFileBytes = 1024 * 1024;

std::optional<QString> ReadText(const json::Node& node) {
    if (node.IsNull()) return std::nullopt;
    if (node.kind() != json::Kind::String) node.FailType(u"System.String");
    return node.AsString();
}

bool ReadBool(const json::Node& node) {
    if (node.kind() != json::Kind::Bool) node.FailType(u"System.Boolean");
    return node.AsBool();
}

ThemeChoice ReadTheme(const json::Node& node) {
    if (node.kind() == json::Kind::String) {
        const QString text = node.AsString();
        for (std::size_t i = 0; i < kThemeChoiceNames.size(); ++i)
            if (text.compare(kThemeChoiceNames[i], Qt::CaseInsensitive) == 0) return static_cast<ThemeChoice>(i);
        node.FailType(u"ThemeChoice");
    }
    if (node.kind() == json::Kind::Integer) return static_cast<ThemeChoice>(node.AsInt32());
    node.FailType(u"ThemeChoice");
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
    object.Add(QStringLiteral("tenantId"), settings.TenantId ? json::Value(*settings.TenantId) : json::Value());
    object.Add(QStringLiteral("rulesFile"), settings.RulesFile ? json::Value(*settings.RulesFile) : json::Value());
    object.Add(QStringLiteral("useAzureCli"), settings.UseAzureCli);
    const auto theme = static_cast<std::int32_t>(settings.Theme);
    // A number that names no theme is kept as the number.
    object.Add(QStringLiteral("theme"),
               EnumFromNumber<ThemeChoice>(theme) ? json::Value(NameOf(settings.Theme)) : json::Value(theme));
    object.Add(QStringLiteral("diagnostics"), settings.Diagnostics);
    return json::Write(object, {.indent = 2, .newLine = "\n"});
}

DesktopSettings DesktopJson::Read(const QByteArray& bytes) {
    const QByteArray text = DecodeFile(bytes).toUtf8();
    const json::Value value = json::Parse(text, json::ParseOptions::Strict(kMaxFileBytes));
    DesktopSettings settings;
    if (value.IsNull()) return settings;
    const json::Node root(value);
    if (!value.IsObject()) root.FailType(u"DesktopSettings");
    if (auto node = root.Find(u"tenantId")) settings.TenantId = ReadText(*node);
    if (auto node = root.Find(u"rulesFile")) settings.RulesFile = ReadText(*node);
    if (auto node = root.Find(u"useAzureCli")) settings.UseAzureCli = ReadBool(*node);
    if (auto node = root.Find(u"theme")) settings.Theme = ReadTheme(*node);
    if (auto node = root.Find(u"diagnostics")) settings.Diagnostics = ReadBool(*node);
    return settings;
}

void StoreFile::Write(const QString& path, const QString& text) {
    AtomicFile::Write(path, text.toUtf8());
}

void StoreFile::KeepDamaged(const QString& path) {
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return;
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) return;
        AtomicFile::Write(path + QStringLiteral(".damaged"), bytes);
    } catch (const Error&) {
    }
}

SettingsStore::SettingsStore(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {
    QFile file(path_);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Could not read %1: %2").arg(path_, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw IoError(QStringLiteral("Could not read %1: %2").arg(path_, file.errorString()));
    try {
        current_ = DesktopJson::Read(bytes);
    } catch (const JsonError&) {
        StoreFile::KeepDamaged(path_);
        current_ = DesktopSettings{};
    }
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
