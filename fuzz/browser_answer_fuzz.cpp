// The SQL Server Browser's answer is a UDP datagram anyone on the network can
// send. Whatever its bytes, reading it must not crash and may only give a
// port from 1 to 65535 of the instance asked for; bytes past the answer's
// own length change nothing, and neither does the case of the name. The
// request for a name is refused or carries exactly that name, and an answer
// naming that instance and a port gives the port back.
//
// Input: one byte n, then n mod 40 bytes of instance name (Latin-1), then
// the datagram. Seed with the answers in fuzz/corpus/browser_answer (copy
// them first: libFuzzer writes into its corpus):
//   cp -r fuzz/corpus/browser_answer /tmp/browser-corpus
//   build-fuzz/fuzz/browser_answer_fuzz -max_total_time=120 /tmp/browser-corpus
#include "base/errors.h"
#include "tds/browser.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace quillmar::tds;

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "browser answer invariant broken: %s\n", what);
    std::abort();
}

QByteArray Answer(const QByteArray& text) {
    QByteArray out;
    out.append(char(0x05));
    out.append(char(text.size() & 0xFF));
    out.append(char((text.size() >> 8) & 0xFF));
    return out + text;
}

// Swaps the case of every ASCII letter.
QString SwapAsciiCase(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
        else if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    }
    return out;
}

void CheckAnswer(const QByteArray& datagram, const QString& instance) {
    const std::optional<uint16_t> port = ParseBrowserAnswer(datagram, instance);
    const bool answer = datagram.size() >= 3 && uint8_t(datagram[0]) == 0x05;
    const qsizetype length = answer ? uint8_t(datagram[1]) | (qsizetype(uint8_t(datagram[2])) << 8) : 0;
    const bool whole = answer && datagram.size() >= 3 + length;
    if (port && (*port == 0 || !whole)) Broken("a port from something that is no whole answer");
    if (whole) {
        if (ParseBrowserAnswer(datagram.left(3 + length), instance) != port ||
            ParseBrowserAnswer(datagram + QByteArray("InstanceName;x;tcp;1;;"), instance) != port)
            Broken("the bytes after the answer count");
    }
    if (ParseBrowserAnswer(datagram, SwapAsciiCase(instance)) != port) Broken("the name's case counts");
}

void CheckRequest(const QString& instance, uint16_t port) {
    QByteArray request;
    try {
        request = EncodeInstanceRequest(instance);
    } catch (const quillmar::ArgumentError&) {
        return;
    }
    if (request.size() != instance.size() + 2 || request.size() > 33 || request[0] != 0x04 || request.back() != '\0' ||
        request.mid(1, instance.size()) != instance.toLatin1() || request.indexOf('\0') != request.size() - 1)
        Broken("the request does not carry exactly the name");
    const QByteArray record = "ServerName;H;InstanceName;" + instance.toLatin1() +
                              ";IsClustered;No;Version;16.0.1000.6;tcp;" + QByteArray::number(port) + ";;";
    if (ParseBrowserAnswer(Answer(record), instance) != port) Broken("an answer naming the instance was not read");
    if (ParseBrowserAnswer(Answer("ServerName;H;InstanceName;" + instance.toLatin1() + "x;tcp;1;;"), instance))
        Broken("an answer naming another instance was read");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t nameSize = std::min<std::size_t>(data[0] % 40, size - 1);
    const QString instance = QString::fromLatin1(reinterpret_cast<const char*>(data + 1), qsizetype(nameSize));
    const QByteArray datagram(reinterpret_cast<const char*>(data + 1 + nameSize), qsizetype(size - 1 - nameSize));
    CheckAnswer(datagram, instance);
    CheckRequest(instance, uint16_t(1 + (data[0] * 257u + size) % 65535));
    return 0;
}
