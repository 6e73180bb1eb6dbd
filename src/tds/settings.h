#pragma once

#include "tds/secret_text.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>

namespace quillmar::tds {

// Where the server is, parsed from the data source as users write it:
// "host", "host,port", "tcp:host,port" or "host\instance".
struct DataSource {
    QString host;
    uint16_t port = 1433;
    QString instance; // empty: the default instance
    bool portGiven = false; // a port was written: no SQL Server Browser lookup

    // Refuses (ArgumentError naming "DataSource") an empty host, a port that
    // is not 1 ... 65535 and a protocol other than tcp.
    static DataSource Parse(const QString& text);
    bool operator==(const DataSource&) const = default;
};

// How to reach and open one database. Encryption is always required: there
// is no setting that turns it off.
struct ConnectionSettings {
    // Not an aggregate, for the same reason as Command.
    ConnectionSettings() {}

    QString dataSource;
    QString initialCatalog;
    bool trustServerCertificate = false;
    bool integratedSecurity = false;
    QString applicationName;
    std::chrono::seconds connectTimeout{15};
    uint32_t packetSize = 8000;
    // The UDP port of the SQL Server Browser that names the TCP port of a
    // named instance ("host\instance" without a port).
    uint16_t browserPort = 1434;
    // What one command may hold of the server's answer at once (buffered
    // bytes and the current row, see TokenStreamLimits). A command past it
    // fails with ClientError::MemoryBudgetExceeded and closes the connection.
    // The default holds the largest showplan a server sends many times over.
    size_t commandMemoryBudget = kDefaultCommandMemoryBudget;
    static constexpr size_t kDefaultCommandMemoryBudget = size_t(256) << 20;

    bool operator==(const ConnectionSettings&) const = default;
};

// A SQL login: the user name and the password, apart from the settings.
struct LoginCredential {
    // Not an aggregate, for the same reason as Command.
    LoginCredential(QString userName = {}, SecretText password = {})
        : userName(std::move(userName)), password(std::move(password)) {}

    QString userName;
    SecretText password;

    // "LoginCredential { UserName = monitor, Password = *** }"
    QString ToString() const;
    bool operator==(const LoginCredential&) const = default;
};

// An access token for Entra sign-in and when it expires.
struct AccessToken {
    AccessToken(SecretText token = {}, QDateTime expiresOn = {}) : token(std::move(token)), expiresOn(std::move(expiresOn)) {}

    SecretText token;
    QDateTime expiresOn;
};

// Asked for a token with the resource and the authority that the server names.
using AccessTokenCallback = std::function<QCoro::Task<AccessToken>(QString resource, QString authority, std::stop_token)>;

} // namespace quillmar::tds
