#include "tds/token_stream.h"

#include "tds/tokens/token_ids.h"
#include "tds/types/values.h"

#include <algorithm>
#include <cstring>

namespace quillmar::tds {

namespace {
constexpr uint64_t kPlpNull = ~uint64_t(0);
constexpr uint64_t kPlpUnknownSize = ~uint64_t(0) - 1;
constexpr size_t kCompactAbove = 64 * 1024;

// The bytes a value holds beyond its own size.
size_t ValueBytes(const SqlValue& value) {
    if (const auto* text = std::get_if<QString>(&value)) return size_t(text->size()) * sizeof(QChar);
    if (const auto* bytes = std::get_if<QByteArray>(&value)) return size_t(bytes->size());
    return 0;
}

const char* const kOverBudget = "the answer holds more than the command's memory budget";
} // namespace

TokenStreamParser::TokenStreamParser(TokenStreamLimits limits) : limits_(limits) {}

void TokenStreamParser::Feed(const uint8_t* data, size_t size) {
    if (pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
    } else if (pos_ > kCompactAbove && pos_ * 2 > buf_.size()) {
        buf_.erase(buf_.begin(), buf_.begin() + std::ptrdiff_t(pos_));
        pos_ = 0;
    }
    buf_.insert(buf_.end(), data, data + size);
}

void TokenStreamParser::Reset() {
    buf_.clear();
    pos_ = 0;
    inRow_ = false;
    column_ = 0;
    longStage_ = LongStage::Start;
    longBytes_.clear();
    columns_.clear();
    row_.clear();
    valueBytes_.clear();
    rowBytes_ = 0;
    kind_ = TokenKind::None;
}

void TokenStreamParser::ReleaseMemory() {
    if (!Idle()) return;
    Reset();
    ReleaseBuffer();
    // Swapped out, not cleared: clearing keeps the capacity.
    std::vector<Column>().swap(columns_);
    std::vector<SqlValue>().swap(row_);
    std::vector<size_t>().swap(valueBytes_);
    std::vector<uint8_t>().swap(nullBitmap_);
    longBytes_ = QByteArray();
    done_ = {};
    message_ = {};
    loginAck_ = {};
    envChange_ = {};
    featureAcks_ = {};
    fedAuthInfo_ = {};
    sspi_ = QByteArray();
    returnStatus_ = 0;
}

DecodeResult TokenStreamParser::Keep(size_t column, SqlValue value) {
    const size_t size = ValueBytes(value);
    const size_t held = HeldBytes() - valueBytes_[column];
    if (size > limits_.memoryBudget || held > limits_.memoryBudget - size) return DecodeResult::OverBudget(kOverBudget);
    rowBytes_ = rowBytes_ - valueBytes_[column] + size;
    valueBytes_[column] = size;
    row_[column] = std::move(value);
    return {};
}

DecodeResult TokenStreamParser::Shortage() {
    // A token that is not a row is decoded whole, so its bytes wait in the
    // buffer: cap how many (and refuse a whole token past the cap alike, so
    // the verdict does not hang on how the bytes arrived).
    if (BufferedBytes() > limits_.maxTokenBytes) return DecodeResult::Malformed("token longer than allowed");
    return DecodeResult::NeedMore();
}

DecodeResult TokenStreamParser::Next() {
    kind_ = TokenKind::None;
    if (inRow_) return ContinueRow();
    if (pos_ == buf_.size()) return DecodeResult::NeedMore();

    const uint8_t token = buf_[pos_];
    ByteReader r(buf_.data() + pos_ + 1, buf_.size() - pos_ - 1);
    switch (token) {
    case TokenId::Row:
    case TokenId::NbcRow: {
        if (columns_.empty()) return DecodeResult::Malformed("row without column metadata");
        size_t consumed = 1;
        if (token == TokenId::NbcRow) {
            size_t bitmapBytes = (columns_.size() + 7) / 8;
            const uint8_t* bitmap;
            if (!r.Bytes(bitmapBytes, bitmap)) return DecodeResult::NeedMore();
            nullBitmap_.assign(bitmap, bitmap + bitmapBytes);
            consumed += bitmapBytes;
        } else {
            nullBitmap_.clear();
        }
        pos_ += consumed;
        inRow_ = true;
        column_ = 0;
        longStage_ = LongStage::Start;
        return ContinueRow();
    }
    case TokenId::ColMetadata: {
        std::vector<Column> columns;
        DecodeResult d = ReadColMetadata(r, columns);
        if (d.IsNeedMore()) return Shortage();
        if (!d.IsOk()) return d;
        if (r.Offset() + 1 > limits_.maxTokenBytes) return DecodeResult::Malformed("token longer than allowed");
        pos_ += 1 + r.Offset();
        columns_ = std::move(columns);
        row_.assign(columns_.size(), SqlValue{});
        valueBytes_.assign(columns_.size(), 0);
        rowBytes_ = 0;
        kind_ = TokenKind::ColMetadata;
        return {};
    }
    case TokenId::Done:
    case TokenId::DoneProc:
    case TokenId::DoneInProc:
        if (!ReadDone(r, token, done_).IsOk()) return DecodeResult::NeedMore();
        pos_ += 13;
        kind_ = TokenKind::Done;
        return {};
    case TokenId::ReturnStatus:
        if (!r.I32(returnStatus_)) return DecodeResult::NeedMore();
        pos_ += 5;
        kind_ = TokenKind::ReturnStatus;
        return {};
    case TokenId::FeatureExtAck:
        return Whole(ReadFeatureExtAck(r, featureAcks_), r, TokenKind::FeatureExtAck);
    case TokenId::FedAuthInfo:
        return Whole(ReadFedAuthInfo(r, fedAuthInfo_), r, TokenKind::FedAuthInfo);
    case TokenId::Error:
    case TokenId::Info:
    case TokenId::LoginAck:
    case TokenId::EnvChange:
    case TokenId::Sspi:
    case TokenId::Order:
    case TokenId::TabName:
    case TokenId::ColInfo:
        return LengthPrefixed(token);
    default:
        return DecodeResult::Malformed("unknown token", token);
    }
}

DecodeResult TokenStreamParser::Whole(DecodeResult d, const ByteReader& r, TokenKind kind) {
    if (d.IsNeedMore()) return Shortage();
    if (!d.IsOk()) return d;
    if (r.Offset() + 1 > limits_.maxTokenBytes) return DecodeResult::Malformed("token longer than allowed");
    pos_ += 1 + r.Offset();
    kind_ = kind;
    return {};
}

DecodeResult TokenStreamParser::LengthPrefixed(uint8_t token) {
    ByteReader r(buf_.data() + pos_ + 1, buf_.size() - pos_ - 1);
    uint16_t length;
    const uint8_t* body;
    if (!r.U16(length) || !r.Bytes(length, body)) return DecodeResult::NeedMore();
    // The body is decoded inside exactly its own length.
    ByteReader b(body, length);
    DecodeResult d;
    switch (token) {
    case TokenId::Error:
    case TokenId::Info:
        message_ = SqlError{};
        d = ReadMessageBody(b, message_);
        kind_ = token == TokenId::Error ? TokenKind::Error : TokenKind::Info;
        break;
    case TokenId::LoginAck:
        d = ReadLoginAckBody(b, loginAck_);
        kind_ = TokenKind::LoginAck;
        break;
    case TokenId::EnvChange:
        d = ReadEnvChangeBody(b, envChange_);
        kind_ = TokenKind::EnvChange;
        break;
    case TokenId::Sspi:
        sspi_ = QByteArray(reinterpret_cast<const char*>(body), qsizetype(length));
        b.Skip(length);
        kind_ = TokenKind::Sspi;
        break;
    default:
        // ORDER, TABNAME and COLINFO say nothing this client uses.
        b.Skip(length);
        kind_ = TokenKind::Skipped;
        break;
    }
    if (d.IsOk() && !b.AtEnd()) d = DecodeResult::Malformed("token longer than its content", token);
    if (!d.IsOk()) {
        kind_ = TokenKind::None;
        return d;
    }
    pos_ += 3 + size_t(length);
    return {};
}

DecodeResult TokenStreamParser::ContinueRow() {
    const size_t count = columns_.size();
    while (column_ < count) {
        const Column& column = columns_[column_];
        SqlValue value;
        if (!nullBitmap_.empty() && (nullBitmap_[column_ / 8] >> (column_ % 8)) & 1) {
            value = std::monostate{};
        } else if (column.type.IsLong()) {
            DecodeResult d = ContinueLong(column.type, value);
            if (!d.IsOk()) return d;
        } else {
            ByteReader r(buf_.data() + pos_, buf_.size() - pos_);
            DecodeResult d = ReadShortValue(r, column.type, value);
            if (!d.IsOk()) return d;
            if (DecodeResult kept = Keep(column_, std::move(value)); !kept.IsOk()) return kept;
            pos_ += r.Offset();
            ++column_;
            continue;
        }
        if (DecodeResult kept = Keep(column_, std::move(value)); !kept.IsOk()) return kept;
        ++column_;
    }
    inRow_ = false;
    kind_ = TokenKind::Row;
    return {};
}

DecodeResult TokenStreamParser::ContinueLong(const TypeInfo& type, SqlValue& out) {
    for (;;) {
        ByteReader r(buf_.data() + pos_, buf_.size() - pos_);
        switch (longStage_) {
        case LongStage::Start:
            longBytes_.clear();
            // The column's value of the row before goes now, not once this
            // one is whole.
            Keep(column_, std::monostate{});
            if (type.lengthKind == LengthKind::Plp) {
                uint64_t total;
                if (!r.U64(total)) return DecodeResult::NeedMore();
                pos_ += 8;
                if (total == kPlpNull) {
                    out = std::monostate{};
                    return {};
                }
                longKnownSize_ = total != kPlpUnknownSize;
                longTotal_ = total;
                if (longKnownSize_ && total > limits_.maxValueBytes) return DecodeResult::Malformed("value longer than allowed");
                if (longKnownSize_ && total > limits_.memoryBudget - std::min(limits_.memoryBudget, HeldBytes()))
                    return DecodeResult::OverBudget(kOverBudget);
                longStage_ = LongStage::ChunkHeader;
            } else {
                // text, ntext, image: text pointer, timestamp, then the length.
                uint8_t pointerLength;
                if (!r.U8(pointerLength)) return DecodeResult::NeedMore();
                if (pointerLength == 0) {
                    pos_ += 1;
                    out = std::monostate{};
                    return {};
                }
                uint32_t length;
                if (!r.Skip(size_t(pointerLength) + 8) || !r.U32(length)) return DecodeResult::NeedMore();
                if (length > 0x7FFFFFFF || length > limits_.maxValueBytes) return DecodeResult::Malformed("value longer than allowed");
                if (length > limits_.memoryBudget - std::min(limits_.memoryBudget, HeldBytes()))
                    return DecodeResult::OverBudget(kOverBudget);
                pos_ += r.Offset();
                longRemaining_ = length;
                longStage_ = LongStage::TextData;
            }
            break;
        case LongStage::ChunkHeader: {
            uint32_t chunk;
            if (!r.U32(chunk)) return DecodeResult::NeedMore();
            pos_ += 4;
            if (chunk == 0) {
                if (longKnownSize_ && uint64_t(longBytes_.size()) != longTotal_)
                    return DecodeResult::Malformed("chunks do not add up to the value's length");
                longStage_ = LongStage::Start;
                return FinishLong(type, out);
            }
            uint64_t after = uint64_t(longBytes_.size()) + chunk;
            if (after > limits_.maxValueBytes || (longKnownSize_ && after > longTotal_))
                return DecodeResult::Malformed("chunk beyond the value's length");
            if (chunk > limits_.memoryBudget - std::min(limits_.memoryBudget, HeldBytes()))
                return DecodeResult::OverBudget(kOverBudget);
            longRemaining_ = chunk;
            longStage_ = LongStage::ChunkData;
            break;
        }
        case LongStage::ChunkData:
        case LongStage::TextData: {
            size_t take = size_t(std::min<uint64_t>(longRemaining_, r.Remaining()));
            if (take > 0) {
                // Grows with the bytes that came, never ahead of them.
                longBytes_.append(reinterpret_cast<const char*>(r.Current()), qsizetype(take));
                pos_ += take;
                longRemaining_ -= take;
            }
            if (longRemaining_ > 0) return DecodeResult::NeedMore();
            if (longStage_ == LongStage::ChunkData) {
                longStage_ = LongStage::ChunkHeader;
                break;
            }
            longStage_ = LongStage::Start;
            return FinishLong(type, out);
        }
        }
    }
}

DecodeResult TokenStreamParser::FinishLong(const TypeInfo& type, SqlValue& out) {
    const DecodeResult d = MakeLongValue(type, longBytes_, out);
    longBytes_.clear();
    return d;
}

} // namespace quillmar::tds
