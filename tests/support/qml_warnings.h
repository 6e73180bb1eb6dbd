#pragma once

// QML's own warnings and errors (a binding that reads a gone object, a
// type error, a binding loop) are faults of the views: every test program
// fails the test during which one is printed. A test that provokes one on
// purpose says so with a QmlWarningsExpected for its span.

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <atomic>

namespace quillmar::test {

namespace qml_warnings_detail {
inline std::atomic<int>& Expected() {
    static std::atomic<int> expected{0};
    return expected;
}
inline std::atomic<int>& Seen() {
    static std::atomic<int> seen{0};
    return seen;
}
inline QtMessageHandler& Previous() {
    static QtMessageHandler previous = nullptr;
    return previous;
}
} // namespace qml_warnings_detail

// A warning or error of the QML engine: its category, or the place in a QML
// file that the engine puts before the message. Looked at for warnings only,
// so the check costs nothing on the usual debug output.
inline bool IsQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return false;
    const char* category = context.category != nullptr ? context.category : "";
    if (qstrcmp(category, "qml") == 0 || qstrcmp(category, "js") == 0) return true;
    if (context.file != nullptr && QByteArray(context.file).endsWith(".qml")) return true;
    const qsizetype at = message.indexOf(QLatin1String(".qml:"));
    return at >= 0 && at + 5 < message.size() && message.at(at + 5).isDigit();
}

// Installs the check once for the whole program (the test programs' main).
inline void InstallQmlWarningCheck() {
    qml_warnings_detail::Previous() = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (IsQmlWarning(type, context, message)) {
                ++qml_warnings_detail::Seen();
                if (qml_warnings_detail::Expected() == 0) ADD_FAILURE() << "QML said: " << message.toStdString();
            }
            if (QtMessageHandler previous = qml_warnings_detail::Previous()) previous(type, context, message);
        });
}

// While one lives, QML warnings are counted and not failures.
class QmlWarningsExpected {
public:
    QmlWarningsExpected() : start_(qml_warnings_detail::Seen()) { ++qml_warnings_detail::Expected(); }
    ~QmlWarningsExpected() { --qml_warnings_detail::Expected(); }
    QmlWarningsExpected(const QmlWarningsExpected&) = delete;
    QmlWarningsExpected& operator=(const QmlWarningsExpected&) = delete;

    // The QML warnings printed since it was made.
    int Count() const { return qml_warnings_detail::Seen() - start_; }

private:
    int start_;
};

} // namespace quillmar::test
