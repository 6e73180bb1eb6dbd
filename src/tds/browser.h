#pragma once

#include "tds/transport.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <stop_token>

namespace quillmar::tds {

// The SQL Server Browser (UDP): asked for one named instance, it answers
// with that instance's details, its TCP port among them.

// The request for one instance. Refuses (ArgumentError naming "DataSource")
// an instance name the request cannot carry: over 31 bytes, characters
// outside Latin-1, a ';' that would break the answer's fields, or a NUL that
// would end the name early.
QByteArray EncodeInstanceRequest(const QString& instance);

// The TCP port the answer names for `instance` (its name compared ignoring
// case); none for an answer that is malformed, names another instance, or
// gives no port from 1 to 65535.
std::optional<uint16_t> ParseBrowserAnswer(const QByteArray& datagram, const QString& instance);

// Asks the browser on `host`:`browserPort` for the instance's TCP port, a few
// times within the deadline. `server` names the data source in error texts.
// Raises SqlServerError with the client's numbers: the host does not
// resolve, the browser names no port for the instance, the connect time-out
// passed; OperationCanceledError on a stop request.
QCoro::Task<uint16_t> ResolveInstancePortAsync(QString host, QString instance, uint16_t browserPort, Deadline deadline,
                                               std::stop_token stop, QString server);

} // namespace quillmar::tds
