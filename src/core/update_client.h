#pragma once

#include "base/datetime.h"
#include "base/record.h"
#include "core/http_client.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <array>
#include <memory>
#include <optional>
#include <stop_token>
#include <tuple>

namespace quillmar {

// What an update check found. `Latest`, `Date` and `Downloads` are set only
// when the feed was read; `Problem` only when it was not.
struct UpdateCheckResult {
    bool Ok = false;
    QString Running;
    std::optional<QString> Latest;
    std::optional<DateTime> Date; // a date (midnight, unspecified kind)
    std::optional<QString> Downloads;
    bool IsNewer = false;
    std::optional<QString> Problem;

    bool operator==(const UpdateCheckResult&) const = default;
    static constexpr QStringView TypeName = u"UpdateCheckResult";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Ok", &UpdateCheckResult::Ok),
                          Member(u"Running", &UpdateCheckResult::Running),
                          Member(u"Latest", &UpdateCheckResult::Latest),
                          Member(u"Date", &UpdateCheckResult::Date, &ShortDateText),
                          Member(u"Downloads", &UpdateCheckResult::Downloads),
                          Member(u"IsNewer", &UpdateCheckResult::IsNewer),
                          Member(u"Problem", &UpdateCheckResult::Problem)};
    }
    // "UpdateCheckResult { Ok = True, Running = 1.4.2, Latest = ..., Date = <short date>, ... }"
    QString ToString() const { return TextOf(*this); }

private:
    // The date in the user's short date format; nothing when absent.
    static QString ShortDateText(const std::optional<DateTime>& date);
};

// A version of two to four non-negative whole components; a missing
// component sorts below every present one (1.4 < 1.4.0).
struct ProgramVersion {
    std::array<int, 4> parts{-1, -1, -1, -1};

    static std::optional<ProgramVersion> Parse(const QString& text);
    auto operator<=>(const ProgramVersion&) const = default;
};

// Asks the maker's version feed for the latest version and compares it with
// the running one. Network and feed problems become a failed result with a
// sentence for the user, not an error.
class UpdateClient {
public:
    // Feed bodies longer than this are not read.
    static constexpr qint64 kMaxFeedBytes = 64 * 1024;
    static constexpr const char* kEnvironmentVariable = "QUILLMAR_UPDATE_URL";

    // None: the process-wide client (30-second time-out); the feed from
    // QUILLMAR_UPDATE_URL or the built-in address; RunningVersion(). A feed
    // address that AddressOf refuses makes construction fail.
    explicit UpdateClient(std::shared_ptr<HttpClient> client = nullptr, std::optional<QString> feedAddress = std::nullopt,
                          std::optional<QString> runningVersion = std::nullopt);

    QCoro::Task<UpdateCheckResult> CheckAsync(std::stop_token token);

    // The result for a feed's answer (status and body): steps after the send.
    static UpdateCheckResult ReadAnswer(int status, const QByteArray& body, const QString& running);

    const QUrl& FeedAddress() const { return feed_; }
    const QString& Running() const { return running_; }

    // The trimmed text as an https address, or an http address on a loopback
    // host; anything else raises ArgumentError.
    static QUrl AddressOf(const QString& text);
    // The program's version without build metadata after "+"; "unknown" when blank.
    static QString RunningVersion();
    static QString RunningVersionOf(const QString& informationalVersion);

    static QUrl BuiltInFeedAddress();
    static QString DownloadPage();
    // The sentences of the failed results ("network" and "answer").
    static QString NetworkProblem();
    static QString AnswerProblem();

private:
    std::shared_ptr<HttpClient> client_;
    QUrl feed_;
    QString running_;
};

} // namespace quillmar
