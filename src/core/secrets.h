#pragma once

#include "base/errors.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace quillmar {

// The one failure the secret store lets its callers see; the cause is inside.
class SecureStoreUnavailableException : public Error {
public:
    explicit SecureStoreUnavailableException(std::exception_ptr inner = nullptr);
    QString TypeName() const override { return QStringLiteral("SecureStoreUnavailableException"); }

    static QString Text();
};

// The user's named secrets. Keys are compared ordinally (case-sensitive).
class ISecretStore {
public:
    virtual ~ISecretStore() = default;
    // The secret, or none when it is not stored or the store cannot be read.
    virtual std::optional<QString> Get(const QString& key) = 0;
    // Stores or replaces; any failure is a SecureStoreUnavailableException.
    virtual void Set(const QString& key, const QString& value) = 0;
    // True when the key was stored and the rest was written back; false when
    // it was not stored or anything failed.
    virtual bool Remove(const QString& key) = 0;
};

// Protected storage for one byte string: what a secret store keeps its
// document in. Each call may throw.
class SecretStorage {
public:
    virtual ~SecretStorage() = default;
    // Names the storage: stores over storages of one identity share a lock.
    virtual QString Identity() const = 0;
    // The stored bytes; empty when nothing is stored.
    virtual QByteArray Read() = 0;
    virtual void Write(const QByteArray& bytes) = 0;
    virtual void Clear() = 0;
};

// The Secret Service keyring (gnome-keyring, KWallet) through libsecret: one
// item in the default collection, labelled "Quillmar saved secrets", with the
// attributes Product = "Quillmar" and Kind = `kind`. There is no plain-text
// fallback: without a reachable Secret Service every call throws.
class KeyringStorage : public SecretStorage {
public:
    static constexpr const char* kDefaultKind = "Saved secrets";

    // Connects to the Secret Service; throws IoError when it cannot be
    // reached. `kind` other than the default is for tests, which must not
    // touch the user's own item.
    explicit KeyringStorage(QString kind = QString::fromLatin1(kDefaultKind));

    QString Identity() const override;
    QByteArray Read() override;
    void Write(const QByteArray& bytes) override;
    void Clear() override;

    static QString SchemaName();
    static QString Label();

private:
    QString kind_;
};

// The per-user secret store: every secret of the user in one small JSON
// object in the operating system's protected storage (the keyring here).
// Each operation is one read-modify-write under a process-wide lock of its
// storage, so stores over the same storage never lose each other's writes;
// nothing is cached between operations. Calls block on the storage's I/O.
class OsSecretStore : public ISecretStore {
public:
    using StorageMaker = std::function<std::unique_ptr<SecretStorage>()>;

    // `folder` (none: QuillmarPaths::AppDataFolder) is where a file-based
    // storage would live; the keyring needs none. Touches no storage.
    explicit OsSecretStore(std::optional<QString> folder = std::nullopt);
    // A store over the storage that `makeStorage` gives at the first
    // operation; a failure of it is remembered for the object's life.
    explicit OsSecretStore(StorageMaker makeStorage);

    std::optional<QString> Get(const QString& key) override;
    void Set(const QString& key, const QString& value) override;
    bool Remove(const QString& key) override;

    // The whole set; empty when nothing (or a JSON null) is stored. Throws.
    std::map<QString, QString> ReadAll();
    // Replaces the whole set; an empty set clears the storage. Throws.
    void WriteAll(const std::map<QString, QString>& secrets);

    // The stored document's form: compact UTF-8 JSON, one object of strings.
    static std::map<QString, QString> ParseDocument(const QByteArray& bytes);
    static QByteArray WriteDocument(const std::map<QString, QString>& secrets);

private:
    SecretStorage& Storage();
    std::mutex& StorageLock();
    std::map<QString, QString> ReadAllLocked();
    void WriteAllLocked(const std::map<QString, QString>& secrets);

    StorageMaker make_;
    std::mutex makeLock_;
    std::unique_ptr<SecretStorage> storage_;
    std::shared_ptr<std::mutex> storageLock_;
    std::exception_ptr makeFailure_;
};

} // namespace quillmar
