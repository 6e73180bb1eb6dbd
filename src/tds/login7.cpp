#include "tds/login7.h"

#include "tds/bytes.h"

#include <algorithm>

namespace quillmar::tds {

namespace {
constexpr uint32_t kFixedSize = 94;
constexpr uint8_t kUseDatabase = 0x20, kDatabaseFatal = 0x40, kSetLanguage = 0x80;
constexpr uint8_t kLanguageFatal = 0x01, kOdbc = 0x02, kIntegratedSecurity = 0x80;
constexpr uint8_t kUnknownCollationHandling = 0x08, kExtension = 0x10;
} // namespace

QByteArray EncodeLogin7(const Login7Request& q) {
    QByteArray data; // the variable part, after the fixed header
    struct Ref {
        uint16_t offset;
        uint16_t length;
    };
    auto text = [&](const QString& s) {
        Ref ref{uint16_t(kFixedSize + data.size()), uint16_t(s.size())};
        ByteWriter(data).Utf16(s);
        return ref;
    };

    Ref host = text(q.hostName);
    Ref user = text(q.userName);
    Ref password{uint16_t(kFixedSize + data.size()), uint16_t(q.password.Length())};
    for (qsizetype i = 0; i < q.password.Length(); ++i) {
        char16_t c = q.password.Data()[i];
        for (uint8_t b : {uint8_t(c), uint8_t(c >> 8)}) data.append(char(uint8_t((b << 4) | (b >> 4)) ^ 0xA5));
    }
    Ref app = text(q.appName);
    Ref server = text(q.serverName);
    Ref extension{uint16_t(kFixedSize + data.size()), 0};
    qsizetype extensionAt = -1;
    if (!q.features.isEmpty()) {
        extensionAt = data.size();
        data.append(4, '\0'); // the offset of the feature block, patched below
        extension.length = 4;
    }
    Ref library = text(q.libraryName);
    Ref language = text(q.language);
    Ref database = text(q.database);
    const uint32_t sspiLength = uint32_t(q.sspi.size());
    // Longer tokens give their length in cbSSPILong, with cbSSPI at its most.
    Ref sspi{uint16_t(kFixedSize + data.size()), uint16_t(std::min<uint32_t>(sspiLength, 0xFFFF))};
    data.append(q.sspi);
    Ref empty{uint16_t(kFixedSize + data.size()), 0};
    if (extensionAt >= 0) {
        ByteWriter(data).PatchU32(extensionAt, kFixedSize + uint32_t(data.size()));
        ByteWriter w(data);
        for (const FeatureRequest& f : q.features) {
            w.U8(f.id);
            w.U32(uint32_t(f.data.size()));
            data.append(f.data);
        }
        w.U8(0xFF);
    }

    QByteArray out;
    out.reserve(qsizetype(kFixedSize) + data.size());
    ByteWriter w(out);
    w.U32(kFixedSize + uint32_t(data.size()));
    w.U32(kTdsVersion74);
    w.U32(q.packetSize);
    w.U32(q.clientProgramVersion);
    w.U32(q.clientPid);
    w.U32(0); // connection id
    w.U8(kUseDatabase | kDatabaseFatal | kSetLanguage);
    w.U8(kLanguageFatal | kOdbc | (q.integratedSecurity ? kIntegratedSecurity : 0));
    w.U8(0); // type flags: a plain SQL client
    w.U8(kUnknownCollationHandling | (q.features.isEmpty() ? 0 : kExtension));
    w.U32(0);      // client time zone
    w.U32(0x0409); // client locale
    for (Ref r : {host, user, password, app, server, extension, library, language, database}) {
        w.U16(r.offset);
        w.U16(r.length);
    }
    out.append(6, '\0'); // client id
    w.U16(sspi.offset);
    w.U16(sspi.length);
    for (int i = 0; i < 2; ++i) { // attach file, change password
        w.U16(empty.offset);
        w.U16(0);
    }
    w.U32(sspiLength >= 0xFFFF ? sspiLength : 0);
    out.append(data);
    // The variable part held the scrambled password: wipe this copy.
    data.fill('\0');
    return out;
}

} // namespace quillmar::tds
