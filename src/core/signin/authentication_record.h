#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillmar {

// The saved sign-in: who signed in, where and with which application. It
// holds no token or secret (those live in the token cache). Its JSON form is
// one object with the string members "username", "authority",
// "homeAccountId", "tenantId", "clientId" and "version", in that order.
struct AuthenticationRecord {
    static constexpr const char* kVersion = "1.0";

    QString username;
    QString authority;
    QString homeAccountId;
    QString tenantId;
    QString clientId;
    QString version = QString::fromLatin1(kVersion);

    bool operator==(const AuthenticationRecord&) const = default;

    QByteArray ToJson() const;
    // Raises json::SyntaxError for text that is not JSON, JsonError for JSON
    // of another shape, InvalidOperationError for a record of another version.
    static AuthenticationRecord FromJson(QByteArrayView text);

    // The record in the file: none when the file does not exist or does not
    // hold JSON; other failures (the file cannot be read or is not a file,
    // another shape or version) are raised.
    static std::optional<AuthenticationRecord> Load(const QString& path);
    // Replaces the file atomically; the file is readable by its owner only.
    void Save(const QString& path) const;
};

} // namespace quillmar
