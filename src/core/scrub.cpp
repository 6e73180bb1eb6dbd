#include "core/scrub.h"

#include "base/errors.h"
#include "core/scrub_parts.h"

#include <QRegularExpression>

#include <initializer_list>

// Every pattern here runs in time linear in the text: repeats that may meet
// a long run of the same characters are possessive or bounded, and a match
// can start only where a run begins. The forms that cannot be written so
// (values after their names, quoted values with doubled quotes and escapes)
// are found by the scanner in scrub_values.cpp.

namespace quillmar {
namespace scrub {
namespace {

// PCRE2's Unicode \w also takes letter-like numbers and leaves out combining
// marks, and its \b ignores the zero-width joiners; these classes give the
// word characters we mean: letters, non-spacing marks, decimal digits and
// connector punctuation, plus U+200C and U+200D when deciding a word start.
const QString kWordChar = QStringLiteral(R"([\p{L}\p{Mn}\p{Nd}\p{Pc}])");
const QString kWordStart = QStringLiteral(R"((?<![\p{L}\p{Mn}\p{Nd}\p{Pc}\x{200C}\x{200D}]))");

using Reach = PatternRule::Reach;

QRegularExpression Compile(QString pattern, QRegularExpression::PatternOptions options) {
    pattern.replace(QStringLiteral("{W}"), kWordChar).replace(QStringLiteral("{B}"), kWordStart);
    QRegularExpression expression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
    Q_ASSERT_X(expression.isValid(), "SecretScrubber", qPrintable(expression.errorString()));
    expression.optimize();  // compile now, so concurrent matching only reads
    return expression;
}

PatternRule MakeRule(const QString& pattern, QRegularExpression::PatternOptions options, QString replacement,
                     const QString& keyWord, Reach reach = Reach::Line) {
    return PatternRule{Compile(pattern, options), std::move(replacement), Compile(keyWord, options), reach};
}

constexpr auto kIgnoreCase = QRegularExpression::CaseInsensitiveOption;
constexpr auto kSingleLine = QRegularExpression::DotMatchesEverythingOption;

// A PEM private key of any kind (PKCS#8, RSA, EC, DSA, OpenSSH, encrypted,
// PGP), from its BEGIN line to its END line; a block cut before its END line
// is masked to the end of the text.
const PatternRule& PrivateKeyBlock() {
    static const PatternRule rule = MakeRule(
        QStringLiteral(
            R"re(-----BEGIN [A-Z0-9 ]*?PRIVATE KEY(?: BLOCK)?-----(?:.*?-----END [A-Z0-9 ]*?PRIVATE KEY(?: BLOCK)?-----|.*+))re"),
        kSingleLine, QStringLiteral("***"), QStringLiteral("-----BEGIN "), Reach::Text);
    return rule;
}

// The private lines of a PuTTY key file: every whole line of base64 after
// "Private-Lines: N".
const PatternRule& PuttyPrivateLines() {
    static const PatternRule rule = MakeRule(
        QStringLiteral(
            R"re((?<key>Private-Lines:[^\S\r\n]*+[0-9]++[^\S\r\n]*+\r?\n)[A-Za-z0-9+/=]++(?=[\r\n]|$)(?:\r?\n[A-Za-z0-9+/=]++(?=[\r\n]|$))*+)re"),
        {}, QStringLiteral("${key}***"), QStringLiteral("Private-Lines:"), Reach::Text);
    return rule;
}

// An authorization header or setting: its name and separator stay, the
// scheme word and the credential go. Digest, OAuth and signed AWS requests
// carry their credential in a list of parameters, to the end of the line.
const PatternRule& AuthorizationHeader() {
    static const PatternRule rule = MakeRule(
        QStringLiteral(
            R"re((?<name>{B}Authorization\s*+[:=]\s*+)(?:(?:Digest|OAuth|AWS4-HMAC-SHA256)[^\S\r\n]++(?:"[^"\r\n]*+"|\\.|[^"\\\r\n]++)*+|(?:(?:Bearer|Basic|SharedKey|SharedKeyLite|SharedAccessSignature|Negotiate|NTLM|Kerberos|Token|MAC|HOBA|Mutual)[^\S\r\n]++)?[^\s,;]++))re"),
        kIgnoreCase, QStringLiteral("${name}***"), QStringLiteral(R"re({B}Authorization\s*+[:=])re"));
    return rule;
}

// Provider key headers ("x-api-key: ...", "api-key: ...", "x-goog-api-key: ...").
const PatternRule& ApiKeyHeader() {
    static const PatternRule rule = MakeRule(
        QStringLiteral(R"re((?<name>(?<![\p{L}\p{Mn}\p{Nd}\p{Pc}\x{200C}\x{200D}])api-key\s*+[:=]\s*+)[^\s,;]++)re"),
        kIgnoreCase, QStringLiteral("${name}***"), QStringLiteral("api-key"));
    return rule;
}

const PatternRule& BearerToken() {
    static const PatternRule rule =
        MakeRule(QStringLiteral(R"re({B}Bearer\s++[A-Za-z0-9\-._~+/]++=*+)re"), kIgnoreCase, QStringLiteral("Bearer ***"),
                 QStringLiteral(R"re({B}Bearer\s)re"));
    return rule;
}

// A three-part web token (header.payload.signature). It starts where a run
// of token characters starts, so a long run is read once.
const PatternRule& WebToken() {
    static const PatternRule rule = MakeRule(
        QStringLiteral(
            R"re((?<![A-Za-z0-9_-]){B}eyJ[A-Za-z0-9_-]{5,}+\.[A-Za-z0-9_-]{5,}+\.[A-Za-z0-9_-]*+)re"),
        {}, QStringLiteral("***"), QStringLiteral("eyJ"));
    return rule;
}

// A bare AI provider key ("sk-...", "sk-proj-...", "sk-ant-...").
const PatternRule& ProviderKey() {
    static const PatternRule rule = MakeRule(QStringLiteral(R"re({B}sk-[A-Za-z0-9_-]{20,}+)re"), {},
                                             QStringLiteral("***"), QStringLiteral("sk-"));
    return rule;
}

// The password of an address ("scheme://user:password@host"). A pasted
// password may hold a raw "@" or "/", so it runs to the last "@" before the
// next blank or quote: an "@" later in the path masks more than the
// password, never less. A port ("host:8080/path@x") is no password. The
// length is bounded, so a long run of "://x:" costs each start little.
const PatternRule& UrlPassword() {
    static const PatternRule rule = MakeRule(
        QStringLiteral(R"re((?<start>://[^/\s:@"'<>]++:)(?![0-9]{1,5}+(?:[/?#;,\s"'<>\\]|$))[^\s"'<>]{0,256}@)re"), {},
        QStringLiteral("${start}***@"), QStringLiteral("://"));
    return rule;
}

// Incoming webhooks (Slack, Teams, Office 365 connectors, Discord) carry
// their secret in the path.
const PatternRule& WebhookAddress() {
    static const PatternRule rule = MakeRule(
        QStringLiteral(
            R"re((?<start>{B}https?://(?:hooks\.slack\.com|(?:[A-Za-z0-9-]+\.)*webhook\.office\.com|outlook\.office(?:365)?\.com(?=/webhook)|(?:(?:canary|ptb)\.)?discord(?:app)?\.com(?=/api/(?:v[0-9]+/)?webhooks/))(?::[0-9]++)?/)[^\s"'<>]++)re"),
        kIgnoreCase, QStringLiteral("${start}***"), QStringLiteral("{B}https?://"));
    return rule;
}

// GitHub tokens: classic ("ghp_", and the OAuth, user, server and refresh
// kinds) and fine-grained ("github_pat_").
const PatternRule& GitHubToken() {
    static const PatternRule rule = MakeRule(
        QStringLiteral(R"re({B}(?:gh[pousr]_[A-Za-z0-9]{20,}+|github_pat_[A-Za-z0-9_]{20,}+))re"), {},
        QStringLiteral("***"), QStringLiteral("{B}(?:gh[pousr]_|github_pat_)"));
    return rule;
}

// An AWS secret access key (40 characters of base64) written next to its key
// id, as credentials files, CSV downloads and pastes put them: separated by
// blanks or punctuation, or by a name holding "secret". The pair goes
// before AwsAccessKey masks the id that shows what the secret is.
const PatternRule& AwsKeyPair() {
    static const PatternRule rule = MakeRule(
        QStringLiteral(
            R"re({B}(?:AKIA|ASIA)[A-Z0-9]{16}(?![A-Za-z0-9])(?<between>[\s,;:|"'=]{1,8}+(?:{W}{0,40}?(?i:secret){W}{0,40}+[\s"'=:]{1,8}+)?)(?<![A-Za-z0-9/+])[A-Za-z0-9/+]{40}(?![A-Za-z0-9/+=]))re"),
        {}, QStringLiteral("***${between}***"), QStringLiteral("{B}(?:AKIA|ASIA)"));
    return rule;
}

// AWS access key ids, long-term ("AKIA") and temporary ("ASIA").
const PatternRule& AwsAccessKey() {
    static const PatternRule rule = MakeRule(QStringLiteral(R"re({B}(?:AKIA|ASIA)[A-Z0-9]{16}(?![A-Za-z0-9]))re"), {},
                                             QStringLiteral("***"), QStringLiteral("{B}(?:AKIA|ASIA)"));
    return rule;
}

// Slack tokens: bot, user, app-level, workspace, refresh and configuration
// tokens ("xoxb-", "xoxp-", "xoxa-", "xoxr-", "xoxs-", "xoxo-", "xoxe-",
// "xoxe.xoxp-", "xapp-").
const PatternRule& SlackToken() {
    static const PatternRule rule = MakeRule(
        QStringLiteral(R"re({B}(?:xox[abeoprs](?:\.xox[abeoprs])?|xapp)-[A-Za-z0-9-]{10,}+)re"), {},
        QStringLiteral("***"), QStringLiteral("{B}(?:xox|xapp-)"));
    return rule;
}

// Keys and tokens of other services, known by their prefixes: Google API
// keys ("AIza"), Stripe secret and restricted keys ("sk_live_",
// "rk_live_", and their test forms), GitLab personal access tokens
// ("glpat-") and npm tokens ("npm_" and at least 36 characters).
const PatternRule& ServiceToken() {
    static const PatternRule rule = MakeRule(
        QStringLiteral(
            R"re({B}(?:AIza[0-9A-Za-z_-]{35}|[sr]k_(?:live|test)_[0-9A-Za-z]{10,}+|glpat-[0-9A-Za-z_-]{20,}+|npm_[A-Za-z0-9]{36,}+)(?![0-9A-Za-z_-]))re"),
        {}, QStringLiteral("***"), QStringLiteral("{B}(?:AIza|[sr]k_|glpat-|npm_)"));
    return rule;
}

// A bare Azure storage account key: 64 bytes in base64, 86 characters and
// "==". Nothing else the program shows has that shape (hashes and plan
// handles are written in hexadecimal).
const PatternRule& StorageAccountKey() {
    static const PatternRule rule = MakeRule(
        QStringLiteral(R"re((?<![A-Za-z0-9+/=])[A-Za-z0-9+/]{86}==(?![A-Za-z0-9+/=]))re"), {}, QStringLiteral("***"),
        QStringLiteral(R"re((?<![A-Za-z0-9+/=])[A-Za-z0-9+/]{86}==)re"));
    return rule;
}

// The text of an XML element with a secret name ("<Password>", "<pwd>",
// "<ClientSecret>", "<ns:AccountKey>"), up to the next tag, a CDATA
// section's opening included; an element cut before its end tag is masked
// to the next tag or the end of the text.
const PatternRule& XmlSecret() {
    static const PatternRule rule = MakeRule(
        QStringLiteral(
            R"re((?<open><(?<name>(?:[\w.-]++:)?[\w.-]*?(?:password|passwd|pwd|secret|token|api_?key|account_?key|access_?key))(?:\s[^<>]*+)?(?<!/)>)(?:[^<]++|<!\[CDATA\[)*+(?<close></\k<name>\s*+>)?)re"),
        kIgnoreCase, QStringLiteral("${open}***${close}"),
        QStringLiteral(R"re(<[\w.:-]*(?:password|passwd|pwd|secret|token|api_?key|account_?key|access_?key))re"));
    return rule;
}

// A password on its own after its key word, as netrc files and mail
// programs' settings write them: a line "password value", or "login name
// password value" on one line. Only in lower case, as those files write it,
// so that prose ("Password did not match") stays.
const PatternRule& PasswordLine() {
    static const PatternRule rule = MakeRule(
        QStringLiteral(
            R"re((?<key>(?<![^\r\n])[^\S\r\n]*+pass(?:word|wd)[^\S\r\n]++)(?:"[^"\r\n]*+"|'[^'\r\n]*+'|[^\s"']++)(?=[^\S\r\n]*+(?:[\r\n]|$)))re"),
        {}, QStringLiteral("${key}***"), QStringLiteral(R"re((?<![^\r\n])[^\S\r\n]*+pass(?:word|wd)[^\S\r\n])re"));
    return rule;
}

