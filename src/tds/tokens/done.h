#pragma once

#include "tds/bytes.h"
#include "tds/decode_result.h"

#include <cstdint>

namespace quillmar::tds {

// DONE, DONEPROC and DONEINPROC: the end of a statement, a procedure or a
// statement inside one.
struct DoneToken {
    static constexpr uint16_t More = 0x0001;
    static constexpr uint16_t Error = 0x0002;
    static constexpr uint16_t InTransaction = 0x0004;
    static constexpr uint16_t Count = 0x0010;
    static constexpr uint16_t Attention = 0x0020;
    static constexpr uint16_t ServerError = 0x0100;
    static constexpr uint16_t SelectCommand = 0xC1;

    uint8_t token = 0;
    uint16_t status = 0;
    uint16_t currentCommand = 0;
    uint64_t rowCount = 0;

    bool HasMore() const { return status & More; }
    bool HasCount() const { return status & Count; }
    bool IsAttentionAck() const { return status & Attention; }
    bool operator==(const DoneToken&) const = default;
};

// The twelve bytes after the token byte. NeedMore when they are not all here.
DecodeResult ReadDone(ByteReader& r, uint8_t token, DoneToken& out);

} // namespace quillmar::tds
