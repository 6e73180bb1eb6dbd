// GLib's headers use "signals" as a member name, which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "core/secrets.h"

#include "base/json.h"

#include <new>

namespace quillmar {

SecureStoreUnavailableException::SecureStoreUnavailableException(std::exception_ptr inner)
    : Error(Text(), std::move(inner)) {}

QString SecureStoreUnavailableException::Text() {
    return QStringLiteral(
        "Quillmar keeps your sign-in in the system's secure store, and it cannot be reached. On Linux, install and "
        "unlock a keyring such as gnome-keyring (libsecret), or use your az login instead: add --cli.");
}

// ---- The keyring ----------------------------------------------------------

namespace {

const SecretSchema* Schema() {
    // Items are found by their attributes alone, so a store made under an
    // earlier schema name is still found.
    static const SecretSchema schema = {
        QUILLMAR_MAKER_REVERSE_DOMAIN ".secrets",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"Product", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"Kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

[[noreturn]] void ThrowKeyringError(const char* what, GError* error) {
    const QString detail = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown failure");
    if (error) g_error_free(error);
    throw IoError(QStringLiteral("The Secret Service %1: %2").arg(QString::fromLatin1(what), detail));
}

// The two attributes of our item, kept alive for one libsecret call.
class Attributes {
public:
    explicit Attributes(const QString& kind) : kind_(kind.toUtf8()) {
        table_ = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(table_, const_cast<char*>("Product"), const_cast<char*>("Quillmar"));
        g_hash_table_insert(table_, const_cast<char*>("Kind"), kind_.data());
    }
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* get() const { return table_; }

private:
    QByteArray kind_;
    GHashTable* table_;
};

} // namespace

KeyringStorage::KeyringStorage(QString kind) : kind_(std::move(kind)) {
    // Reaching the service up front makes a missing bus or daemon fail here,
    // at once, rather than at each read.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) ThrowKeyringError("cannot be reached", error);
    g_object_unref(service);
}

QString KeyringStorage::SchemaName() { return QString::fromLatin1(Schema()->name); }

QString KeyringStorage::Label() { return QStringLiteral("Quillmar saved secrets"); }

QString KeyringStorage::Identity() const { return QStringLiteral("keyring|Quillmar|") + kind_; }

QByteArray KeyringStorage::Read() {
    Attributes attributes(kind_);
    GError* error = nullptr;
    gchar* secret = secret_password_lookupv_sync(Schema(), attributes.get(), nullptr, &error);
    if (error) ThrowKeyringError("could not be read", error);
    if (!secret) return {};
    QByteArray bytes(secret);
    secret_password_free(secret);
    return bytes;
}

void KeyringStorage::Write(const QByteArray& bytes) {
    Attributes attributes(kind_);
    const QByteArray label = Label().toUtf8();
    GError* error = nullptr;
    if (!secret_password_storev_sync(Schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                     bytes.constData(), nullptr, &error)) {
        ThrowKeyringError("could not be written", error);
    }
}

void KeyringStorage::Clear() {
    Attributes attributes(kind_);
    GError* error = nullptr;
    secret_password_clearv_sync(Schema(), attributes.get(), nullptr, &error);  // false when nothing was stored
    if (error) ThrowKeyringError("could not be cleared", error);
}

// ---- The document ---------------------------------------------------------

namespace {
// Far beyond any real set of secrets; a larger item is not read whole.
constexpr qsizetype kMaxDocumentBytes = 16 * 1024 * 1024;
} // namespace

std::map<QString, QString> OsSecretStore::ParseDocument(const QByteArray& bytes) {
    std::map<QString, QString> secrets;
    if (bytes.isEmpty()) return secrets;  // nothing stored
    const json::Value document = json::Parse(bytes, json::ParseOptions::Strict(kMaxDocumentBytes));
    if (document.IsNull()) return secrets;
    const json::Node root(document);
    if (!document.IsObject()) throw json::MakeError(QStringLiteral("The saved secrets are not a JSON object."), root.Line(), root.Path());
    for (const auto& [key, value] : root.Members()) secrets[key] = value.AsString();  // last of a name wins
    return secrets;
}

QByteArray OsSecretStore::WriteDocument(const std::map<QString, QString>& secrets) {
    json::Value document = json::Value::MakeObject();
    for (const auto& [key, value] : secrets) document.Add(key, value);
    return json::Write(document);
}

// ---- The store ------------------------------------------------------------

namespace {

// One lock per storage for the whole process: stores over the same storage
// take turns with their read-modify-write.
std::shared_ptr<std::mutex> LockFor(const QString& identity) {
    static std::mutex registryLock;
    static std::map<QString, std::shared_ptr<std::mutex>> locks;
    std::lock_guard guard(registryLock);
    auto& lock = locks[identity];
    if (!lock) lock = std::make_shared<std::mutex>();
    return lock;
}

} // namespace

OsSecretStore::OsSecretStore(std::optional<QString> folder)
    : OsSecretStore(StorageMaker([] { return std::make_unique<KeyringStorage>(); })) {
    (void)folder;  // the keyring is per user, not per folder
}

OsSecretStore::OsSecretStore(StorageMaker makeStorage) : make_(std::move(makeStorage)) {}

SecretStorage& OsSecretStore::Storage() {
    std::lock_guard guard(makeLock_);
    if (storage_) return *storage_;
    if (makeFailure_) std::rethrow_exception(makeFailure_);
    try {
        auto storage = make_();
        if (!storage) throw InvalidOperationError(QStringLiteral("No secret storage was made."));
        storageLock_ = LockFor(storage->Identity());
        storage_ = std::move(storage);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        makeFailure_ = std::current_exception();
        throw;
    }
    return *storage_;
}

std::mutex& OsSecretStore::StorageLock() {
    Storage();
    return *storageLock_;
}

std::map<QString, QString> OsSecretStore::ReadAllLocked() { return ParseDocument(storage_->Read()); }

void OsSecretStore::WriteAllLocked(const std::map<QString, QString>& secrets) {
    if (secrets.empty()) storage_->Clear();
    else storage_->Write(WriteDocument(secrets));
}

std::map<QString, QString> OsSecretStore::ReadAll() {
    std::lock_guard guard(StorageLock());
    return ReadAllLocked();
}

void OsSecretStore::WriteAll(const std::map<QString, QString>& secrets) {
    std::lock_guard guard(StorageLock());
    WriteAllLocked(secrets);
}

std::optional<QString> OsSecretStore::Get(const QString& key) {
    if (key.isNull()) return std::nullopt;
    try {
        std::lock_guard guard(StorageLock());
        const auto secrets = ReadAllLocked();
        const auto found = secrets.find(key);
        if (found == secrets.end()) return std::nullopt;
        return found->second;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return std::nullopt;
    }
}

void OsSecretStore::Set(const QString& key, const QString& value) {
    try {
        if (key.isNull()) throw ArgumentMissingError(QStringLiteral("key"));
        if (value.isNull()) throw ArgumentMissingError(QStringLiteral("value"));
        std::lock_guard guard(StorageLock());
        auto secrets = ReadAllLocked();  // a document we cannot read is never overwritten
        secrets[key] = value;
        WriteAllLocked(secrets);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const SecureStoreUnavailableException&) {
        throw;
    } catch (...) {
        throw SecureStoreUnavailableException(std::current_exception());
    }
}

bool OsSecretStore::Remove(const QString& key) {
    if (key.isNull()) return false;
    try {
        std::lock_guard guard(StorageLock());
        auto secrets = ReadAllLocked();
        if (secrets.erase(key) == 0) return false;
        WriteAllLocked(secrets);
        return true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return false;
    }
}

} // namespace quillmar