const PatternRule& NetrcPassword() {
    static const PatternRule rule = MakeRule(
        QStringLiteral(
            R"re((?<key>(?<![\w-])(?:login|user|account)[^\S\r\n]++(?:"[^"\r\n]*+"|'[^'\r\n]*+'|[^\s"']++)[^\S\r\n]++pass(?:word|wd)[^\S\r\n]++)(?:"[^"\r\n]*+"|'[^'\r\n]*+'|[^\s"']++))re"),
        {}, QStringLiteral("${key}***"),
        QStringLiteral(R"re((?<![\w-])(?:login|user|account)[^\S\r\n]++\S++[^\S\r\n]++pass(?:word|wd)[^\S\r\n])re"));
    return rule;
}

// One argument of a command line: quoted (backslash escapes or doubled
// quotes inside), quoted with escaped quotes as inside a JSON string, or a
// bare word, which ends at white space and at a quote.
const QString kArgument = QStringLiteral(
    R"re((?:"(?:[^"\\\r\n]++|\\.|"")*+"|'[^'\r\n]*+'|\\"(?:[^"\\\r\n]++|\\[^"\r\n])*+\\"|(?:[^\s"'\\]++|\\[^\s"])++))re");

// A password given on a command line as a long option ("--password x",
// "--admin-password x", PowerShell's "-Password x"). The "=" form is the
// keyed-value scanner's. Another option after it is no value ("--password -h").
const PatternRule& PasswordOption() {
    static const PatternRule rule = MakeRule(
        QStringLiteral(
            R"re((?<key>(?<![\w-])(?:--(?:{W}++-)*+(?:password|passwd|pwd)|-password)[^\S\r\n]++)(?!-){A})re")
            .replace(QStringLiteral("{A}"), kArgument),
        kIgnoreCase, QStringLiteral("${key}***"),
        QStringLiteral(R"re((?<![\w-])(?:--(?:{W}++-)*+(?:password|passwd|pwd)|-password)[^\S\r\n])re"));
    return rule;
}

// The password option `flag` after one of the commands `tools`, on the same
// command (continuation lines included) and before any pipe or command
// separator. The words between command and flag are read possessively, one
// at a time, up to the first flag; the stretch stops at the next of those
// commands, where a match of its own begins, so a text full of command
// names or one long command is still scanned in linear time.
PatternRule PasswordFlagAfter(const QString& tools, const QString& flag) {
    QString pattern = QStringLiteral(
        R"re((?<key>(?<![\w-])(?i:{T})(?i:\.exe)?(?![\w-])(?:"[^"\r\n]*+"|'[^'\r\n]*+'|[\^\\`][^\S\r\n]*+\r?\n|[^\S\r\n]++|(?!{F}|(?<![\w-])(?i:{T})(?![\w-]))(?:[^\s|;&"'\^\\`]++|[\^\\`](?![^\S\r\n]*+\r?\n))++)*+(?<=\s){F})(?!-){A})re");
    pattern.replace(QStringLiteral("{T}"), tools).replace(QStringLiteral("{F}"), flag).replace(QStringLiteral("{A}"), kArgument);
    QString keyWord = QStringLiteral(R"re((?<![\w-])(?i:{T})(?![\w-]))re");
    keyWord.replace(QStringLiteral("{T}"), tools);
    return MakeRule(pattern, {}, QStringLiteral("${key}***"), keyWord, Reach::Command);
}

