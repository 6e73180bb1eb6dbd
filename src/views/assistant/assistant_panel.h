#pragma once

#include "desktop/view_model_base.h"
#include "views/assistant/assistant_view_model.h"

#include <QtQml/qqmlregistration.h>
#include <QQuickWindow>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QMimeData;

namespace quillmar::desktop {
class DialogHost;
}

namespace quillmar::views {

// What the assistant's panel does beyond its bindings: pictures come in by
// picker, paste and drop; Ctrl+Enter sends; the settings window opens over
// the panel's window. One controller serves every panel that shows the same
// conversation (the dock's and the pop-out window's).
class AssistantPanelController : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(quillmar::views::AssistantViewModel* assistant READ Assistant WRITE SetAssistant NOTIFY assistantChanged FINAL)
    Q_PROPERTY(QStringList pictureFilters READ PictureFilters CONSTANT FINAL)

public:
    // `host` shows the settings window; without one the settings button does nothing.
    explicit AssistantPanelController(desktop::DialogHost* host = nullptr, QObject* parent = nullptr);
    ~AssistantPanelController() override;

    AssistantViewModel* Assistant() const { return assistant_.data(); }
    // A conversation made without a copy action gets one that puts the text
    // on the system clipboard.
    void SetAssistant(AssistantViewModel* assistant);
    static QStringList PictureFilters();

    // The media type a picture file's name says it holds (by its extension,
    // in any case); none for any other name. The bytes are not inspected.
    static std::optional<QString> MediaTypeOf(const QString& fileName);
    // The picture as PNG bytes.
    static QByteArray PngOf(const QImage& image);
    // Attaches one picture file to the conversation: a name that is no
    // picture, a file over the picture limit (by its size, before it is
    // read) and a file that cannot be read are refused with the reason in the
    // conversation's error. True when the picture was attached.
    static bool AttachFile(AssistantViewModel& conversation, const QString& path);
    // Attaches local files in order, stopping at the first refused.
    static bool AttachFiles(AssistantViewModel& conversation, const QList<QUrl>& files);
    // Pasted or dropped data: a bitmap is attached as PNG; otherwise the
    // picture files among the local files, in order. False when the data held
    // neither (a paste then goes on to the question box as text).
    bool TryAttach(const QMimeData& data);

    // The system clipboard through TryAttach.
    Q_INVOKABLE bool paste();
    // Files picked or dropped.
    Q_INVOKABLE void attachFiles(const QList<QUrl>& files);
    // A dropped bitmap in any picture format Qt reads.
    Q_INVOKABLE void attachBitmap(const QByteArray& bytes);
    // Whether a drag carrying these formats can be dropped (files or a bitmap).
    Q_INVOKABLE bool canDrop(const QStringList& formats) const;
    // Ctrl+Enter: sends (or answers a waiting action) when the conversation can.
    Q_INVOKABLE void send();
    // Shows the settings window modally over `owner`; when it closes,
    // whatever its result, the conversation reads its setup again and
    // `settingsClosed` follows.
    Q_INVOKABLE void openSettings(QQuickWindow* owner);

    static QString NotAPictureText(const QString& fileName);
    static QString UnreadableText(const QString& fileName, const QString& reason);

signals:
    void assistantChanged();
    void settingsClosed();

private:
    desktop::OwnedTask<void> SettingsAsync(QPointer<QQuickWindow> owner, std::stop_token token);

    QPointer<desktop::DialogHost> host_;
    QPointer<AssistantViewModel> assistant_;
};

} // namespace quillmar::views
