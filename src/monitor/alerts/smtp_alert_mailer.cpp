#include "monitor/alerts/smtp_alert_mailer.h"

#include <QDateTime>
#include <QFile>
#include <QFuture>
#include <QLocale>
#include <QPromise>
#include <QThreadPool>
#include <QTimeZone>
#include <QUrl>

#include <QCoro/QCoroFuture>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace quillmar::alerts {

namespace {

// Mail waits on slow servers; it gets threads of its own so that it never
// holds up the work of the shared pool.
QThreadPool& MailPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

bool IsAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Header text on one line: control characters become blanks.
QString OneLine(const QString& text) {
    QString line = text;
    for (QChar& c : line) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = u' ';
    }
    return line;
}

QString CrLf(const QString& text) {
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(u'\r', u'\n');
    normal.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return normal;
}

// RFC 2047 encoded words of at most 45 bytes of UTF-8 each (never splitting
// a character), folded onto continuation lines.
QByteArray EncodedWords(const QString& text) {
    QByteArray out;
    QByteArray chunk;
    const auto flush = [&] {
        if (chunk.isEmpty()) return;
        if (!out.isEmpty()) out += "\r\n ";
        out += "=?utf-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, length).toUtf8();
        if (chunk.size() + bytes.size() > 45) flush();
        chunk += bytes;
        i += length;
    }
    flush();
    return out;
}

QByteArray Base64Lines(const QByteArray& bytes) {
    const QByteArray encoded = bytes.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < encoded.size(); i += 76) out += encoded.mid(i, 76) + "\r\n";
    return out;
}

struct Upload {
    QByteArray data;
    qsizetype position = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const qsizetype room = static_cast<qsizetype>(size * count);
    const qsizetype left = upload->data.size() - upload->position;
    const qsizetype n = std::min(room, left);
    std::memcpy(buffer, upload->data.constData() + upload->position, static_cast<size_t>(n));
    upload->position += n;
    return static_cast<size_t>(n);
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

struct Job {
    QByteArray url;
    QByteArray from;
    std::vector<QByteArray> to;
    std::optional<QByteArray> user;
    std::optional<QByteArray> password;
    bool startTls = true;
    QByteArray message;
    std::optional<QByteArray> caFile;
    long timeoutMs = 30000;
    std::stop_token token;
    std::exception_ptr failure;
};

void Run(Job& job) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw InvalidOperationError(QStringLiteral("The mail library could not start."));
    curl_slist* recipients = nullptr;
    for (const auto& address : job.to) recipients = curl_slist_append(recipients, ("<" + address + ">").constData());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipientList(recipients, curl_slist_free_all);
    const QByteArray from = "<" + job.from + ">";
    Upload upload{job.message, 0};
    char errors[CURL_ERROR_SIZE] = {};

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, job.url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(job.startTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (job.caFile) curl_easy_setopt(c, CURLOPT_CAINFO, job.caFile->constData());
    if (job.user) {
        curl_easy_setopt(c, CURLOPT_USERNAME, job.user->constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, job.password ? job.password->constData() : "");
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.data.size()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, job.timeoutMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, job.timeoutMs);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &job.token);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);

    const CURLcode code = curl_easy_perform(c);
    // The password's copy goes as soon as the exchange is over.
    if (job.password) job.password->fill('\0');
    if (code == CURLE_OK) return;
    if (job.token.stop_requested()) throw OperationCanceledError();
    if (code == CURLE_OPERATION_TIMEDOUT) throw SmtpError(QStringLiteral("The operation has timed out."));
    QString text = QString::fromUtf8(curl_easy_strerror(code));
    const QString detail = QString::fromUtf8(errors).trimmed();
    if (!detail.isEmpty() && detail != text) text += QStringLiteral(" (") + detail + u')';
    throw SmtpError(text);
}

} // namespace

SmtpAlertMailer::SmtpAlertMailer(SmtpOptions options) : options_(std::move(options)) {}

QString SmtpAlertMailer::BadAddressText() {
    return QStringLiteral("The specified string is not in the form required for an e-mail address.");
}

bool SmtpAlertMailer::IsMailAddress(const QString& address) {
    const auto at = address.lastIndexOf(u'@');
    if (at <= 0 || at == address.size() - 1 || address.count(u'@') != 1) return false;
    return std::all_of(address.begin(), address.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u > 0x20 && u < 0x7F && !QStringView(u"<>()[],;:\\\"").contains(c);
    });
}

QByteArray SmtpAlertMailer::Compose(const AlertChannel& channel, const QString& subject, const QString& body) {
    const QString from = channel.From.value_or(QString());
    if (!IsMailAddress(from)) throw FormatError(BadAddressText());
    QStringList to;
    if (channel.To) {
        for (const auto& address : *channel.To) {
            if (!IsMailAddress(address)) throw FormatError(BadAddressText());
            to << address;
        }
    }
    const QString line = OneLine(subject);
    const QString text = CrLf(body);
    const bool ascii = IsAscii(line) && IsAscii(text);

    QByteArray message;
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    message += "Date: " + QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() +
               QString::asprintf(" %c%02d%02d", offset < 0 ? '-' : '+', std::abs(offset) / 3600,
                                 std::abs(offset) % 3600 / 60)
                   .toLatin1() +
               "\r\n";
    message += "From: " + from.toLatin1() + "\r\n";
    if (!to.isEmpty()) message += "To: " + to.join(QStringLiteral(", ")).toLatin1() + "\r\n";
    message += "Subject: " + (ascii ? line.toLatin1() : EncodedWords(line)) + "\r\n";
    message += "MIME-Version: 1.0\r\n";
    if (ascii) {
        message += "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
        message += text.toLatin1();
    } else {
        message += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        message += Base64Lines(text.toUtf8());
    }
    return message;
}

QCoro::Task<void> SmtpAlertMailer::SendAsync(AlertChannel channel, std::optional<QString> password, QString subject,
                                             QString body, std::stop_token token) {
    if (token.stop_requested()) throw OperationCanceledError();
    if (channel.User && channel.Security == SmtpSecurity::None) {
        throw InvalidOperationError(QStringLiteral("The SMTP password is never sent without STARTTLS."));
    }
    auto job = std::make_shared<Job>();
    job->message = Compose(channel, subject, body);
    QUrl url;
    url.setScheme(QStringLiteral("smtp"));
    url.setHost(channel.SmtpServer.value_or(QString()), QUrl::StrictMode);
    url.setPort(channel.Port);
    if (!url.isValid() || url.host().isEmpty()) throw FormatError(QStringLiteral("The SMTP server name is not valid."));
    job->url = url.toEncoded();
    job->from = channel.From->toLatin1();
    if (channel.To) {
        for (const auto& address : *channel.To) job->to.push_back(address.toLatin1());
    }
    if (channel.User) {
        job->user = channel.User->toUtf8();
        job->password = password.value_or(QString()).toUtf8();
    }
    job->startTls = channel.Security == SmtpSecurity::StartTls;
    if (options_.caFile) job->caFile = QFile::encodeName(*options_.caFile);
    job->timeoutMs = static_cast<long>(options_.timeout.count());
    job->token = token;

    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    MailPool().start([job, promise] {
        try {
            Run(*job);
        } catch (...) {
            job->failure = std::current_exception();
        }
        promise->finish();
    });
    co_await done;
    if (job->failure) std::rethrow_exception(job->failure);
}

} // namespace quillmar::alerts
