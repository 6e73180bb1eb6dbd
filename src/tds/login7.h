#pragma once

#include "tds/packet.h"
#include "tds/secret_text.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace quillmar::tds {

inline constexpr uint32_t kTdsVersion74 = 0x74000004;

namespace FeatureId {
inline constexpr uint8_t FedAuth = 0x02;
inline constexpr uint8_t Utf8Support = 0x0A;
} // namespace FeatureId

struct FeatureRequest {
    uint8_t id = 0;
    QByteArray data;
};

struct Login7Request {
    uint32_t packetSize = kDefaultPacketSize;
    uint32_t clientProgramVersion = 0x01000000;
    uint32_t clientPid = 0;
    bool integratedSecurity = false;
    QString hostName;   // this machine
    QString userName;
    SecretText password;
    QString appName;
    QString serverName; // as the user wrote it
    QString libraryName;
    QString language;
    QString database;
    QList<FeatureRequest> features;
    // Integrated security: the first SPNEGO token.
    QByteArray sspi;
};

// The LOGIN7 message body. The password travels with each byte's nibbles
// swapped and XORed with 0xA5, as the protocol wants; the caller wipes the
// returned bytes once they are sent.
QByteArray EncodeLogin7(const Login7Request& request);

// Fields LOGIN7 limits to 128 characters.
inline constexpr qsizetype kMaxLoginFieldChars = 128;

} // namespace quillmar::tds
