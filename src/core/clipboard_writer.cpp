#include "core/clipboard_writer.h"

#include "base/errors.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

namespace quillmar {

bool ClipboardWriter::SetText(const QString& text) {
    if (text.isNull()) throw ArgumentMissingError(QStringLiteral("text"));
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) throw InvalidOperationError(QStringLiteral("The clipboard needs the desktop application."));
    if (QThread::currentThread() != app->thread())
        throw InvalidOperationError(QStringLiteral("The clipboard can only be set on the UI thread."));
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(kExcludeFromHistoryType), QByteArrayLiteral("secret"));
    // The clipboard takes ownership and drops what it held before.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    return true;
}

} // namespace quillmar
