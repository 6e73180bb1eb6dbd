#pragma once

#include "tds/secret_text.h"

#include <QByteArray>
#include <QString>

namespace quillmar::tds {

// Entra sign-in. PRELOGIN says the client can sign in with a token, LOGIN7
// carries the FEDAUTH feature (the workflow in which the server names the
// authority and the resource in FEDAUTHINFO), the access-token callback is
// asked for a token, and the token travels in a message of its own.

// The FEDAUTH feature data: the token library that lets the server name the
// resource, `echo` repeating the server's FEDAUTHREQUIRED answer, and the
// workflow for a token the application obtains itself.
QByteArray EncodeFedAuthFeature(bool echo);

// The federated authentication token message: the token as UTF-16LE with
// its lengths. The caller wipes the bytes once sent.
QByteArray EncodeFedAuthToken(const SecretText& token);

// Whether a server may be given a token for `resource`: only Azure SQL's
// https://database.windows.net/ and its national-cloud forms, so that a
// server cannot obtain a token for anything else (management, Graph) in the
// user's name.
bool IsAllowedTokenResource(const QString& resource);

} // namespace quillmar::tds
