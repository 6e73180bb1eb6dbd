#pragma once

// The TDS messages the simulator reads (PRELOGIN, LOGIN7, SQL batch,
// transaction manager request, federated authentication token) and the tokens
// it writes (LOGINACK, ENVCHANGE, INFO, ERROR, COLMETADATA, ROW, NBCROW, DONE,
// RETURNSTATUS, FEDAUTHINFO, FEATUREEXTACK). Pure functions of bytes: decoders
// return none for anything malformed and never read past their input. RPC
// requests are in rpc.h.

#include "types.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace quillmar::sqlsim {

class ByteReader;

namespace packet {
constexpr quint8 kSqlBatch = 0x01;
constexpr quint8 kRpc = 0x03;
constexpr quint8 kTabularResult = 0x04;
constexpr quint8 kAttention = 0x06;
constexpr quint8 kFedAuthToken = 0x08;
constexpr quint8 kSspi = 0x11;
constexpr quint8 kTransactionManager = 0x0E;
constexpr quint8 kLogin7 = 0x10;
constexpr quint8 kPrelogin = 0x12;

constexpr quint8 kEndOfMessage = 0x01;
constexpr quint8 kIgnore = 0x02;
constexpr quint8 kResetConnection = 0x08;
constexpr int kHeaderSize = 8;
} // namespace packet

namespace encryption {
constexpr quint8 kOff = 0x00;
constexpr quint8 kOn = 0x01;
constexpr quint8 kNotSupported = 0x02;
constexpr quint8 kRequired = 0x03;
} // namespace encryption

namespace done {
constexpr quint16 kFinal = 0x0000;
constexpr quint16 kMore = 0x0001;
constexpr quint16 kError = 0x0002;
constexpr quint16 kCount = 0x0010;
constexpr quint16 kAttention = 0x0020;
} // namespace done

constexpr quint32 kTds74 = 0x74000004;

struct PreloginRequest {
    quint8 encryption = encryption::kNotSupported;
    bool fedAuthRequired = false;
    bool hasFedAuthRequired = false;
};
std::optional<PreloginRequest> DecodePrelogin(const QByteArray& data);

struct ServerVersion {
    quint8 major = 16;
    quint8 minor = 0;
    quint16 build = 4135;
};
// With `fedAuthRequired` set the answer carries FEDAUTHREQUIRED (only for a
// client that sent the option).
QByteArray EncodePreloginResponse(const ServerVersion& version, quint8 encryption,
                                  std::optional<bool> fedAuthRequired = std::nullopt);

struct Login7Request {
    quint32 tdsVersion = 0;
    quint32 packetSize = 0;
    quint8 optionFlags1 = 0;
    quint8 optionFlags2 = 0;
    quint8 typeFlags = 0;
    quint8 optionFlags3 = 0;
    QString hostName;
    QString userName;
    QString password;
    QString appName;
    QString serverName;
    QString libraryName;
    QString language;
    QString database;
    QByteArray sspi;
    // Feature extension blocks by id (0x02 FEDAUTH, 0x0A UTF8 support, ...).
    std::vector<std::pair<quint8, QByteArray>> features;
};
std::optional<Login7Request> DecodeLogin7(const QByteArray& data);

namespace feature {
constexpr quint8 kFedAuth = 0x02;
constexpr quint8 kTerminator = 0xFF;
} // namespace feature

namespace fedauth {
constexpr quint8 kSecurityToken = 0x01;  // the token travels inside LOGIN7
constexpr quint8 kAdal = 0x02;           // the server answers FEDAUTHINFO, the token follows
} // namespace fedauth

// The FEDAUTH feature block of LOGIN7: the library, the echo of the server's
// FEDAUTHREQUIRED, and the workflow (ADAL) or the token (security token).
struct FedAuthFeature {
    quint8 library = 0;
    bool echo = false;
    quint8 workflow = 0;
    QString token;
};
std::optional<FedAuthFeature> DecodeFedAuthFeature(const QByteArray& data);

// The federated authentication token message: the token as UTF-16LE text.
std::optional<QString> DecodeFedAuthToken(const QByteArray& data);

// ALL_HEADERS at the start of a request: its transaction descriptor (eight
// bytes; zeros when the header is absent). Advances `r` past the headers.
bool DecodeAllHeaders(ByteReader& r, quint64& transactionDescriptor);

struct SqlBatchRequest {
    QString text;
    quint64 transactionDescriptor = 0;  // from the ALL_HEADERS transaction header, if any
};
std::optional<SqlBatchRequest> DecodeSqlBatch(const QByteArray& data);

namespace transaction {
constexpr quint16 kBegin = 5;
constexpr quint16 kCommit = 7;
constexpr quint16 kRollback = 8;
} // namespace transaction

// A transaction manager request: begin, commit or roll back (others are
// decoded only as far as their type).
struct TransactionRequest {
    quint64 transactionDescriptor = 0;
    quint16 type = 0;
    quint8 isolationLevel = 0;
    QString name;
    bool beginAnother = false;  // commit or rollback that starts a new transaction
};
std::optional<TransactionRequest> DecodeTransactionRequest(const QByteArray& data);

// INFO and ERROR tokens.
struct ServerMessage {
    qint32 number = 0;
    quint8 state = 1;
    quint8 severity = 16;  // the "class"
    QString text;
    QString server;
    QString procedure;
    qint32 line = 1;
};
void WriteMessage(QByteArray& out, bool error, const ServerMessage& message);

void WriteEnvChange(QByteArray& out, quint8 type, const QString& newValue, const QString& oldValue);
void WriteCollationChange(QByteArray& out, const Collation& collation);
void WriteLoginAck(QByteArray& out, quint32 tdsVersion, const ServerVersion& version);
// SSPI: a SPNEGO token of integrated sign-in.
void WriteSspi(QByteArray& out, const QByteArray& token);
// fIntSecurity in LOGIN7's OptionFlags2.
constexpr quint8 kIntegratedSecurity = 0x80;
void WriteDone(QByteArray& out, quint16 status, quint16 command, quint64 rowCount, quint8 token = 0xFD);
void WriteReturnStatus(QByteArray& out, qint32 status);
// ENVCHANGE of a transaction kind (8 begin, 9 commit, 10 rollback) with the
// descriptor as new or old value.
void WriteTransactionChange(QByteArray& out, quint8 type, quint64 newDescriptor, quint64 oldDescriptor);
// ENVCHANGE routing: the client is to log in again at `server`, `port`.
void WriteRoutingChange(QByteArray& out, const QString& server, quint16 port);
// FEDAUTHINFO with the STS URL (the authority) and the SPN (the resource).
void WriteFedAuthInfo(QByteArray& out, const QString& stsUrl, const QString& spn);
void WriteFeatureExtAck(QByteArray& out, const std::vector<std::pair<quint8, QByteArray>>& features);

struct ColumnDef {
    QString name;
    ColumnType type;
};
QByteArray EncodeColMetadata(const std::vector<ColumnDef>& columns);

// One row: each cell is the column data of a non-null value, or none for NULL.
// Picks ROW or NBCROW, whichever is shorter.
QByteArray EncodeRow(const std::vector<ColumnDef>& columns, const std::vector<std::optional<QByteArray>>& cells);

} // namespace quillmar::sqlsim
