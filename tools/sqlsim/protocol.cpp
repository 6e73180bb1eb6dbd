#include "protocol.h"

#include "wire.h"

namespace quillmar::sqlsim {
namespace {

// A login field: offset and character count into the LOGIN7 data.
QString LoginText(const QByteArray& data, ByteReader& header, bool& ok) {
    const quint16 offset = header.U16();
    const quint16 chars = header.U16();
    if (chars == 0) return {};
    if (qsizetype(offset) + qsizetype(chars) * 2 > data.size()) {
        ok = false;
        return {};
    }
    ByteReader r(data.constData() + offset, qsizetype(chars) * 2);
    return r.Utf16(chars);
}

QString Deobfuscate(const QByteArray& data, quint16 offset, quint16 chars, bool& ok) {
    if (qsizetype(offset) + qsizetype(chars) * 2 > data.size()) {
        ok = false;
        return {};
    }
    QByteArray clear(data.constData() + offset, qsizetype(chars) * 2);
    for (char& c : clear) {
        const quint8 b = quint8(c) ^ 0xA5;
        c = char(quint8((b << 4) | (b >> 4)));
    }
    ByteReader r(clear);
    return r.Utf16(chars);
}

void WriteLengthPrefixed(QByteArray& out, quint8 token, const QByteArray& body) {
    ByteWriter w(out);
    w.U8(token);
    w.U16(quint16(body.size()));
    w.Bytes(body);
}

} // namespace

std::optional<PreloginRequest> DecodePrelogin(const QByteArray& data) {
    PreloginRequest request;
    ByteReader r(data);
    bool sawVersion = false;
    while (true) {
        const quint8 option = r.U8();
        if (!r.Ok()) return std::nullopt;
        if (option == 0xFF) break;
        const quint16 offset = r.U16Be();
        const quint16 length = r.U16Be();
        if (!r.Ok() || qsizetype(offset) + length > data.size()) return std::nullopt;
        const char* value = data.constData() + offset;
        switch (option) {
        case 0x00: sawVersion = length >= 6; break;
        case 0x01:
            if (length < 1) return std::nullopt;
            request.encryption = quint8(value[0]);
            break;
        case 0x06:
            if (length < 1) return std::nullopt;
            request.hasFedAuthRequired = true;
            request.fedAuthRequired = value[0] == 1;
            break;
        default: break;
        }
    }
    if (!sawVersion) return std::nullopt;
    return request;
}

QByteArray EncodePreloginResponse(const ServerVersion& version, quint8 encryptionValue,
                                  std::optional<bool> fedAuthRequired) {
    QByteArray versionData;
    ByteWriter v(versionData);
    v.U8(version.major);
    v.U8(version.minor);
    v.U16Be(version.build);
    v.U16Be(0);
    std::vector<std::pair<quint8, QByteArray>> options = {
        {0x00, versionData},
        {0x01, QByteArray(1, char(encryptionValue))},
        {0x02, QByteArray(1, '\0')},
        {0x03, QByteArray()},
        {0x04, QByteArray(1, '\0')},
    };
    if (fedAuthRequired) options.emplace_back(0x06, QByteArray(1, char(*fedAuthRequired ? 1 : 0)));
    QByteArray out;
    ByteWriter w(out);
    quint16 offset = quint16(options.size() * 5 + 1);
    for (const auto& [id, value] : options) {
        w.U8(id);
        w.U16Be(offset);
        w.U16Be(quint16(value.size()));
        offset += quint16(value.size());
    }
    w.U8(0xFF);
    for (const auto& option : options) w.Bytes(option.second);
    return out;
}

std::optional<Login7Request> DecodeLogin7(const QByteArray& data) {
    constexpr int kFixed = 94;
    if (data.size() < kFixed) return std::nullopt;
    ByteReader r(data);
    Login7Request login;
    const quint32 length = r.U32();
    if (length > quint32(data.size()) || length < kFixed) return std::nullopt;
    login.tdsVersion = r.U32();
    login.packetSize = r.U32();
    r.Skip(12);  // client program version, process id, connection id
    login.optionFlags1 = r.U8();
    login.optionFlags2 = r.U8();
    login.typeFlags = r.U8();
    login.optionFlags3 = r.U8();
    r.Skip(8);  // time zone, LCID
    bool ok = true;
    login.hostName = LoginText(data, r, ok);
    login.userName = LoginText(data, r, ok);
    const quint16 passwordOffset = r.U16();
    const quint16 passwordChars = r.U16();
    login.password = Deobfuscate(data, passwordOffset, passwordChars, ok);
    login.appName = LoginText(data, r, ok);
    login.serverName = LoginText(data, r, ok);
    const quint16 extensionOffset = r.U16();
    const quint16 extensionLength = r.U16();
    login.libraryName = LoginText(data, r, ok);
    login.language = LoginText(data, r, ok);
    login.database = LoginText(data, r, ok);
    r.Skip(6);  // client id
    const quint16 sspiOffset = r.U16();
    const quint16 sspiShortLength = r.U16();
    r.Skip(8);  // attach file, change password
    const quint32 sspiLongLength = r.U32();
    if (!r.Ok() || !ok) return std::nullopt;
    // A token of 65535 bytes or more gives its length in cbSSPILong.
    const qsizetype sspiLength = sspiShortLength == 0xFFFF ? qsizetype(sspiLongLength) : sspiShortLength;
    if (sspiLength > 0) {
        if (qsizetype(sspiOffset) + sspiLength > data.size()) return std::nullopt;
        login.sspi = data.mid(sspiOffset, sspiLength);
    }
    // With fExtension, the extension field holds the offset of the feature blocks.
    if ((login.optionFlags3 & 0x10) && extensionLength >= 4) {
        if (qsizetype(extensionOffset) + 4 > data.size()) return std::nullopt;
        ByteReader at(data.constData() + extensionOffset, 4);
        const quint32 featureOffset = at.U32();
        if (featureOffset >= quint32(data.size())) return std::nullopt;
        ByteReader f(data.constData() + featureOffset, data.size() - featureOffset);
        while (true) {
            const quint8 id = f.U8();
            if (!f.Ok()) return std::nullopt;
            if (id == 0xFF) break;
            const quint32 size = f.U32();
            if (!f.Ok() || size > quint32(f.Remaining())) return std::nullopt;
            login.features.emplace_back(id, f.Bytes(qsizetype(size)));
        }
    }
    return login;
}

bool DecodeAllHeaders(ByteReader& r, quint64& transactionDescriptor) {
    transactionDescriptor = 0;
    const quint32 total = r.U32();
    if (!r.Ok() || total < 4 || qsizetype(total) - 4 > r.Remaining()) return false;
    ByteReader headers = r.Sub(qsizetype(total) - 4);
    while (headers.Remaining() > 0) {
        const quint32 length = headers.U32();
        if (!headers.Ok() || length < 6 || length - 4 > quint32(headers.Remaining())) return false;
        const quint16 type = headers.U16();
        ByteReader body = headers.Sub(qsizetype(length) - 6);
        if (type == 0x0002) {
            transactionDescriptor = body.U64();
            if (!body.Ok()) return false;
        }
    }
    return true;
}

std::optional<SqlBatchRequest> DecodeSqlBatch(const QByteArray& data) {
    ByteReader r(data);
    SqlBatchRequest request;
    quint64 descriptor = 0;
    if (!DecodeAllHeaders(r, descriptor)) return std::nullopt;
    request.transactionDescriptor = descriptor;
    if (r.Remaining() % 2 != 0) return std::nullopt;
    request.text = r.Utf16(r.Remaining() / 2);
    return request;
}

std::optional<TransactionRequest> DecodeTransactionRequest(const QByteArray& data) {
    ByteReader r(data);
    TransactionRequest request;
    if (!DecodeAllHeaders(r, request.transactionDescriptor)) return std::nullopt;
    request.type = r.U16();
    // Names are B_VARBYTE: a byte count, then UTF-16LE.
    auto name = [&r]() -> QString {
        const quint8 bytes = r.U8();
        if (bytes % 2 != 0) r.Fail();
        return r.Utf16(bytes / 2);
    };
    switch (request.type) {
    case transaction::kBegin:
        request.isolationLevel = r.U8();
        request.name = name();
        break;
    case transaction::kCommit:
    case transaction::kRollback: {
        request.name = name();
        const quint8 flags = r.U8();
        request.beginAnother = flags & 0x01;
        if (request.beginAnother) {
            request.isolationLevel = r.U8();
            name();
        }
        break;
    }
    default:
        return request;
    }
    if (!r.Ok()) return std::nullopt;
    return request;
}

std::optional<FedAuthFeature> DecodeFedAuthFeature(const QByteArray& data) {
    ByteReader r(data);
    FedAuthFeature feature;
    const quint8 options = r.U8();
    feature.library = options >> 1;
    feature.echo = options & 0x01;
    if (feature.library == fedauth::kAdal) {
        feature.workflow = r.U8();
    } else if (feature.library == fedauth::kSecurityToken) {
        const quint32 bytes = r.U32();
        if (!r.Ok() || bytes % 2 != 0 || bytes > quint32(r.Remaining())) return std::nullopt;
        feature.token = r.Utf16(qsizetype(bytes / 2));
        if (r.Remaining() == 32) r.Skip(32);  // a nonce
    } else {
        return std::nullopt;
    }
    if (!r.Ok() || r.Remaining() != 0) return std::nullopt;
    return feature;
}

std::optional<QString> DecodeFedAuthToken(const QByteArray& data) {
    ByteReader r(data);
    const quint32 total = r.U32();
    if (!r.Ok() || qsizetype(total) != r.Remaining()) return std::nullopt;
    const quint32 bytes = r.U32();
    if (!r.Ok() || bytes % 2 != 0 || bytes > quint32(r.Remaining())) return std::nullopt;
    const QString token = r.Utf16(qsizetype(bytes / 2));
    // A nonce may follow (32 bytes); nothing else.
    if (r.Remaining() != 0 && r.Remaining() != 32) return std::nullopt;
    return token;
}

void WriteMessage(QByteArray& out, bool error, const ServerMessage& m) {
    QByteArray body;
    ByteWriter w(body);
    w.U32(quint32(m.number));
    w.U8(m.state);
    w.U8(m.severity);
    w.UsVarchar(m.text);
    w.BVarchar(m.server);
    w.BVarchar(m.procedure);
    w.U32(quint32(m.line));
    WriteLengthPrefixed(out, error ? 0xAA : 0xAB, body);
}

void WriteEnvChange(QByteArray& out, quint8 type, const QString& newValue, const QString& oldValue) {
    QByteArray body;
    ByteWriter w(body);
    w.U8(type);
    w.BVarchar(newValue);
    w.BVarchar(oldValue);
    WriteLengthPrefixed(out, 0xE3, body);
}

void WriteCollationChange(QByteArray& out, const Collation& collation) {
    QByteArray body;
    ByteWriter w(body);
    w.U8(7);
    const QByteArray bytes = collation.Bytes();
    w.U8(quint8(bytes.size()));
    w.Bytes(bytes);
    w.U8(0);
    WriteLengthPrefixed(out, 0xE3, body);
}

void WriteLoginAck(QByteArray& out, quint32 tdsVersion, const ServerVersion& version) {
    QByteArray body;
    ByteWriter w(body);
    w.U8(1);  // T-SQL
    w.U32Be(tdsVersion);
    w.BVarchar(QStringLiteral("Microsoft SQL Server"));
    w.U8(version.major);
    w.U8(version.minor);
    w.U16Be(version.build);
    WriteLengthPrefixed(out, 0xAD, body);
}

void WriteSspi(QByteArray& out, const QByteArray& token) { WriteLengthPrefixed(out, 0xED, token); }

void WriteDone(QByteArray& out, quint16 status, quint16 command, quint64 rowCount, quint8 token) {
    ByteWriter w(out);
    w.U8(token);
    w.U16(status);
    w.U16(command);
    w.U64(rowCount);
}

void WriteReturnStatus(QByteArray& out, qint32 status) {
    ByteWriter w(out);
    w.U8(0x79);
    w.U32(quint32(status));
}

void WriteTransactionChange(QByteArray& out, quint8 type, quint64 newDescriptor, quint64 oldDescriptor) {
    QByteArray body;
    ByteWriter w(body);
    w.U8(type);
    for (const quint64 descriptor : {newDescriptor, oldDescriptor}) {
        if (descriptor == 0) {
            w.U8(0);
        } else {
            w.U8(8);
            w.U64(descriptor);
        }
    }
    WriteLengthPrefixed(out, 0xE3, body);
}

void WriteRoutingChange(QByteArray& out, const QString& server, quint16 port) {
    QByteArray value;
    ByteWriter v(value);
    v.U8(0);  // TCP
    v.U16(port);
    v.UsVarchar(server);
    QByteArray body;
    ByteWriter w(body);
    w.U8(20);
    w.U16(quint16(value.size()));
    w.Bytes(value);
    w.U16(0);  // no old value
    WriteLengthPrefixed(out, 0xE3, body);
}

void WriteFedAuthInfo(QByteArray& out, const QString& stsUrl, const QString& spn) {
    // Offsets count from the start of the data after the token length.
    const QByteArray sts(reinterpret_cast<const char*>(stsUrl.utf16()), stsUrl.size() * 2);
    const QByteArray name(reinterpret_cast<const char*>(spn.utf16()), spn.size() * 2);
    constexpr quint32 kOptions = 4 + 2 * 9;
    QByteArray data;
    ByteWriter d(data);
    d.U32(2);
    d.U8(0x01);
    d.U32(quint32(sts.size()));
    d.U32(kOptions);
    d.U8(0x02);
    d.U32(quint32(name.size()));
    d.U32(kOptions + quint32(sts.size()));
    d.Bytes(sts);
    d.Bytes(name);
    ByteWriter w(out);
    w.U8(0xEE);
    w.U32(quint32(data.size()));
    w.Bytes(data);
}

void WriteFeatureExtAck(QByteArray& out, const std::vector<std::pair<quint8, QByteArray>>& features) {
    ByteWriter w(out);
    w.U8(0xAE);
    for (const auto& [id, data] : features) {
        w.U8(id);
        w.U32(quint32(data.size()));
        w.Bytes(data);
    }
    w.U8(feature::kTerminator);
}

QByteArray EncodeColMetadata(const std::vector<ColumnDef>& columns) {
    QByteArray out;
    ByteWriter w(out);
    w.U8(0x81);
    w.U16(quint16(columns.size()));
    for (const auto& c : columns) {
        w.U32(0);                                  // user type
        w.U16(c.type.nullable ? 0x0001 : 0x0000);  // flags
        WriteTypeInfo(out, c.type);
        if (c.type.HasTableName()) w.U8(0);  // no table name parts
        w.BVarchar(c.name);
    }
    return out;
}

QByteArray EncodeRow(const std::vector<ColumnDef>& columns, const std::vector<std::optional<QByteArray>>& cells) {
    qsizetype rowSize = 1;
    qsizetype nbcSize = 1 + qsizetype((columns.size() + 7) / 8);
    std::vector<QByteArray> nulls(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        if (cells[i]) {
            rowSize += cells[i]->size();
            nbcSize += cells[i]->size();
        } else {
            nulls[i] = EncodeNull(columns[i].type);
            rowSize += nulls[i].size();
        }
    }
    QByteArray out;
    if (nbcSize < rowSize) {
        out.reserve(nbcSize);
        out.append(char(0xD2));
        QByteArray bitmap((columns.size() + 7) / 8, '\0');
        for (size_t i = 0; i < columns.size(); ++i)
            if (!cells[i]) bitmap[qsizetype(i / 8)] = char(quint8(bitmap[qsizetype(i / 8)]) | (1u << (i % 8)));
        out.append(bitmap);
        for (const auto& cell : cells)
            if (cell) out.append(*cell);
    } else {
        out.reserve(rowSize);
        out.append(char(0xD1));
        for (size_t i = 0; i < columns.size(); ++i) out.append(cells[i] ? *cells[i] : nulls[i]);
    }
    return out;
}

} // namespace quillmar::sqlsim
