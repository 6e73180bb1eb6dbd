#include "core/signin/authentication_record.h"

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/json.h"

#include <QFile>
#include <QFileInfo>

namespace quillmar {

namespace {

constexpr qsizetype kMaxRecordBytes = 64 * 1024;

struct Field {
    const char16_t* name;
    QString AuthenticationRecord::*member;
};

constexpr Field kFields[] = {
    {u"username", &AuthenticationRecord::username},   {u"authority", &AuthenticationRecord::authority},
    {u"homeAccountId", &AuthenticationRecord::homeAccountId}, {u"tenantId", &AuthenticationRecord::tenantId},
    {u"clientId", &AuthenticationRecord::clientId},   {u"version", &AuthenticationRecord::version},
};

} // namespace

QByteArray AuthenticationRecord::ToJson() const {
    json::Value object = json::Value::MakeObject();
    for (const Field& field : kFields) object.Add(QString::fromUtf16(field.name), this->*field.member);
    return json::Write(object);
}

AuthenticationRecord AuthenticationRecord::FromJson(QByteArrayView text) {
    const json::Value document = json::Parse(text, json::ParseOptions::Strict(kMaxRecordBytes));
    const json::Node root(document);
    if (!document.IsObject()) root.Fail(QStringLiteral("A sign-in record is a JSON object."));
    AuthenticationRecord record;
    record.version.clear();
    for (const Field& field : kFields)
        if (auto member = root.FindValue(QStringView(field.name))) record.*field.member = member->AsString();
    if (record.version != QLatin1String(kVersion))
        throw InvalidOperationError(
            QStringLiteral("The saved sign-in record has version \"%1\", which this program cannot read.").arg(record.version));
    return record;
}

std::optional<AuthenticationRecord> AuthenticationRecord::Load(const QString& path) {
    const FileRead read = AtomicFile::Read(path, kMaxRecordBytes);
    switch (read.found) {
    case FileRead::Found::Missing: return std::nullopt;
    case FileRead::Found::NotAFile:
    case FileRead::Found::Unreadable:
        throw IoError(QStringLiteral("Could not read the sign-in record %1: %2").arg(path, read.problem));
    case FileRead::Found::TooLarge: return std::nullopt;
    case FileRead::Found::File: break;
    }
    try {
        return FromJson(read.bytes);
    } catch (const json::SyntaxError&) {
        return std::nullopt;
    }
}

void AuthenticationRecord::Save(const QString& path) const { AtomicFile::Write(path, ToJson()); }

} // namespace quillmar