// "-P" of the SQL Server tools (whose "-p" prints statistics).
const PatternRule& SqlToolPasswordFlag() {
    static const PatternRule rule =
        PasswordFlagAfter(QStringLiteral("sqlcmd|osql|isql|bcp|mssql-cli"), QStringLiteral(R"re(-P[^\S\r\n]*+)re"));
    return rule;
}

// The package password of dtexec: "/Decrypt", shortened as far as "/De",
// or with "-" in place of "/".
const PatternRule& DtexecPasswordFlag() {
    static const PatternRule rule = PasswordFlagAfter(
        QStringLiteral("dtexec"), QStringLiteral(R"re([/-](?i:de(?:c(?:r(?:y(?:pt?)?)?)?)?)(?:[^\S\r\n]++|:))re"));
    return rule;
}

// "-p" of the MySQL and MariaDB tools (whose "-P" is the port), sshpass,
// MongoDB's tools and the registry and cloud sign-ins. Elsewhere "-p" and
// "-P" are ports, parents, parallelism or patterns, and stay.
const PatternRule& OtherToolPasswordFlag() {
    static const PatternRule rule = PasswordFlagAfter(
        QStringLiteral(R"re(mysql|mysqldump|mysqladmin|mysqlimport|mysqlcheck|mysqlshow|mysqlsh|mariadb|mariadb-dump|)re"
                       R"re(mariadb-admin|sshpass|mongo|mongosh|mongodump|mongorestore|(?:docker|podman|helm|az)\s++(?:registry\s++)?login)re"),
        QStringLiteral(R"re(-p[^\S\r\n]*+)re"));
    return rule;
}

