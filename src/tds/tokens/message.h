#pragma once

#include "tds/bytes.h"
#include "tds/decode_result.h"

#include <QString>

#include <cstdint>

namespace quillmar::tds {

// One ERROR or INFO message of the server, as it sent it.
struct SqlError {
    int32_t number = 0;
    uint8_t state = 0;
    uint8_t severity = 0; // the message's class
    QString message;
    QString server;
    QString procedure;
    int32_t line = 0;

    // Class 20 and above end the connection.
    bool IsFatal() const { return severity >= 20; }
    bool operator==(const SqlError&) const = default;
};

// Decodes the body of an ERROR or INFO token: exactly `r`'s bytes.
DecodeResult ReadMessageBody(ByteReader& r, SqlError& out);

} // namespace quillmar::tds
