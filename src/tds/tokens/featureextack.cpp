#include "tds/tokens/featureextack.h"

namespace quillmar::tds {

namespace {
constexpr uint32_t kMaxFeatureData = 64 * 1024;
constexpr int kMaxFeatures = 64;
} // namespace

DecodeResult ReadFeatureExtAck(ByteReader& r, QList<FeatureAck>& out) {
    out.clear();
    for (;;) {
        uint8_t id;
        if (!r.U8(id)) return DecodeResult::NeedMore();
        if (id == 0xFF) return {};
        if (out.size() >= kMaxFeatures) return DecodeResult::Malformed("too many feature acknowledgements");
        uint32_t length;
        const uint8_t* data;
        if (!r.U32(length)) return DecodeResult::NeedMore();
        if (length > kMaxFeatureData) return DecodeResult::Malformed("feature acknowledgement too long", id);
        if (!r.Bytes(length, data)) return DecodeResult::NeedMore();
        out.append(FeatureAck{id, QByteArray(reinterpret_cast<const char*>(data), qsizetype(length))});
    }
}

} // namespace quillmar::tds