// Where the fallback mask of `rule` ends when it starts at `from`.
qsizetype FallbackEnd(const QString& text, qsizetype from, Reach reach) {
    if (reach == Reach::Text) return text.size();
    qsizetype p = from;
    while (p < text.size()) {
        const QChar c = text[p];
        if (c != u'\r' && c != u'\n') {
            ++p;
            continue;
        }
        if (reach == Reach::Line) return p;
        // A command goes on after a line that ends in a continuation mark.
        qsizetype q = p;
        while (q > from && (text[q - 1] == u' ' || text[q - 1] == u'\t')) --q;
        if (q == from || (text[q - 1] != u'^' && text[q - 1] != u'\\' && text[q - 1] != u'`')) return p;
        p += (c == u'\r' && p + 1 < text.size() && text[p + 1] == u'\n') ? 2 : 1;
    }
    return p;
}

// Writes `replacement` with each "${name}" filled from the match's group;
// every other character is copied as it stands.
void AppendExpanded(QString& out, const QString& replacement, const QRegularExpressionMatch& match) {
    qsizetype i = 0;
    while (i < replacement.size()) {
        const qsizetype open = replacement.indexOf(QStringLiteral("${"), i);
        if (open < 0) break;
        const qsizetype close = replacement.indexOf(u'}', open + 2);
        if (close < 0) break;
        out += QStringView(replacement).mid(i, open - i);
        out += match.capturedView(QStringView(replacement).mid(open + 2, close - open - 2));
        i = close + 1;
    }
    out += QStringView(replacement).mid(i);
}

