#pragma once

#include "tds/bytes.h"
#include "tds/decode_result.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace quillmar::tds {

// FEATUREEXTACK: the server's answer to each feature the login asked for.
struct FeatureAck {
    uint8_t featureId = 0;
    QByteArray data;
    bool operator==(const FeatureAck&) const = default;
};

// Reads the acknowledgements up to the terminator. Not length-prefixed, so a
// short read is NeedMore; each feature's data is capped.
DecodeResult ReadFeatureExtAck(ByteReader& r, QList<FeatureAck>& out);

} // namespace quillmar::tds
