#include "desktop/update_view_model.h"

#include <QCoreApplication>
#include <QLocale>

namespace quillmar::desktop {

UpdateViewModel::UpdateViewModel(std::shared_ptr<UpdateClient> client, QObject* parent)
    : ViewModelBase(parent), client_(std::move(client)), text_(CheckingText()) {
    checkCommand_ = MakeAsyncCommand([this](std::stop_token token) { return CheckAsync(std::move(token)); }, CommandOptions().Busy());
}

QString UpdateViewModel::CheckingText() {
    return QStringLiteral("Checking ") + UpdateClient::BuiltInFeedAddress().host() + QStringLiteral("...");
}

QString UpdateViewModel::TextOf(const UpdateCheckResult& result) {
    if (!result.Ok) return result.Problem.value_or(QStringLiteral("The check for updates failed."));
    if (!result.IsNewer) return QStringLiteral("You have Quillmar ") + result.Running + QStringLiteral(", the latest.");
    QString text = QStringLiteral("Quillmar ") + result.Latest.value_or(QString()) + QStringLiteral(" is out");
    if (result.Date) {
        const QDate date(result.Date->Year(), result.Date->Month(), result.Date->Day());
        text += QStringLiteral(", released ") + QLocale::c().toString(date, QStringLiteral("d MMMM yyyy"));
    }
    return text + QStringLiteral(". You have ") + result.Running + u'.';
}

OwnedTask<void> UpdateViewModel::CheckAsync(std::stop_token token) {
    auto client = client_;
    const UpdateCheckResult result = co_await client->CheckAsync(token);
    SetField(text_, TextOf(result), &UpdateViewModel::textChanged);
    SetField(canDownload_, result.IsNewer, &UpdateViewModel::canDownloadChanged);
}

QUrl MakerLinks::DownloadPage() {
    return QUrl(UpdateClient::DownloadPage());
}

QUrl MakerLinks::WebSite() {
    const QUrl page = DownloadPage();
    QUrl site;
    site.setScheme(page.scheme());
    site.setHost(page.host());
    if (page.port() != -1) site.setPort(page.port());
    return site;
}

std::optional<QString> MakerLinks::ProgramVersion() {
    const QString version = QCoreApplication::applicationVersion().trimmed();
    const auto parsed = quillmar::ProgramVersion::Parse(version.section(u'+', 0, 0).section(u'-', 0, 0));
    if (!parsed) return std::nullopt;
    QStringList parts;
    for (int i = 0; i < 3; ++i) parts << QString::number(std::max(parsed->parts[static_cast<std::size_t>(i)], 0));
    return parts.join(u'.');
}

} // namespace quillmar::desktop

#include "moc_update_view_model.cpp"