// The three row-value messages quote a value that may hold anything, so
// each runs from its first opening to the last closing sequence of the
// whole text (line breaks included): there is at most one replacement, found
// with one scan for the opening and one for the closing sequence.
QString HideToLast(const QString& text, const QRegularExpression& opening, QStringView closing, const QString& head,
                   QStringView tail) {
    const QRegularExpressionMatch open = opening.match(text);
    if (!open.hasMatch()) return text;
    const qsizetype close = text.lastIndexOf(closing);
    if (close < open.capturedEnd()) return text;
    QString out = text.left(open.capturedStart());
    AppendExpanded(out, head, open);
    out += tail;
    out += QStringView(text).mid(close + closing.size());
    return out;
}

// A lone surrogate makes the text invalid UTF-16, which the engine refuses
// to match at all: it becomes U+FFFD, so that no secret escapes a rule
// through one broken character.
QString ValidUtf16(const QString& text) {
    const QStringView t(text);
    QString out;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        bool lone = false;
        if (c.isHighSurrogate()) {
            if (i + 1 < t.size() && t[i + 1].isLowSurrogate()) {
                ++i;
                continue;
            }
            lone = true;
        } else if (c.isLowSurrogate()) {
            lone = true;
        }
        if (!lone) continue;
        if (out.isNull()) out = text;
        out[i] = QChar::ReplacementCharacter;
    }
    return out.isNull() ? text : out;
}

