#include "tds/browser.h"

#include "base/async.h"
#include "base/errors.h"
#include "tds/errors.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace quillmar::tds {

namespace {
constexpr uint8_t kInstanceRequest = 0x04;
constexpr uint8_t kAnswer = 0x05;
constexpr qsizetype kMaxInstanceBytes = 31; // and the terminating zero
constexpr int kAttempts = 3;
constexpr std::chrono::seconds kAttemptWait{1};
} // namespace

QByteArray EncodeInstanceRequest(const QString& instance) {
    const bool latin1 = std::all_of(instance.begin(), instance.end(), [](QChar c) { return c.unicode() <= 0xFF; });
    // A zero would end the name early: the browser would be asked for another instance.
    if (!latin1 || instance.size() > kMaxInstanceBytes || instance.contains(QLatin1Char(';')) ||
        instance.contains(QChar(u'\0')) || instance.isEmpty())
        throw ArgumentError(QStringLiteral("The instance name '%1' cannot be asked for: it takes up to %2 Latin-1 characters without ';' or NUL.")
                                .arg(instance)
                                .arg(kMaxInstanceBytes),
                            QStringLiteral("DataSource"));
    QByteArray out;
    out.append(char(kInstanceRequest));
    out.append(instance.toLatin1());
    out.append('\0');
    return out;
}

std::optional<uint16_t> ParseBrowserAnswer(const QByteArray& datagram, const QString& instance) {
    if (datagram.size() < 3 || uint8_t(datagram[0]) != kAnswer) return std::nullopt;
    const qsizetype size = uint8_t(datagram[1]) | (qsizetype(uint8_t(datagram[2])) << 8);
    if (datagram.size() < 3 + size) return std::nullopt;
    const QString text = QString::fromLatin1(datagram.constData() + 3, size);
    // Instances are separated by ";;", each a list of "name;value" pairs.
    for (const QString& record : text.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
        const QStringList fields = record.split(QLatin1Char(';'));
        std::optional<QString> name, tcp;
        for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
            if (fields[i].compare(QLatin1String("InstanceName"), Qt::CaseInsensitive) == 0) name = fields[i + 1];
            if (fields[i].compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0) tcp = fields[i + 1];
        }
        if (!name || name->compare(instance, Qt::CaseInsensitive) != 0 || !tcp) continue;
        bool ok = false;
        const uint port = tcp->toUInt(&ok);
        if (ok && port >= 1 && port <= 65535) return uint16_t(port);
    }
    return std::nullopt;
}

QCoro::Task<uint16_t> ResolveInstancePortAsync(QString host, QString instance, uint16_t browserPort, Deadline deadline,
                                               std::stop_token stop, QString server) {
    const QByteArray request = EncodeInstanceRequest(instance);
    auto left = [&deadline]() -> std::optional<std::chrono::milliseconds> {
        if (deadline == NoDeadline()) return std::nullopt;
        return std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()), std::chrono::milliseconds(0));
    };
    auto timedOut = [&server] { return SqlServerError::Client(ClientError::ConnectTimeout, ClientText::ConnectTimeout(server)); };
    QUdpSocket socket;
    // The waits resume from the event loop, never inside the socket's own
    // signals, so the socket may go with this frame.
    socket.connectToHost(host, browserPort);
    while (socket.state() != QAbstractSocket::ConnectedState) {
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            if (socket.error() == QAbstractSocket::HostNotFoundError)
                throw SqlServerError::Client(ClientError::HostNotFound, ClientText::HostNotFound(server));
            throw SqlServerError::Client(ClientError::InstanceNotFound, ClientText::InstanceNotFound(server, instance));
        }
        try {
            co_await async::WaitSignal(&socket, &QAbstractSocket::stateChanged, stop, left());
        } catch (const TimeoutError&) {
            throw timedOut();
        }
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        socket.write(request);
        const Deadline until = std::min(deadline, Deadline(Clock::now() + kAttemptWait));
        for (;;) {
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram answer = socket.receiveDatagram(64 * 1024);
                if (const auto port = ParseBrowserAnswer(answer.data(), instance)) co_return *port;
            }
            // Nothing listens on the browser's port (the network said so).
            if (socket.error() == QAbstractSocket::ConnectionRefusedError) break;
            const auto wait = std::max(std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()), std::chrono::milliseconds(0));
            try {
                co_await async::WaitSignal(&socket, &QIODevice::readyRead, stop, wait);
            } catch (const TimeoutError&) {
                if (Clock::now() >= deadline) throw timedOut();
                break;
            }
        }
        if (socket.error() == QAbstractSocket::ConnectionRefusedError) break;
    }
    throw SqlServerError::Client(ClientError::InstanceNotFound, ClientText::InstanceNotFound(server, instance));
}

} // namespace quillmar::tds
