#include "tds/sql_batch.h"

#include "tds/bytes.h"

namespace quillmar::tds {

QByteArray EncodeAllHeaders(uint64_t transactionDescriptor) {
    QByteArray out;
    ByteWriter w(out);
    w.U32(22); // total length
    w.U32(18); // this header's length
    w.U16(2);  // transaction descriptor
    w.U64(transactionDescriptor);
    w.U32(1); // outstanding requests
    return out;
}

QByteArray EncodeSqlBatch(const QString& text, uint64_t transactionDescriptor) {
    QByteArray out = EncodeAllHeaders(transactionDescriptor);
    out.reserve(out.size() + text.size() * 2);
    ByteWriter(out).Utf16(text);
    return out;
}

} // namespace quillmar::tds
