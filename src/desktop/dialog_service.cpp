#include "desktop/dialog_service.h"


namespace quillmar::desktop {

QCoro::Task<bool> NoDialogs::ConfirmAsync(QString, QString, std::stop_token) {
    co_return false;
}

DialogService::DialogService(DialogHost& host, OwnerFunction owner) : host_(host), owner_(std::move(owner)) {
    if (!owner_) owner_ = [&host] { return host.DefaultOwner(); };
}

QCoro::Task<bool> DialogService::ConfirmAsync(QString question, QString detail, std::stop_token token) {
    QQuickWindow* owner = owner_();
    if (owner == nullptr) co_return false;
    QVariantMap properties;
    properties.insert(QStringLiteral("question"), question);
    properties.insert(QStringLiteral("detail"), detail);
    const QVariant answer = co_await host_.AskAsync(DesktopQml(QStringLiteral("ConfirmWindow")), properties, owner, std::move(token));
    co_return answer.toBool();
}

} // namespace quillmar::desktop
