#pragma once

#include "state.h"
#include "tls.h"

#include <QObject>
#include <QTcpServer>
#include <QUdpSocket>

#include <memory>
#include <optional>
#include <vector>

namespace quillmar::sqlsim {

// The listener and its connections; lives on the simulator's thread.
class Server : public QObject {
    Q_OBJECT
public:
    Server(std::shared_ptr<SharedState> state, std::shared_ptr<const TlsContext> tls);
    ~Server() override;

    bool Listen(quint16 port);
    quint16 Port() const { return listener_.serverPort(); }
    QString ErrorText() const { return errorText_.isEmpty() ? listener_.errorString() : errorText_; }
    // One more listener on a free port of `address`, serving the same way
    // (with its own TLS identity when given one); its port, none when it
    // cannot be bound.
    std::optional<quint16> ListenAlso(const QHostAddress& address, std::shared_ptr<const TlsContext> tls = nullptr);

    // Answers SQL Server Browser requests on UDP 127.0.0.1:`port` for one
    // instance, naming this server's TCP port.
    bool StartBrowser(quint16 port, const QString& instanceName);
    quint16 BrowserPort() const { return browser_.localPort(); }
    QString BrowserErrorText() const { return browser_.errorString(); }

private:
    void OnNewConnection(QTcpServer* listener, const std::shared_ptr<const TlsContext>& tls);
    void OnBrowserRequest();

    std::shared_ptr<SharedState> state_;
    std::shared_ptr<const TlsContext> tls_;
    QTcpServer listener_;
    std::vector<std::unique_ptr<QTcpServer>> extraListeners_;
    QString errorText_;
    QUdpSocket browser_;
    QString instanceName_;
    quint16 nextSpid_ = 51;
};

} // namespace quillmar::sqlsim
