#include "tds/transaction_manager.h"

#include "tds/bytes.h"
#include "tds/sql_batch.h"

namespace quillmar::tds {

QByteArray EncodeTransactionRequest(TransactionRequest request, uint64_t transactionDescriptor) {
    QByteArray out = EncodeAllHeaders(transactionDescriptor);
    ByteWriter w(out);
    w.U16(uint16_t(request));
    switch (request) {
    case TransactionRequest::Begin:
        w.U8(0); // isolation level: unchanged
        w.U8(0); // no name
        break;
    case TransactionRequest::Commit:
    case TransactionRequest::Rollback:
        w.U8(0); // no name
        w.U8(0); // flags: no new transaction after it
        break;
    }
    return out;
}

} // namespace quillmar::tds
