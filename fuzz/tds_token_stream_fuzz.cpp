// Arbitrary bytes as a server's token stream: decoded whole and again split
// in two at a place the input chooses. Both must give the same tokens and
// end the same way; nothing may crash, read out of bounds or grow past the
// limits.
#include "tds/prelogin.h"
#include "tds/token_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace quillmar::tds;

namespace {

// Values compare by content; floating point by its bits, so NaN equals itself.
bool Same(const SqlValue& a, const SqlValue& b) {
    if (a.index() != b.index()) return false;
    if (auto* x = std::get_if<float>(&a)) return std::memcmp(x, std::get_if<float>(&b), sizeof(float)) == 0;
    if (auto* x = std::get_if<double>(&a)) return std::memcmp(x, std::get_if<double>(&b), sizeof(double)) == 0;
    return a == b;
}

struct Seen {
    TokenKind kind;
    std::vector<SqlValue> row;
    size_t columns = 0;
    bool operator==(const Seen& other) const {
        if (kind != other.kind || columns != other.columns || row.size() != other.row.size()) return false;
        for (size_t i = 0; i < row.size(); ++i)
            if (!Same(row[i], other.row[i])) return false;
        return true;
    }
};

DecodeStatus Run(const uint8_t* data, size_t size, size_t cut, std::vector<Seen>& seen) {
    TokenStreamLimits limits;
    limits.maxTokenBytes = 1 << 16;
    limits.maxValueBytes = 1 << 16;
    TokenStreamParser parser(limits);
    DecodeResult d;
    auto drain = [&] {
        for (;;) {
            d = parser.Next();
            if (!d.IsOk()) return;
            Seen s{parser.Kind(), {}, parser.Columns().size()};
            if (parser.Kind() == TokenKind::Row) {
                s.row = parser.Row();
                if (s.row.size() != parser.Columns().size()) std::abort();
            }
            seen.push_back(std::move(s));
        }
    };
    parser.Feed(data, cut);
    drain();
    if (d.IsMalformed()) return d.status;
    parser.Feed(data + cut, size - cut);
    drain();
    return d.status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t cut = size > 1 ? data[0] % size : 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;

    std::vector<Seen> whole, split;
    DecodeStatus a = Run(body, length, length, whole);
    DecodeStatus b = Run(body, length, cut < length ? cut : length, split);
    if (a != b || whole.size() != split.size()) std::abort();
    for (size_t i = 0; i < whole.size(); ++i)
        if (!(whole[i] == split[i])) std::abort();

    PreloginResponse prelogin;
    DecodePreloginResponse(body, length, prelogin);
    return 0;
}
