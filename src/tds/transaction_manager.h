#pragma once

#include <QByteArray>

#include <cstdint>

namespace quillmar::tds {

// The transaction manager requests this client sends: begin a local
// transaction (keeping the session's isolation level), commit it, or roll it
// back, each without a name and without starting another.
enum class TransactionRequest : uint16_t { Begin = 5, Commit = 7, Rollback = 8 };

// The request's body: ALL_HEADERS with the session's transaction descriptor
// (0 before a transaction begins), the request type and its fields.
QByteArray EncodeTransactionRequest(TransactionRequest request, uint64_t transactionDescriptor);

} // namespace quillmar::tds
