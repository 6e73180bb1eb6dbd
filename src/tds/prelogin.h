#pragma once

#include "tds/decode_result.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace quillmar::tds {

namespace Encryption {
inline constexpr uint8_t Off = 0x00;
inline constexpr uint8_t On = 0x01;
inline constexpr uint8_t NotSupported = 0x02;
inline constexpr uint8_t Required = 0x03;
} // namespace Encryption

struct PreloginRequest {
    uint32_t version = 0x01000000; // this client's version, big-endian on the wire
    uint16_t subBuild = 0;
    uint8_t encryption = Encryption::On;
    QByteArray instance;           // empty: the default instance
    uint32_t threadId = 0;
    bool mars = false;
    std::optional<bool> fedAuthRequired;
};

struct PreloginResponse {
    uint32_t version = 0;
    uint16_t subBuild = 0;
    uint8_t encryption = 0xFF;
    uint8_t instanceValidity = 0;
    bool mars = false;
    std::optional<uint8_t> fedAuthRequired;
    QByteArray nonce;
    bool operator==(const PreloginResponse&) const = default;
};

QByteArray EncodePrelogin(const PreloginRequest& request);

// The server's PRELOGIN: an option table whose every entry must lie inside
// the payload. VERSION and ENCRYPTION are required; unknown options are
// malformed.
DecodeResult DecodePreloginResponse(const uint8_t* data, size_t size, PreloginResponse& out);

// How the session is protected, given the server's answer to our request for
// encryption. This client always asks for it and never logs in in the clear.
enum class EncryptionOutcome {
    EncryptAll,         // TLS for the whole session
    ServerCannotEncrypt, // the server has no certificate or refuses
    InvalidAnswer        // a value the protocol does not define
};
EncryptionOutcome NegotiateEncryption(uint8_t serverAnswer);

} // namespace quillmar::tds
