#pragma once

#include "tds/decode_result.h"
#include "tds/tokens/colmetadata.h"
#include "tds/tokens/done.h"
#include "tds/tokens/envchange.h"
#include "tds/tokens/featureextack.h"
#include "tds/tokens/fedauthinfo.h"
#include "tds/tokens/loginack.h"
#include "tds/tokens/message.h"
#include "tds/value.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <vector>

namespace quillmar::tds {

enum class TokenKind : uint8_t {
    None, ColMetadata, Row, Done, Error, Info, LoginAck, EnvChange, ReturnStatus, FeatureExtAck, FedAuthInfo, Sspi, Skipped
};

struct TokenStreamLimits {
    // A token other than a row may not be longer (column metadata of 4,096
    // columns stays far below).
    size_t maxTokenBytes = 16u << 20;
    // A single long value (max types, xml, text) may not be longer.
    size_t maxValueBytes = 1u << 30;
    // What the reader may hold at once: bytes waiting to be decoded, the
    // values of the current row and a long value being gathered. Rows are
    // handed out one at a time, so this bounds a whole answer too.
    size_t memoryBudget = SIZE_MAX;
};

// The token stream of a server's responses, decoded as its bytes arrive.
// Feed it the payload bytes of tabular-result packets in order; Next() gives
// one token at a time and answers NeedMore when the bytes stop inside one.
// Rows resume where they stopped (column by column, and inside long values
// chunk by chunk), so no byte is decoded twice except the few of a short value
// cut by a packet boundary. After Malformed the stream is unusable.
class TokenStreamParser {
public:
    explicit TokenStreamParser(TokenStreamLimits limits = {});

    void Feed(const uint8_t* data, size_t size);
    DecodeResult Next();

    // Valid after Next() answered Ok; the accessor matching Kind().
    TokenKind Kind() const { return kind_; }
    const DoneToken& Done() const { return done_; }
    const SqlError& Message() const { return message_; }
    const LoginAckToken& LoginAck() const { return loginAck_; }
    const EnvChangeToken& EnvChange() const { return envChange_; }
    const QList<FeatureAck>& FeatureAcks() const { return featureAcks_; }
    const FedAuthInfoToken& FedAuthInfo() const { return fedAuthInfo_; }
    // The server's SPNEGO token during integrated sign-in.
    const QByteArray& Sspi() const { return sspi_; }
    int32_t ReturnStatus() const { return returnStatus_; }

    // The columns of the current result set and the values of the last row.
    const std::vector<Column>& Columns() const { return columns_; }
    std::vector<SqlValue>& Row() { return row_; }
    const std::vector<SqlValue>& Row() const { return row_; }

    // True when no byte is waiting and no token is half read.
    bool Idle() const { return pos_ == buf_.size() && !inRow_; }
    size_t BufferedBytes() const { return buf_.size() - pos_; }
    // Gives the byte buffer's memory back when it holds nothing unread.
    void ReleaseBuffer() {
        if (pos_ != buf_.size()) return;
        std::vector<uint8_t>().swap(buf_);
        pos_ = 0;
    }
    // Forgets what the last response left behind (its result set's columns
    // and last row, its last tokens) and gives back the memory of every
    // buffer, when nothing is unread: a connection sitting idle needs none of
    // it, and a pool keeps thousands.
    void ReleaseMemory();
    // Forgets buffered bytes, any half-read token and the current columns.
    void Reset();
    // Takes a new memory budget (a new command may have another).
    void SetMemoryBudget(size_t bytes) { limits_.memoryBudget = bytes; }
    size_t MemoryBudget() const { return limits_.memoryBudget; }
    // What the response holds beside the reader (the messages kept from
    // it), counted against the same budget.
    void SetHeldBeside(size_t bytes) { heldBeside_ = bytes; }
    // What the reader and the response hold now, as counted against the budget.
    size_t HeldBytes() const { return BufferedBytes() + rowBytes_ + size_t(longBytes_.size()) + heldBeside_; }

private:
    enum class LongStage : uint8_t { Start, ChunkHeader, ChunkData, TextData };

    DecodeResult ContinueRow();
    DecodeResult ContinueLong(const TypeInfo& type, SqlValue& out);
    DecodeResult FinishLong(const TypeInfo& type, SqlValue& out);
    DecodeResult LengthPrefixed(uint8_t token);
    // A token decoded whole from `r` (which began after its type byte).
    DecodeResult Whole(DecodeResult d, const ByteReader& r, TokenKind kind);
    DecodeResult Shortage();
    // Stores a finished value of the current row, counting its size.
    DecodeResult Keep(size_t column, SqlValue value);

    TokenStreamLimits limits_;
    size_t heldBeside_ = 0;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0;

    TokenKind kind_ = TokenKind::None;
    DoneToken done_;
    SqlError message_;
    LoginAckToken loginAck_;
    EnvChangeToken envChange_;
    QList<FeatureAck> featureAcks_;
    FedAuthInfoToken fedAuthInfo_;
    QByteArray sspi_;
    int32_t returnStatus_ = 0;

    std::vector<Column> columns_;
    std::vector<SqlValue> row_;
    // The bytes each value of row_ holds, and their sum.
    std::vector<size_t> valueBytes_;
    size_t rowBytes_ = 0;
    bool inRow_ = false;
    std::vector<uint8_t> nullBitmap_;
    size_t column_ = 0;

    LongStage longStage_ = LongStage::Start;
    bool longKnownSize_ = false;
    uint64_t longTotal_ = 0;
    uint64_t longRemaining_ = 0; // of the current chunk or text value
    QByteArray longBytes_;
};

} // namespace quillmar::tds
