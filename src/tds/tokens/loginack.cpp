#include "tds/tokens/loginack.h"

namespace quillmar::tds {

QString LoginAckToken::VersionText() const {
    return QStringLiteral("%1.%2.%3")
        .arg(major, 2, 10, QLatin1Char('0'))
        .arg(minor, 2, 10, QLatin1Char('0'))
        .arg(build, 4, 10, QLatin1Char('0'));
}

DecodeResult ReadLoginAckBody(ByteReader& r, LoginAckToken& out) {
    uint8_t hi, lo;
    if (!r.U8(out.interface) || !r.U32Be(out.tdsVersion) || !r.BVarChar(out.programName) || !r.U8(out.major) ||
        !r.U8(out.minor) || !r.U8(hi) || !r.U8(lo))
        return DecodeResult::Malformed("LOGINACK shorter than its fields");
    out.build = uint16_t((hi << 8) | lo);
    return {};
}

} // namespace quillmar::tds
