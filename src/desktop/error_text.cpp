#include "desktop/error_text.h"

#include "core/diagnostics.h"

#include <QStringList>

namespace quillmar::desktop {

namespace {

const QString kClientAddress = QStringLiteral("Client address:");

QString ShortOfAzure(const AzureRequestFailedError& error) {
    const QString& message = error.Message();
    QStringList pieces = message.split(u'\n');
    for (QString& piece : pieces) piece = piece.trimmed();
    if (!message.contains(QStringLiteral("ForbiddenByFirewall"))) return pieces.first();
    for (const QString& piece : pieces) {
        if (piece.size() >= kClientAddress.size() && piece.startsWith(kClientAddress)) {
            const QString address = piece.mid(kClientAddress.size()).trimmed();
            return QStringLiteral("The vault's firewall blocks your address ") + address +
                   QStringLiteral(". Add it under the vault's Networking, or use an allowed network.");
        }
    }
    return QStringLiteral(
        "The vault's firewall blocks your network. Add your address under the vault's Networking, or use an allowed network.");
}

} // namespace

QString ErrorText::Short(const std::exception& error) {
    DiagnosticLog::Error(QStringLiteral("Screen"), QStringLiteral("What the screen shows"), error);
    if (const auto* azure = dynamic_cast<const AzureRequestFailedError*>(&error)) return ShortOfAzure(*azure);
    return MessageOf(error);
}

QString ErrorText::Short(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return Short(e);
    } catch (...) {
        DiagnosticLog::Error(QStringLiteral("Screen"), QStringLiteral("What the screen shows"), error);
        return MessageOf(error);
    }
}

} // namespace quillmar::desktop
