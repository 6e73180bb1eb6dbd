#pragma once

#include "core/update_client.h"
#include "desktop/view_model_base.h"

#include <QtQml/qqmlregistration.h>
#include <QString>

#include <memory>
#include <stop_token>

namespace quillmar::desktop {

// The update window's one sentence: checking, then what the check found.
class UpdateViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString text READ Text NOTIFY textChanged FINAL)
    Q_PROPERTY(bool canDownload READ CanDownload NOTIFY canDownloadChanged FINAL)
    // Runs one check; busy while it runs.
    QUILLMAR_COMMAND(AsyncCommand, checkCommand, CheckCommand)

public:
    explicit UpdateViewModel(std::shared_ptr<UpdateClient> client, QObject* parent = nullptr);

    const QString& Text() const { return text_; }
    bool CanDownload() const { return canDownload_; }

    // Runs one check and shows its result. A cancellation or an unexpected
    // failure reaches the caller and leaves the sentence as it was.
    OwnedTask<void> CheckAsync(std::stop_token token);

    static QString TextOf(const UpdateCheckResult& result);
    // "Checking " and the download site's host name and "...".
    static QString CheckingText();

signals:
    void textChanged();
    void canDownloadChanged();

private:
    std::shared_ptr<UpdateClient> client_;
    QString text_;
    bool canDownload_ = false;
};

// The maker's addresses as the desktop windows show them.
class MakerLinks {
public:
    // The download page (https, on the maker's web site).
    static QUrl DownloadPage();
    // The web site: the download page's scheme and host.
    static QUrl WebSite();
    // The version of the running program in three parts, or none.
    static std::optional<QString> ProgramVersion();
};

} // namespace quillmar::desktop
