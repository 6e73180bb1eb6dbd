#include "assistant/assistant_settings.h"

#include "base/atomic_file.h"
#include "base/format.h"
#include "core/http_client.h"
#include "base/file_members.h"
#include "base/json.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <mutex>
#include <type_traits>
#include <vector>

namespace quillmar::assistant {

namespace {

// The file is a few lines; anything far larger is not ours.
constexpr qsizetype kMaxFileBytes = 1024 * 1024;

struct DefaultAddresses {
    std::mutex lock;
    std::array<std::optional<QString>, 2> overrides;
};

DefaultAddresses& Defaults() {
    static DefaultAddresses defaults;
    return defaults;
}

std::size_t IndexOf(AssistantProvider provider) { return provider == AssistantProvider::OpenAI ? 1 : 0; }

QString WithoutTrailingSlashes(QString text) {
    while (text.endsWith(u'/')) text.chop(1);
    return text;
}

// The member as a string: absent and null give none, another kind of value
// is a JSON error.
std::optional<QString> StringMember(const json::Node& root, QStringView name) {
    const auto member = root.FindValue(name);
    if (!member) return std::nullopt;
    return member->AsString();
}

// The model a file without one gets: Anthropic's default, none for OpenAI.
QString DefaultModel(AssistantProvider provider) {
    return provider == AssistantProvider::Anthropic ? AssistantSettings::DefaultAnthropicModel() : QStringLiteral("");
}

} // namespace

QString AssistantSettings::NameOf(AssistantProvider provider) {
    return provider == AssistantProvider::OpenAI ? QStringLiteral("OpenAI") : QStringLiteral("Anthropic");
}

std::optional<AssistantProvider> AssistantSettings::Parse(const std::optional<QString>& text) {
    const QString word = format::InvariantLower(text.value_or(QString()).trimmed());
    if (word == QLatin1String("anthropic") || word == QLatin1String("claude")) return AssistantProvider::Anthropic;
    if (word == QLatin1String("openai")) return AssistantProvider::OpenAI;
    return std::nullopt;
}

QString AssistantSettings::DefaultAddress(AssistantProvider provider) {
    {
        std::lock_guard guard(Defaults().lock);
        if (const auto& set = Defaults().overrides[IndexOf(provider)]) return *set;
    }
    return provider == AssistantProvider::OpenAI ? QStringLiteral(QUILLMAR_OPENAI_ADDRESS)
                                                 : QStringLiteral(QUILLMAR_ANTHROPIC_ADDRESS);
}

void AssistantSettings::UseDefaultAddress(AssistantProvider provider, const std::optional<QUrl>& address) {
    if (address && (!IsHttpsOrLoopback(*address) || !address->path().isEmpty()))
        throw ArgumentError(QStringLiteral("A provider's address must be https (or http to this machine) without a path."),
                            QStringLiteral("address"));
    std::lock_guard guard(Defaults().lock);
    Defaults().overrides[IndexOf(provider)] =
        address ? std::optional<QString>(address->toString(QUrl::FullyEncoded)) : std::nullopt;
}

QString AssistantSettings::EndpointOrDefault() const {
    if (IsBlank(Endpoint)) return DefaultAddress(Provider);
    return WithoutTrailingSlashes(Endpoint->trimmed());
}

AssistantSettings AssistantSettings::Checked() const {
    if (IsBlank(Model)) {
        throw AssistantException(QStringLiteral("Give the ") + ProviderName() + QStringLiteral(" model to use") +
                                 (Provider == AssistantProvider::OpenAI ? QString()
                                                                        : QStringLiteral(", such as ") + DefaultAnthropicModel()) +
                                 u'.');
    }
    AssistantSettings result{Provider, std::nullopt, Model.trimmed()};
    if (!IsBlank(Endpoint)) {
        const QString trimmed = Endpoint->trimmed();
        const QUrl address(trimmed, QUrl::StrictMode);
        if (!address.isValid() || address.isRelative())
            throw AssistantException(QStringLiteral("The endpoint is not an address: ") + trimmed);
        if (!format::StartsWithIgnoreCase(EndpointOrDefault(), u"https://")) {
            throw AssistantException(QStringLiteral(
                "The endpoint must start with https://, so the key and your schema never travel in the clear."));
        }
        result.Endpoint = WithoutTrailingSlashes(trimmed);
    }
    return result;
}

AssistantSettingsStore::AssistantSettingsStore(QString path) : path_(std::move(path)) {
    if (path_.isNull()) throw ArgumentMissingError(QStringLiteral("path"));
}

std::optional<AssistantSettings> AssistantSettingsStore::Load() const {
    const FileRead read = AtomicFile::Read(path_, kMaxFileBytes);
    switch (read.found) {
    case FileRead::Found::Missing: return std::nullopt;
    case FileRead::Found::NotAFile:
    case FileRead::Found::Unreadable:
        throw IoError(QStringLiteral("Could not read ") + path_ + QStringLiteral(": ") + read.problem);
    case FileRead::Found::TooLarge: return std::nullopt;
    case FileRead::Found::File: break;
    }
    const QByteArray& bytes = read.bytes;
    // The file's members by the member table's names, each a text or absent.
    std::vector<std::optional<QString>> texts;
    try {
        const json::Value root = json::Parse(bytes, json::ParseOptions::Strict(kMaxFileBytes));
        if (root.IsNull()) return std::nullopt;
        const json::Node node(root);
        if (!root.IsObject()) node.FailType(u"AssistantSettingsFile");
        ForEachField<AssistantSettings>([&](const auto& field) { texts.push_back(StringMember(node, CamelName(field.name))); });
    } catch (const JsonError&) {
        return std::nullopt;
    }
    // The members' rules, in table order: a provider it knows, else no
    // settings at all; a blank endpoint is none; no model is the provider's
    // default one.
    AssistantSettings settings;
    bool known = true;
    std::size_t at = 0;
    ForEachField<AssistantSettings>([&](const auto& field) {
        const std::optional<QString>& text = texts[at++];
        auto& member = settings.*field.member;
        using T = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<T, AssistantProvider>) {
            const auto parsed = AssistantSettings::Parse(text);
            if (!text || !parsed) known = false;
            member = parsed.value_or(AssistantProvider::Anthropic);
        } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
            if (!IsBlank(text)) member = text;
        } else {
            static_assert(std::is_same_v<T, QString>, "a member the settings file does not hold");
            member = text ? *text : DefaultModel(settings.Provider);
        }
    });
    if (!known) return std::nullopt;
    return settings;
}

