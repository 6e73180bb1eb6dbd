#pragma once

#include "tds/collation.h"
#include "tds/decode_result.h"
#include "tds/packet.h"
#include "tds/tokens/envchange.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace quillmar::tds {

// Where the server sent the client (routing), to log in again there.
struct RoutingTarget {
    QString server;
    uint16_t port = 0;
    bool operator==(const RoutingTarget&) const = default;
};

// What the server told the session about itself. Every ENVCHANGE goes
// through Apply, the one place its effects happen.
struct SessionState {
    QString database;
    QString language;
    uint32_t packetSize = kDefaultPacketSize;
    std::optional<Collation> collation;
    uint64_t transactionDescriptor = 0;
    std::optional<RoutingTarget> routing;

    // Malformed when a value does not fit its kind (a packet size that is not
    // a number in range, a collation or descriptor of the wrong length).
    DecodeResult Apply(const EnvChangeToken& change);
    bool operator==(const SessionState&) const = default;
};

} // namespace quillmar::tds
