// Reads outside bytes as a stored document of the history store: unpacked
// under a size cap, decoded by its byte-order mark, parsed strictly and bound
// to the report and the inventory records. Whatever the bytes, each step
// succeeds or raises its own error (a damaged stream, a document over the
// cap, a JSON error that names the offending member); nothing else may
// escape.
#include "base/errors.h"
#include "monitor/health/health_report.h"
#include "monitor/health/monitor_text.h"
#include "monitor/inventory/inventory_records.h"
#include "monitor/store/stored_document.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillmar;
    const QByteArrayView blob(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // A small cap keeps runs fast; the cap's own path is the same at any size.
    QByteArray bytes;
    try {
        bytes = store::document::Inflate(blob, 1 << 20);
    } catch (const FormatError&) {
        // Not gzip: read the bytes as if they had been unpacked.
        bytes = QByteArray(blob.data(), blob.size());
    } catch (const health::MonitorException&) {
        return 0;
    }
    const QString text = store::document::DecodeText(bytes);
    // Decoding leaves no unpaired surrogate.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            std::abort();
        }
    }
    try {
        const std::optional<health::HealthReport> report = store::document::ReadDocument<health::HealthReport>(text);
        // The computed members hold on whatever was read.
        if (report) (void)report->Overall();
    } catch (const JsonError&) {
    }
    try {
        (void)store::document::ReadDocument<inventory::ServerInventory>(text);
    } catch (const JsonError&) {
    }
    return 0;
}
