#pragma once

#include <QString>

#include <cstdint>

namespace quillmar::tds {

// What a decoder made of the bytes it was given. `NeedMore` means the bytes
// stopped inside the item (a stream reader waits for more); `Malformed` means
// the bytes break the protocol, with a fixed description and, where it helps,
// the offending number. `OverBudget` means the bytes are sound but holding
// them would pass the memory budget the reader was given.
enum class DecodeStatus : uint8_t { Ok, NeedMore, Malformed, OverBudget };

struct DecodeResult {
    DecodeStatus status = DecodeStatus::Ok;
    const char* problem = nullptr;
    int64_t detail = -1;

    static constexpr DecodeResult Ok() { return {}; }
    static constexpr DecodeResult NeedMore() { return {DecodeStatus::NeedMore, nullptr, -1}; }
    static constexpr DecodeResult Malformed(const char* problem, int64_t detail = -1) {
        return {DecodeStatus::Malformed, problem, detail};
    }
    static constexpr DecodeResult OverBudget(const char* problem) { return {DecodeStatus::OverBudget, problem, -1}; }
    bool IsOk() const { return status == DecodeStatus::Ok; }
    bool IsNeedMore() const { return status == DecodeStatus::NeedMore; }
    bool IsMalformed() const { return status == DecodeStatus::Malformed; }
    bool IsOverBudget() const { return status == DecodeStatus::OverBudget; }

    // "unknown token (0xA1)"; empty unless malformed or over budget.
    QString Describe() const;
};

// Inside a span whose length the wire already gave, running out of bytes is a
// broken length, not a wait.
inline DecodeResult Bounded(DecodeResult r, const char* problem) {
    return r.IsNeedMore() ? DecodeResult::Malformed(problem) : r;
}

} // namespace quillmar::tds
