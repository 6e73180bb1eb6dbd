#pragma once

// RPC requests: the procedure, and each parameter's name, type and value. The
// simulator keeps values as texts in one canonical form per type, the form
// scripts match on: integers and decimals as digits ("42", "-12.3400"), bit as
// "1"/"0", floats in their shortest exact form, dates as "2026-12-01",
// datetime as "2026-12-01T06:00:00.000", datetime2(n), time(n) and
// datetimeoffset(n) with n fraction digits (the last with "+02:00"), GUIDs in
// upper case, binaries as "base64:...", texts as they are.

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace quillmar::sqlsim {

struct RpcParameter {
    QString name;                   // "@hash"; empty when sent by position
    QString wireType;               // the TYPE_INFO as a declaration: "varchar(18)"
    std::optional<QString> value;   // none for NULL
    bool output = false;
};

struct RpcRequest {
    quint64 transactionDescriptor = 0;
    // "sp_executesql" for the well-known procedure id 10, "#<id>" for other
    // ids, else the name the client sent.
    QString procedure;
    std::vector<RpcParameter> parameters;
};

// Decodes one RPC request. On failure gives none and says why in `problem`
// (a malformed layout, or a type the simulator does not read).
std::optional<RpcRequest> DecodeRpc(const QByteArray& data, QString& problem);

// The parameters of a sp_executesql declaration ("@a int, @b decimal(10, 2)
// OUTPUT") as names and types in the normalized form of wire types
// ("decimal(10,2)"); none when the text does not parse.
std::optional<std::vector<std::pair<QString, QString>>> ParseDeclarations(const QString& text);

// A type declaration in lower case without white space, as wire types read.
QString NormalizeType(const QString& type);

} // namespace quillmar::sqlsim
