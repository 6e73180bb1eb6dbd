#include "views/assistant/assistant_panel.h"

#include "assistant/assistant_images.h"
#include "base/errors.h"
#include "core/clipboard_writer.h"
#include "desktop/dialog_host.h"
#include "desktop/error_text.h"
#include "desktop/image_bytes.h"
#include "views/assistant/assistant_settings_view_model.h"
#include "views/assistant/assistant_types.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickWindow>

namespace quillmar::views {

AssistantPanelController::AssistantPanelController(desktop::DialogHost* host, QObject* parent)
    : ViewModelBase(parent), host_(host) {}

AssistantPanelController::~AssistantPanelController() = default;

void AssistantPanelController::SetAssistant(AssistantViewModel* assistant) {
    if (assistant_ == assistant) return;
    assistant_ = assistant;
    if (assistant && !assistant->HasCopyAction()) {
        assistant->SetCopyAction([](const QString& text) {
            try {
                return ClipboardWriter::SetText(text);
            } catch (const std::exception&) {
                return false;
            }
        });
    }
    emit assistantChanged();
}

QStringList AssistantPanelController::PictureFilters() {
    return {QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp)")};
}

std::optional<QString> AssistantPanelController::MediaTypeOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0) return std::nullopt;
    const QString extension = fileName.mid(dot).toLower();
    if (extension == QLatin1String(".png")) return QStringLiteral("image/png");
    if (extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg")) return QStringLiteral("image/jpeg");
    if (extension == QLatin1String(".gif")) return QStringLiteral("image/gif");
    if (extension == QLatin1String(".webp")) return QStringLiteral("image/webp");
    return std::nullopt;
}

QByteArray AssistantPanelController::PngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString AssistantPanelController::NotAPictureText(const QString& fileName) {
    return fileName + QStringLiteral(" is not a PNG, JPEG, GIF or WebP.");
}

QString AssistantPanelController::UnreadableText(const QString& fileName, const QString& reason) {
    return fileName + QStringLiteral(" could not be read: ") + reason;
}

bool AssistantPanelController::AttachFile(AssistantViewModel& conversation, const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const auto mediaType = MediaTypeOf(name);
    if (!mediaType) {
        conversation.SetError(NotAPictureText(name));
        return false;
    }
    const auto tooLarge = [&conversation](qint64 size) {
        try {
            assistant::AssistantImages::CheckSize(size);
            return false;
        } catch (const assistant::AssistantException& e) {
            conversation.SetError(e.Message());
            return true;
        }
    };
    // A file over the limit is refused by its size, before it is opened.
    if (tooLarge(info.size())) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        conversation.SetError(UnreadableText(name, file.errorString()));
        return false;
    }
    // The file may grow after its size was read: one byte past the limit is
    // enough for the limit to refuse it.
    const QByteArray bytes = file.read(assistant::AssistantImages::kMaxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        conversation.SetError(UnreadableText(name, file.errorString()));
        return false;
    }
    if (tooLarge(bytes.size())) return false;
    return conversation.addImage(*mediaType, bytes);
}

bool AssistantPanelController::AttachFiles(AssistantViewModel& conversation, const QList<QUrl>& files) {
    for (const QUrl& file : files) {
        if (!file.isLocalFile()) continue;
        if (!AttachFile(conversation, file.toLocalFile())) return false;
    }
    return true;
}

bool AssistantPanelController::TryAttach(const QMimeData& data) {
    if (!assistant_) return false;
    if (data.hasImage()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (!image.isNull()) {
            // The conversation's error says why when it refuses the picture.
            assistant_->addImage(QStringLiteral("image/png"), PngOf(image));
            return true;
        }
    }
    QList<QUrl> pictures;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile() && MediaTypeOf(url.fileName())) pictures << url;
    }
    if (pictures.isEmpty()) return false;
    AttachFiles(*assistant_, pictures);
    return true;
}

bool AssistantPanelController::paste() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    const QMimeData* data = clipboard->mimeData();
    return data != nullptr && TryAttach(*data);
}

void AssistantPanelController::attachFiles(const QList<QUrl>& files) {
    if (assistant_) AttachFiles(*assistant_, files);
}

void AssistantPanelController::attachBitmap(const QByteArray& bytes) {
    if (!assistant_) return;
    QImage image;
    if (bytes.size() > desktop::ImageBytes::kMaxBytes || !image.loadFromData(bytes)) {
        assistant_->SetError(QStringLiteral("The dropped picture could not be read."));
        return;
    }
    assistant_->addImage(QStringLiteral("image/png"), PngOf(image));
}

bool AssistantPanelController::canDrop(const QStringList& formats) const {
    for (const QString& format : formats) {
        if (format == QLatin1String("text/uri-list") || format.startsWith(QLatin1String("image/"))) return true;
    }
    return false;
}

void AssistantPanelController::send() {
    if (assistant_ && assistant_->SendCommand()->CanExecute()) assistant_->SendCommand()->execute();
}

void AssistantPanelController::openSettings(QQuickWindow* owner) {
    if (!assistant_ || !host_ || owner == nullptr) return;
    Start(SettingsAsync(owner, LifetimeToken()));
}

desktop::OwnedTask<void> AssistantPanelController::SettingsAsync(QPointer<QQuickWindow> owner, std::stop_token token) {
    // The window goes on a later turn of the event loop: its view model goes
    // after it, so its bindings never read a view model that is gone.
    const auto later = [](QObject* object) { object->deleteLater(); };
    std::unique_ptr<AssistantSettingsViewModel, decltype(later)> viewModel(
        new AssistantSettingsViewModel(assistant_->Service()), later);
    // (Literals of QStringLiteral are kept out of the coroutine's frame: GCC
    // cannot place them there.)
    const QUrl file = AssistantQml(QStringLiteral("AssistantSettingsWindow"));
    QVariantMap properties;
    properties.insert(QString::fromLatin1("viewModel"), QVariant::fromValue<QObject*>(viewModel.get()));
    try {
        co_await host_->AskAsync(file, properties, owner.data(), token);
    } catch (const OperationCanceledError&) {
        throw;
    } catch (const std::exception& e) {
        // Whatever happened to the window, the setup is read again below.
        if (assistant_) assistant_->SetError(desktop::ErrorText::Short(e));
    }
    if (assistant_) assistant_->refresh();
    emit settingsClosed();
}

} // namespace quillmar::views

#include "moc_assistant_panel.cpp"
