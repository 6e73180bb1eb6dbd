#pragma once

#include "tds/bytes.h"
#include "tds/decode_result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace quillmar::tds {

// ENVCHANGE: the server changed a property of the session.
struct EnvChangeToken {
    enum Type : uint8_t {
        Database = 1, Language = 2, CharacterSet = 3, PacketSize = 4, SortLocale = 5, SortFlags = 6,
        Collation = 7, BeginTransaction = 8, CommitTransaction = 9, RollbackTransaction = 10,
        EnlistDtc = 11, DefectTransaction = 12, MirrorPartner = 13, PromoteTransaction = 15,
        TransactionManagerAddress = 16, TransactionEnded = 17, ResetConnection = 18, UserInstance = 19,
        Routing = 20
    };

    uint8_t type = 0;
    // Text-valued kinds (database, language, packet size, ...).
    QString newText;
    QString oldText;
    // Byte-valued kinds (collation, transaction descriptors).
    QByteArray newBytes;
    QByteArray oldBytes;
    // Routing: where the client is sent.
    uint16_t routingPort = 0;
    QString routingServer;

    bool operator==(const EnvChangeToken&) const = default;
};

// Decodes the body of an ENVCHANGE token: exactly `r`'s bytes.
DecodeResult ReadEnvChangeBody(ByteReader& r, EnvChangeToken& out);

} // namespace quillmar::tds
