#pragma once

// The stored-document writer under the names the store's tests use, and the
// fixtures written by the script beside these tests.

#include "monitor/store/document_writer.h"

#include "base/errors.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace quillmar::store::document::test {

using document::Gzip;
using document::IsoText;
using document::Utf16;
using document::Write;
using document::WriteRecord;

// A stored document written by the fixture script beside these tests.
inline QByteArray Fixture(const char* name) {
    QFile file(QStringLiteral(QUILLMAR_SOURCE_DIR "/tests/monitor/store/fixtures/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly)) throw FileNotFoundError(file.fileName());
    return file.readAll();
}

} // namespace quillmar::store::document::test
