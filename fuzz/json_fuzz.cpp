// Reads outside bytes as a stored document and as a project file. Whatever the
// bytes, parsing either succeeds or raises a JSON error; what parses writes
// back (compact and indented) to text that parses strictly to the same value.
#include "base/json.h"

#include <cstdint>
#include <cstdlib>

namespace {

void CheckRoundTrip(const quillmar::json::Value& value) {
    using namespace quillmar::json;
    const ParseOptions strict = ParseOptions::Strict(1 << 24);
    for (const WriteOptions& options : {WriteOptions{}, WriteOptions{2, "\r\n", "\r\n"}}) {
        const QByteArray text = Write(value, options);
        if (!(Parse(text, strict) == value)) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillmar::json;
    const QByteArrayView text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const ParseOptions& options : {ParseOptions::Strict(1 << 20), ParseOptions::Lenient(1 << 20)}) {
        try {
            CheckRoundTrip(Parse(text, options));
        } catch (const quillmar::JsonError&) {
        }
    }
    return 0;
}
