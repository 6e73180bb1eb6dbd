#pragma once

#include "state.h"
#include "tls.h"

#include <QObject>
#include <QTcpServer>

#include <memory>

namespace quillmar::sqlsim {

// The listener and its connections; lives on the simulator's thread.
class Server : public QObject {
    Q_OBJECT
public:
    Server(std::shared_ptr<SharedState> state, std::shared_ptr<const TlsContext> tls);
    ~Server() override;

    bool Listen(quint16 port);
    quint16 Port() const { return listener_.serverPort(); }
    QString ErrorText() const { return listener_.errorString(); }

private:
    void OnNewConnection();

    std::shared_ptr<SharedState> state_;
    std::shared_ptr<const TlsContext> tls_;
    QTcpServer listener_;
    quint16 nextSpid_ = 51;
};

} // namespace quillmar::sqlsim
