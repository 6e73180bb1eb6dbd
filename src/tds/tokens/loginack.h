#pragma once

#include "tds/bytes.h"
#include "tds/decode_result.h"

#include <QString>

#include <cstdint>

namespace quillmar::tds {

// LOGINACK: the server accepted the login.
struct LoginAckToken {
    uint8_t interface = 0;
    uint32_t tdsVersion = 0;
    QString programName;
    uint8_t major = 0;
    uint8_t minor = 0;
    uint16_t build = 0;

    // "16.00.4135": two digits, two digits, four digits.
    QString VersionText() const;
    bool operator==(const LoginAckToken&) const = default;
};

DecodeResult ReadLoginAckBody(ByteReader& r, LoginAckToken& out);

} // namespace quillmar::tds
