// Reads outside bytes as a stored document of the history store: unpacked
// under a size cap, decoded by its byte-order mark, parsed strictly. Whatever
// the bytes, each step succeeds or raises its own error (a damaged stream, a
// document over the cap, a JSON error that names the offending member);
// nothing else may escape.
#include "base/errors.h"
#include "monitor/health/monitor_text.h"
#include "monitor/store/stored_document.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <tuple>

namespace {

using quillmar::DateTime;
using quillmar::SharedList;
using quillmar::store::document::Field;

// A record with a member of every kind the documents hold, nested and in
// lists, so that the contract's reader meets every kind of wrong value.
struct Row {
    QString Name{};
    std::optional<qint64> Size{};
    static constexpr QStringView TypeName = u"Row";
    static constexpr auto Fields() {
        return std::tuple{Field<Row, QString>{u"Name", &Row::Name}, Field<Row, std::optional<qint64>>{u"Size", &Row::Size}};
    }
};

struct Zone {
    quillmar::health::HealthState State = quillmar::health::HealthState::Ok;
    QString Summary{};
    static constexpr quillmar::health::HealthArea Area = quillmar::health::HealthArea::Cpu;
    static Zone Failure(quillmar::health::HealthState state, QString summary) { return {state, std::move(summary)}; }
    static constexpr QStringView TypeName = u"Zone";
    static constexpr auto Fields() {
        return std::tuple{Field<Zone, quillmar::health::HealthState>{u"State", &Zone::State},
                          Field<Zone, QString>{u"Summary", &Zone::Summary}};
    }
};

struct Root {
    quillmar::sql::SqlSignIn SignIn = quillmar::sql::SqlSignIn::Entra;
    bool Flag = false;
    int Count = 0;
    double Ratio = 0;
    DateTime TimeUtc{};
    std::optional<DateTime> MaybeUtc{};
    SharedList<Row> Rows{};
    std::optional<SharedList<Row>> Recent{};
    SharedList<QString> Names{};
    Zone Cpu{};
    std::optional<Zone> Extra{};
    static constexpr QStringView TypeName = u"Root";
    static constexpr auto Fields() {
        return std::tuple{Field<Root, quillmar::sql::SqlSignIn>{u"SignIn", &Root::SignIn},
                          Field<Root, bool>{u"Flag", &Root::Flag},
                          Field<Root, int>{u"Count", &Root::Count},
                          Field<Root, double>{u"Ratio", &Root::Ratio},
                          Field<Root, DateTime>{u"TimeUtc", &Root::TimeUtc},
                          Field<Root, std::optional<DateTime>>{u"MaybeUtc", &Root::MaybeUtc},
                          Field<Root, SharedList<Row>>{u"Rows", &Root::Rows},
                          Field<Root, std::optional<SharedList<Row>>>{u"Recent", &Root::Recent},
                          Field<Root, SharedList<QString>>{u"Names", &Root::Names},
                          Field<Root, Zone>{u"Cpu", &Root::Cpu},
                          Field<Root, std::optional<Zone>>{u"Extra", &Root::Extra}};
    }
};

} // namespace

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
        const json::Value value = store::document::ParseStrict(text);
        (void)store::document::ReadValue<Root>(json::Node(value));
    } catch (const JsonError&) {
    }
    return 0;
}
