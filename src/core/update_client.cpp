#include "core/update_client.h"

#include "core/diagnostics.h"
#include "base/json.h"

#include <QLocale>

namespace quillmar {

namespace {

const QString kUpdateCategory = QStringLiteral("Update");

UpdateCheckResult Failed(const QString& running, const QString& problem) {
    UpdateCheckResult result;
    result.Running = running;
    result.Problem = problem;
    return result;
}

// The feed's document: one object whose "version", "date", "downloads" and
// "notes" are strings when present. Anything else is no document.
struct Feed {
    std::optional<QString> version, date, downloads;
};

std::optional<Feed> ParseFeed(const QByteArray& body) {
    try {
        const json::Value document = json::Parse(body, json::ParseOptions::Strict(UpdateClient::kMaxFeedBytes));
        if (!document.IsObject()) return std::nullopt;
        Feed feed;
        for (const char16_t* name : {u"version", u"date", u"downloads", u"notes"}) {
            const json::Value* value = document.Find(name);
            if (!value || value->IsNull()) continue;
            if (!value->IsString()) return std::nullopt;
            const QStringView key(name);
            if (key == u"version") feed.version = value->String();
            if (key == u"date") feed.date = value->String();
            if (key == u"downloads") feed.downloads = value->String();
        }
        return feed;
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<ProgramVersion> ProgramVersion::Parse(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
    ProgramVersion version;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part.size() > 10) return std::nullopt;
        for (QChar c : part)
            if (c < u'0' || c > u'9') return std::nullopt;
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok) return std::nullopt;
        version.parts[static_cast<std::size_t>(i)] = value;
    }
    return version;
}

QString UpdateCheckResult::ShortDateText(const std::optional<DateTime>& date) {
    return date ? QLocale().toString(date->ToQDateTime().date(), QLocale::ShortFormat) : QString();
}

QUrl UpdateClient::BuiltInFeedAddress() { return QUrl(QStringLiteral(QUILLMAR_UPDATE_FEED_ADDRESS)); }

QString UpdateClient::DownloadPage() { return QStringLiteral(QUILLMAR_DOWNLOAD_PAGE); }

QString UpdateClient::NetworkProblem() {
    return BuiltInFeedAddress().host() + QStringLiteral(" could not be reached. Check the connection, or see ") +
           DownloadPage() + QStringLiteral(" in a browser.");
}

QString UpdateClient::AnswerProblem() {
    return BuiltInFeedAddress().host() + QStringLiteral(" gave an answer Quillmar could not read. See ") + DownloadPage() +
           QStringLiteral(" in a browser.");
}

QUrl UpdateClient::AddressOf(const QString& text) {
    const QUrl address(text.trimmed(), QUrl::StrictMode);
    if (text.trimmed().isEmpty() || !IsHttpsOrLoopback(address))
        throw ArgumentError(QStringLiteral("QUILLMAR_UPDATE_URL must be an https:// address, such as ") +
                                BuiltInFeedAddress().toString() + u'.',
                            QStringLiteral("text"));
    return address;
}

QString UpdateClient::RunningVersionOf(const QString& informationalVersion) {
    const QString version = informationalVersion.section(u'+', 0, 0);
    return version.trimmed().isEmpty() ? QStringLiteral("unknown") : version;
}

QString UpdateClient::RunningVersion() { return RunningVersionOf(QStringLiteral(QUILLMAR_VERSION)); }

UpdateClient::UpdateClient(std::shared_ptr<HttpClient> client, std::optional<QString> feedAddress,
                           std::optional<QString> runningVersion) {
    if (!client) {
        // One client for the whole process, never destroyed: it may still be
        // in use while the program shuts down.
        static auto* shared = new std::shared_ptr<HttpClient>(std::make_shared<HttpClient>(std::chrono::seconds(30)));
        client = *shared;
    }
    client_ = std::move(client);
    if (!feedAddress && qEnvironmentVariableIsSet(kEnvironmentVariable))
        feedAddress = qEnvironmentVariable(kEnvironmentVariable);
    feed_ = feedAddress ? AddressOf(*feedAddress) : BuiltInFeedAddress();
    running_ = runningVersion.value_or(RunningVersion());
}

QCoro::Task<UpdateCheckResult> UpdateClient::CheckAsync(std::stop_token token) {
    const std::shared_ptr<HttpClient> client = client_;
    const QString running = running_;
    HttpRequest request = HttpRequest::Get(feed_);
    request.WithHeader("Accept", "application/json");
    HttpResponse response;
    try {
        response = co_await client->SendAsync(std::move(request), token, kMaxFeedBytes);
    } catch (const HttpBodyTooLargeError& e) {
        DiagnosticLog::Write(kUpdateCategory, QStringLiteral("GET version.json ") + QString::number(e.Status()));
        co_return Failed(running, AnswerProblem());
    } catch (const Error& e) {
        const bool networkFailure = dynamic_cast<const HttpRequestError*>(&e) || dynamic_cast<const TimeoutError*>(&e) ||
                                    (dynamic_cast<const OperationCanceledError*>(&e) && !token.stop_requested());
        if (!networkFailure) throw;
        DiagnosticLog::Write(kUpdateCategory, QStringLiteral("GET version.json failed: ") + e.TypeName());
        co_return Failed(running, NetworkProblem());
    }
    DiagnosticLog::Write(kUpdateCategory, QStringLiteral("GET version.json ") + QString::number(response.status));
    co_return ReadAnswer(response.status, response.body, running);
}

UpdateCheckResult UpdateClient::ReadAnswer(int status, const QByteArray& body, const QString& running) {
    if (status < 200 || status > 299) return Failed(running, AnswerProblem());
    const std::optional<Feed> feed = ParseFeed(body);
    if (!feed || !feed->version) return Failed(running, AnswerProblem());
    const std::optional<ProgramVersion> latest = ProgramVersion::Parse(*feed->version);
    if (!latest) return Failed(running, AnswerProblem());

    UpdateCheckResult result;
    result.Ok = true;
    result.Running = running;
    result.Latest = *feed->version;
    if (feed->date) result.Date = DateTime::ParseDate(*feed->date);
    // Only an https page is offered as a link.
    if (feed->downloads) {
        const QUrl page(*feed->downloads, QUrl::StrictMode);
        if (page.isValid() && page.scheme() == QLatin1String("https") && !page.host().isEmpty())
            result.Downloads = *feed->downloads;
    }
    const std::optional<ProgramVersion> mine = ProgramVersion::Parse(running);
    result.IsNewer = mine && *mine < *latest;
    return result;
}

} // namespace quillmar
