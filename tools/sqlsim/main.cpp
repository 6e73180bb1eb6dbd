// sqlsim: a SQL Server simulator speaking TDS 7.4 over TLS on 127.0.0.1,
// answering statements from a JSON script. Runs until interrupted.

#include "base/errors.h"
#include "simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sqlsim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("SQL Server simulator for tests and demos"));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 picks a free one)."),
                                  QStringLiteral("P"), QStringLiteral("1433"));
    const QCommandLineOption script(QStringLiteral("script"), QStringLiteral("The JSON script to answer from."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("Certificate in PEM (default: made at start)."),
                                  QStringLiteral("F"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Private key in PEM."), QStringLiteral("F"));
    const QCommandLineOption host(QStringLiteral("cert-host"),
                                  QStringLiteral("Host name of the certificate made at start (default localhost)."),
                                  QStringLiteral("NAME"), QStringLiteral("localhost"));
    const QCommandLineOption browser(QStringLiteral("browser-port"),
                                     QStringLiteral("Also answer SQL Server Browser requests on this UDP port."),
                                     QStringLiteral("P"));
    const QCommandLineOption instance(QStringLiteral("instance"),
                                      QStringLiteral("The instance name the browser answers for (default SQLSIM)."),
                                      QStringLiteral("NAME"), QStringLiteral("SQLSIM"));
    const QCommandLineOption keytab(QStringLiteral("keytab"),
                                    QStringLiteral("Keytab with the service keys for integrated (Kerberos) sign-in."),
                                    QStringLiteral("F"));
    const QCommandLineOption extra(QStringLiteral("extra-listeners"),
                                   QStringLiteral("More listeners, each a distinct server on 127.0.0.2, 127.0.0.3, ... "
                                                  "with a free port of its own."),
                                   QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption perListener(
        QStringLiteral("cert-per-listener"),
        QStringLiteral("Each extra listener presents a certificate of its own for its address, issued by the "
                       "server's certificate (a CA's)."));
    parser.addOptions({port, script, cert, key, host, browser, instance, keytab, extra, perListener});
    parser.process(app);

    bool portOk = false;
    const uint portValue = parser.value(port).toUInt(&portOk);
    if (!portOk || portValue > 65535) {
        std::fprintf(stderr, "sqlsim: --port takes 0 to 65535\n");
        return 2;
    }
    if (parser.isSet(cert) != parser.isSet(key)) {
        std::fprintf(stderr, "sqlsim: --cert and --key go together\n");
        return 2;
    }
    bool extraOk = false;
    const int extraValue = parser.value(extra).toInt(&extraOk);
    if (!extraOk || extraValue < 0 || extraValue > 20000) {
        std::fprintf(stderr, "sqlsim: --extra-listeners takes 0 to 20000\n");
        return 2;
    }
    quillmar::sqlsim::Simulator simulator;
    try {
        if (parser.isSet(script)) simulator.LoadScriptFile(parser.value(script));
        quillmar::sqlsim::StartOptions options;
        options.port = quint16(portValue);
        options.certificateFile = parser.value(cert);
        options.keyFile = parser.value(key);
        options.certificateHost = parser.value(host);
        options.keytabFile = parser.value(keytab);
        options.extraListeners = extraValue;
        options.certificatePerListener = parser.isSet(perListener);
        if (parser.isSet(browser)) {
            const uint browserPort = parser.value(browser).toUInt(&portOk);
            if (!portOk || browserPort > 65535) {
                std::fprintf(stderr, "sqlsim: --browser-port takes 0 to 65535\n");
                return 2;
            }
            options.browserPort = quint16(browserPort);
            options.instanceName = parser.value(instance);
        }
        const quint16 listening = simulator.Start(options);
        std::printf("listening on 127.0.0.1:%u\n", unsigned(listening));
        if (options.browserPort) std::printf("browser on udp 127.0.0.1:%u\n", unsigned(simulator.BrowserPort()));
        for (const QString& name : simulator.ExtraServerNames())
            std::printf("also listening on %s\n", qPrintable(QString(name).replace(u',', u':')));
        std::fflush(stdout);
    } catch (const quillmar::Error& e) {
        std::fprintf(stderr, "sqlsim: %s\n", e.what());
        return 1;
    }
    return app.exec();
}
