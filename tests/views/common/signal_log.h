#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QStringList>

namespace quillmar::views::test {

// Records the names of the change signals an object raises, in order.
class SignalLog : public QObject {
    Q_OBJECT
public:
    explicit SignalLog(QObject* watched) {
        const QMetaObject* meta = watched->metaObject();
        const QMetaMethod fired = metaObject()->method(metaObject()->indexOfSlot("Fired()"));
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0)
                connect(watched, method, this, fired);
        }
    }

    QStringList Take() { return std::exchange(names_, {}); }

private slots:
    void Fired() { names_.append(QString::fromLatin1(senderSignal().name())); }

private:
    QMetaMethod senderSignal() const { return sender()->metaObject()->method(senderSignalIndex()); }
    QStringList names_;
};

} // namespace quillmar::views::test
