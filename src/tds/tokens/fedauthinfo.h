#pragma once

#include "tds/bytes.h"
#include "tds/decode_result.h"

#include <QString>

namespace quillmar::tds {

// FEDAUTHINFO: where the client gets an Entra token (the STS URL, the
// authority) and for what (the SPN, the resource).
struct FedAuthInfoToken {
    QString stsUrl;
    QString spn;
    bool operator==(const FedAuthInfoToken&) const = default;
};

// Reads the token after its type byte: a four-byte length, then the option
// table and data inside exactly that length. Every option's data must lie
// inside it; unknown options are skipped. NeedMore while the length's bytes
// have not all come; the length is capped.
DecodeResult ReadFedAuthInfo(ByteReader& r, FedAuthInfoToken& out);

} // namespace quillmar::tds
