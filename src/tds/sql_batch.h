#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace quillmar::tds {

// ALL_HEADERS with the transaction descriptor header (0 outside a
// transaction) and one outstanding request: what every request starts with.
QByteArray EncodeAllHeaders(uint64_t transactionDescriptor);

// A SQL batch: ALL_HEADERS, then the text as UTF-16LE.
QByteArray EncodeSqlBatch(const QString& text, uint64_t transactionDescriptor = 0);

} // namespace quillmar::tds
