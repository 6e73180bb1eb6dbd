#include "tds/session_state.h"

#include "tds/bytes.h"

namespace quillmar::tds {

DecodeResult SessionState::Apply(const EnvChangeToken& change) {
    switch (change.type) {
    case EnvChangeToken::Database:
        database = change.newText;
        return {};
    case EnvChangeToken::Language:
        language = change.newText;
        return {};
    case EnvChangeToken::PacketSize: {
        bool ok = false;
        uint size = change.newText.toUInt(&ok);
        if (!ok || size < kMinPacketSize || size > kMaxPacketSize) return DecodeResult::Malformed("packet size out of range");
        packetSize = size;
        return {};
    }
    case EnvChangeToken::Collation: {
        if (change.newBytes.isEmpty()) {
            collation.reset();
            return {};
        }
        if (change.newBytes.size() != 5) return DecodeResult::Malformed("collation of the wrong length", change.newBytes.size());
        ByteReader r(reinterpret_cast<const uint8_t*>(change.newBytes.constData()), 5);
        Collation c;
        Collation::Read(r, c);
        collation = c;
        return {};
    }
    case EnvChangeToken::BeginTransaction:
    case EnvChangeToken::EnlistDtc: {
        if (change.newBytes.size() != 8) return DecodeResult::Malformed("transaction descriptor of the wrong length", change.newBytes.size());
        ByteReader r(reinterpret_cast<const uint8_t*>(change.newBytes.constData()), 8);
        r.U64(transactionDescriptor);
        return {};
    }
    case EnvChangeToken::CommitTransaction:
    case EnvChangeToken::RollbackTransaction:
    case EnvChangeToken::DefectTransaction:
    case EnvChangeToken::TransactionEnded:
        transactionDescriptor = 0;
        return {};
    case EnvChangeToken::Routing:
        routing = RoutingTarget{change.routingServer, change.routingPort};
        return {};
    default:
        // Character set, sort order, mirroring partner, user instance, reset
        // acknowledgement and the rest change nothing this client keeps.
        return {};
    }
}

} // namespace quillmar::tds