QString RowValuesHidden(QString text) {
    static const QRegularExpression duplicate = Compile(QStringLiteral(R"re(The duplicate key value is \()re"), {});
    static const QRegularExpression truncated = Compile(QStringLiteral(R"re(Truncated value: ')re"), {});
    static const QRegularExpression converted =
        Compile(QStringLiteral(R"re(converting the (?<type>{W}++) value ')re"), {});
    text = HideToLast(text, duplicate, u").", QStringLiteral("The duplicate key value is ("), u"...).");
    text = HideToLast(text, truncated, u"'.", QStringLiteral("Truncated value: '"), u"...'.");
    return HideToLast(text, converted, u"' to", QStringLiteral("converting the ${type} value '"), u"...' to");
}

} // namespace

QString ReplaceAll(const PatternRule& rule, const QString& text) {
    QString out;
    bool changed = false;
    qsizetype last = 0;
    qsizetype from = 0;
    const auto keep = [&](qsizetype upTo) {
        if (!changed) {
            out.reserve(text.size());
            changed = true;
        }
        out += QStringView(text).mid(last, upTo - last);
    };
    // The text was made valid UTF-16 before the first rule (Scrub), so no
    // call checks it again: a check per match would read the whole text for
    // every match.
    constexpr auto kChecked = QRegularExpression::DontCheckSubjectStringMatchOption;
    while (from <= text.size()) {
        const QRegularExpressionMatch match =
            rule.expression.match(text, from, QRegularExpression::NormalMatch, kChecked);
        if (match.hasMatch()) {
            keep(match.capturedStart());
            AppendExpanded(out, rule.replacement, match);
            last = match.capturedEnd();
            from = last > match.capturedStart() ? last : last + 1;
            continue;
        }
        if (match.isValid()) break;  // no match left
        // The engine gave up before deciding: mask from the key word on.
        const QRegularExpressionMatch key = rule.keyWord.match(text, from, QRegularExpression::NormalMatch, kChecked);
        if (!key.hasMatch() && key.isValid()) break;
        const qsizetype maskFrom = key.hasMatch() ? key.capturedEnd() : from;
        const qsizetype maskTo = FallbackEnd(text, maskFrom, rule.reach);
        keep(maskFrom);
        out += QStringLiteral("***");
        last = maskTo;
        from = maskTo > maskFrom ? maskTo : maskTo + 1;
    }
    if (!changed) return text;
    out += QStringView(text).mid(last);
    return out;
}

} // namespace scrub

QString SecretScrubber::Scrub(const QString& text) {
    using namespace scrub;
    if (text.isEmpty()) return QStringLiteral("");
    QString out = ValidUtf16(text);
    // A private key block goes whole first: nothing inside it is worth a
    // rule of its own.
    for (const PatternRule* rule :
         {&PrivateKeyBlock(), &PuttyPrivateLines(), &AuthorizationHeader(), &ApiKeyHeader(), &BearerToken(),
          &WebToken(), &ProviderKey(), &GitHubToken(), &AwsKeyPair(), &AwsAccessKey(), &SlackToken(), &ServiceToken(),
          &UrlPassword(), &WebhookAddress(), &XmlSecret()}) {
        out = ReplaceAll(*rule, out);
    }
    out = MaskKeyedValues(MaskShowplanParameters(out));
    for (const PatternRule* rule :
         {&PasswordLine(), &NetrcPassword(), &PasswordOption(), &SqlToolPasswordFlag(), &DtexecPasswordFlag(),
          &OtherToolPasswordFlag(), &StorageAccountKey()}) {
        out = ReplaceAll(*rule, out);
    }
    return RowValuesHidden(std::move(out));
}

QString SecretScrubber::WithoutSqlValues(const QString& text) {
    if (text.isNull()) throw ArgumentMissingError(QStringLiteral("text"));
    if (text.isEmpty()) return QStringLiteral("");
    return scrub::RowValuesHidden(scrub::ValidUtf16(text));
}

} // namespace quillmar
