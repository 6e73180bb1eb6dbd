#include "simulator.h"

#include "base/errors.h"
#include "server.h"
#include "state.h"

#include <QFile>
#include <QThread>

namespace quillmar::sqlsim {

// The server's own thread, with an object living on it to run calls there.
class Simulator::Thread {
public:
    Thread() {
        thread_.setObjectName(QStringLiteral("sqlsim"));
        context_.moveToThread(&thread_);
        thread_.start();
    }
    ~Thread() {
        Run([this] { server_.reset(); });
        thread_.quit();
        thread_.wait();
    }

    template <typename F>
    void Run(F f) {
        QMetaObject::invokeMethod(&context_, f, Qt::BlockingQueuedConnection);
    }

    std::unique_ptr<Server> server_;

private:
    QThread thread_;
    QObject context_;
};

Simulator::Simulator() : state_(std::make_shared<SharedState>()) {}

Simulator::~Simulator() { Stop(); }

void Simulator::LoadScriptFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileNotFoundError(QStringLiteral("Could not read the script '%1': %2").arg(path, file.errorString()));
    LoadScriptJson(file.readAll());
}

void Simulator::LoadScriptJson(const QByteArray& json) { state_->SetScript(ParseScript(json)); }

void Simulator::SetClock(std::function<qint64()> now) {
    QMutexLocker lock(&state_->mutex);
    state_->now = std::move(now);
}

QStringList Simulator::ExtraServerNames() const { return extraServerNames_; }

quint16 Simulator::Start(const StartOptions& options) {
    if (thread_) throw InvalidOperationError(QStringLiteral("The simulator is already running."));
    CertificateAndKey identity;
    if (!options.certificateFile.isEmpty() || !options.keyFile.isEmpty()) {
        QFile cert(options.certificateFile);
        QFile key(options.keyFile.isEmpty() ? options.certificateFile : options.keyFile);
        if (!cert.open(QIODevice::ReadOnly))
            throw FileNotFoundError(QStringLiteral("Could not read the certificate '%1'.").arg(cert.fileName()));
        if (!key.open(QIODevice::ReadOnly))
            throw FileNotFoundError(QStringLiteral("Could not read the key '%1'.").arg(key.fileName()));
        identity = {cert.readAll(), key.readAll()};
    } else {
        identity = MakeSelfSignedCertificate(options.certificateHost);
    }
    auto tls = std::make_shared<const TlsContext>(identity);

    {
        QMutexLocker lock(&state_->mutex);
        state_->keytab = options.keytabFile;
    }
    auto thread = std::make_unique<Thread>();
    bool listening = false;
    QString error;
    thread->Run([&] {
        thread->server_ = std::make_unique<Server>(state_, tls);
        listening = thread->server_->Listen(options.port);
        port_ = thread->server_->Port();
        error = thread->server_->ErrorText();
        if (listening && options.browserPort) {
            listening = thread->server_->StartBrowser(*options.browserPort, options.instanceName);
            browserPort_ = thread->server_->BrowserPort();
            if (!listening)
                error = QStringLiteral("(browser on UDP %1) %2").arg(*options.browserPort).arg(thread->server_->BrowserErrorText());
        }
        for (int i = 0; listening && i < options.extraListeners; ++i) {
            const QHostAddress address(quint32(0x7F000002u + quint32(i % 253)));
            const std::optional<quint16> port = thread->server_->ListenAlso(
                address, options.certificatePerListener
                             ? std::make_shared<const TlsContext>(IssueCertificate(identity, address.toString()))
                             : nullptr);
            if (!port) {
                listening = false;
                error = QStringLiteral("(extra listener on %1) %2").arg(address.toString(), thread->server_->ErrorText());
                break;
            }
            extraServerNames_.append(address.toString() + QStringLiteral(",%1").arg(*port));
        }
    });
    if (!listening) throw IoError(QStringLiteral("Could not listen on 127.0.0.1:%1: %2").arg(options.port).arg(error));
    thread_ = std::move(thread);
    certificatePem_ = identity.certificatePem;
    return port_;
}

void Simulator::Stop() { thread_.reset(); }

quint16 Simulator::Port() const { return port_; }

quint16 Simulator::BrowserPort() const { return browserPort_; }

QString Simulator::ServerName() const { return QStringLiteral("127.0.0.1,%1").arg(port_); }

QByteArray Simulator::CertificatePem() const { return certificatePem_; }

QStringList Simulator::Statements() const {
    QMutexLocker lock(&state_->mutex);
    return state_->statements;
}

std::vector<RecordedRequest> Simulator::Requests() const {
    QMutexLocker lock(&state_->mutex);
    return state_->requests;
}

std::vector<RecordedLogin> Simulator::Logins() const {
    QMutexLocker lock(&state_->mutex);
    return state_->logins;
}

int Simulator::AttentionCount() const {
    QMutexLocker lock(&state_->mutex);
    return state_->attentions;
}

int Simulator::OpenConnections() const {
    QMutexLocker lock(&state_->mutex);
    return state_->openConnections;
}

void Simulator::ClearRecords() {
    QMutexLocker lock(&state_->mutex);
    state_->statements.clear();
    state_->requests.clear();
    state_->logins.clear();
    state_->attentions = 0;
}

} // namespace quillmar::sqlsim
