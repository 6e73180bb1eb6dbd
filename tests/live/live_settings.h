#pragma once

// Where the live tests find their SQL Server: the QUILLMAR_TEST_SQL_*
// environment variables, read once. No server named means every live test
// reports itself skipped.

#include "tds/secret_text.h"
#include "tds/settings.h"

#include <QString>

#include <optional>

namespace quillmar::live {

inline constexpr const char* kServerVariable = "QUILLMAR_TEST_SQL_SERVER";
inline constexpr const char* kUserVariable = "QUILLMAR_TEST_SQL_USER";
inline constexpr const char* kPasswordVariable = "QUILLMAR_TEST_SQL_PASSWORD";
inline constexpr const char* kTrustVariable = "QUILLMAR_TEST_SQL_TRUST";
inline constexpr const char* kDatabaseVariable = "QUILLMAR_TEST_SQL_DATABASE";

struct LiveSettings {
    // As a SqlTarget takes it: "host" or "host,port". Empty: no server named.
    QString server;
    QString user;
    tds::SecretText password;
    bool trustServerCertificate = false;
    QString database = QStringLiteral("master");
    // Why a named server cannot be used (a setting is missing); empty when it can.
    QString problem;

    bool Named() const { return !server.isEmpty(); }
    // One line for the test log: the server, database, user and trust, and
    // whether a password is set, never the password itself.
    QString Describe() const;

    tds::ConnectionSettings Connection() const;
    tds::LoginCredential Credential() const;
    // The password's characters, for the one test that hands them to SqlPasswords.
    QString PasswordText() const;
};

// Read from the environment at the first call.
const LiveSettings& Settings();

// Why the live tests skip when no server is named.
QString NotNamedReason();

} // namespace quillmar::live