QByteArray AssistantSettingsStore::Document(const AssistantSettings& checked) {
    json::Value root = json::Value::MakeObject();
    ForEachField<AssistantSettings>([&](const auto& field) {
        const auto& member = checked.*field.member;
        using T = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<T, AssistantProvider>) {
            root.Add(CamelName(field.name), format::InvariantLower(AssistantSettings::NameOf(member)));
        } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
            if (member) root.Add(CamelName(field.name), *member);
        } else {
            root.Add(CamelName(field.name), member);
        }
    });
    return json::Write(root, {2, "\r\n", "\r\n"});
}

AssistantSettings AssistantSettingsStore::Save(const AssistantSettings& settings) const {
    const AssistantSettings checked = settings.Checked();
    // Replaced whole through a temporary file, so a crash while writing
    // leaves the earlier settings rather than half a file.
    AtomicFile::Write(path_, Document(checked));
    return checked;
}

AssistantSecrets::AssistantSecrets(std::shared_ptr<ISecretStore> store) : store_(std::move(store)) {
    if (!store_) throw ArgumentMissingError(QStringLiteral("store"));
}

QString AssistantSecrets::Key(AssistantProvider provider) {
    return QStringLiteral("assistant-key:") + format::InvariantLower(AssistantSettings::NameOf(provider));
}

bool AssistantSecrets::Has(AssistantProvider provider) const {
    const auto key = store_->Get(Key(provider));
    return key && !key->isEmpty();
}

std::optional<QString> AssistantSecrets::Get(AssistantProvider provider) const { return store_->Get(Key(provider)); }

void AssistantSecrets::Set(AssistantProvider provider, const QString& key) const {
    if (IsBlank(key)) throw AssistantException(QStringLiteral("The key is empty."));
    try {
        store_->Set(Key(provider), key.trimmed());
    } catch (const SecureStoreUnavailableException&) {
        throw AssistantException(
            QStringLiteral("The key could not be kept: the system's secure store cannot be reached. On Linux, install "
                           "and unlock a keyring such as gnome-keyring."),
            std::current_exception());
    }
}

void AssistantSecrets::Remove(AssistantProvider provider) const { store_->Remove(Key(provider)); }

} // namespace quillmar::assistant
