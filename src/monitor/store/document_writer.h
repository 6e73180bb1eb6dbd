#pragma once

// A writer of stored documents in the collector's form (members in table
// order, absent values left out, "area" last in an area result, times in ISO
// 8601 with the fraction's trailing zeros dropped and Z for UTC, the text in
// UTF-16 little-endian, gzip). The monitor itself only reads the store; this
// serves what stands in for a collector (a simulated history store) and lets
// what the reader makes of a document be written back and compared with it.

#include "monitor/store/stored_document.h"

#include "base/json.h"

#include <QByteArray>
#include <QString>

#include <tuple>

#include <zlib.h>

namespace quillmar::store::document {

// gzip as the collector writes it, for documents the fixtures do not hold.
inline QByteArray Gzip(const QByteArray& data) {
    z_stream s{};
    if (deflateInit2(&s, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    QByteArray out(static_cast<qsizetype>(deflateBound(&s, static_cast<uLong>(data.size()))) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&s, Z_FINISH) == Z_STREAM_END;
    out.resize(done ? static_cast<qsizetype>(s.total_out) : 0);
    deflateEnd(&s);
    return out;
}

// The text in UTF-16 little-endian, as the collector stores it.
inline QByteArray Utf16(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

inline QString IsoText(const DateTime& time) {
    QString text = time.ToString(u"yyyy-MM-ddTHH:mm:ss");
    const qint64 fraction = time.Ticks() % TimeSpan::TicksPerSecond;
    if (fraction != 0) {
        QString digits = QStringLiteral("%1").arg(fraction, 7, 10, QLatin1Char('0'));
        while (digits.endsWith(u'0')) digits.chop(1);
        text += u'.' + digits;
    }
    if (time.Kind() == DateTimeKind::Utc) text += u'Z';
    return text;
}

template <typename T>
bool Present(const T& value) {
    if constexpr (IsOptional<T>::value) {
        return value.has_value();
    } else if constexpr (std::is_same_v<T, QString>) {
        return !value.isNull();
    } else {
        return true;
    }
}

template <typename T>
json::Value Write(const T& value);

template <StoredRecord R>
json::Value WriteRecord(const R& record) {
    json::Value object = json::Value::MakeObject();
    std::apply(
        [&](const auto&... field) {
            (
                [&](const auto& f) {
                    const auto& member = record.*(f.member);
                    using T = std::remove_cvref_t<decltype(member)>;
                    if (!Present(member)) return;
                    if constexpr (std::is_same_v<T, DateTime> || std::is_same_v<T, std::optional<DateTime>>) {
                        if (IsDay(f)) {
                            DateTime day;
                            if constexpr (IsOptional<T>::value) {
                                day = *member;
                            } else {
                                day = member;
                            }
                            object.Add(JsonName(f.name), day.ToString(u"yyyy-MM-dd"));
                            return;
                        }
                    }
                    object.Add(JsonName(f.name), Write(member));
                }(field),
                ...);
        },
        R::Fields());
    if constexpr (AreaRecord<R>) object.Add(QStringLiteral("area"), quillmar::NameOf(R::Area));
    return object;
}

template <typename T>
json::Value Write(const T& value) {
    if constexpr (IsOptional<T>::value) {
        return value ? Write(*value) : json::Value();
    } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, qint64> ||
                         std::is_same_v<T, double> || std::is_same_v<T, QString>) {
        return json::Value(value);
    } else if constexpr (std::is_same_v<T, Real>) {
        return json::Value(static_cast<double>(value));
    } else if constexpr (std::is_same_v<T, DateTime>) {
        return json::Value(IsoText(value));
    } else if constexpr (quillmar::NamedEnum<T>) {
        return json::Value(quillmar::NameOf(value));
    } else if constexpr (IsList<T>::value) {
        json::Value array = json::Value::MakeArray();
        for (const auto& element : value) array.Append(Write(element));
        return array;
    } else {
        return WriteRecord(value);
    }
}

// A whole stored document of a record, as the collector keeps it in the
// store's varbinary column.
template <StoredRecord R>
QByteArray Pack(const R& record) {
    return Gzip(Utf16(QString::fromUtf8(json::Write(WriteRecord(record)))));
}

} // namespace quillmar::store::document
