#include "core/scrub.h"

#include "base/errors.h"

#include <QRegularExpression>

namespace quillmar {
namespace {

// PCRE2's Unicode \w also takes letter-like numbers and leaves out combining
// marks, and its \b ignores the zero-width joiners; these classes give the
// word characters we mean: letters, non-spacing marks, decimal digits and
// connector punctuation, plus U+200C and U+200D when deciding a word start.
const QString kWordChar = QStringLiteral(R"([\p{L}\p{Mn}\p{Nd}\p{Pc}])");
const QString kWordStart = QStringLiteral(R"((?<![\p{L}\p{Mn}\p{Nd}\p{Pc}\x{200C}\x{200D}]))");

// The value of a secret setting. Quoted values run to their closing quote
// (doubled quotes inside, N-prefixed, or braced as in ODBC). A bare value runs
// to the next ";" or the end of the line, spaces included, since a password
// may hold them; it also ends before a double quote (the end of an enclosing
// JSON string, whose escapes it skips), before "&name=" (the next member of
// a query string), and before white space followed by "name=" (the next of
// several settings written on one line).
const QString kSecretValue = QStringLiteral(
    R"re((?:"(?:[^"]++|"")*"|N?'(?:[^']++|'')*'|\{(?:[^}]++|\}\})*\}|(?:[^;\s&"\\]|\\[^\r\n]|&(?!{W}++=)|[^\S\r\n]++(?![;\r\n"]|$|{W}++\s*=))++))re");

struct Rule {
    QRegularExpression expression;
    QString replacement;
};

Rule MakeRule(QString pattern, QRegularExpression::PatternOptions options, QString replacement) {
    pattern.replace(QStringLiteral("{V}"), kSecretValue);
    pattern.replace(QStringLiteral("{W}"), kWordChar).replace(QStringLiteral("{B}"), kWordStart);
    QRegularExpression expression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
    Q_ASSERT_X(expression.isValid(), "SecretScrubber", qPrintable(expression.errorString()));
    expression.optimize();  // compile now, so concurrent matching only reads
    return Rule{std::move(expression), std::move(replacement)};
}

constexpr auto kIgnoreCase = QRegularExpression::CaseInsensitiveOption;
constexpr auto kSingleLine = QRegularExpression::DotMatchesEverythingOption;

// An authorization header or setting: its name and separator stay, the
// scheme word and the credential go.
const Rule& AuthorizationHeader() {
    static const Rule rule = MakeRule(
        QStringLiteral(R"re((?<name>{B}Authorization\s*[:=]\s*)(?:Bearer\s+|Basic\s+)?[^\s,;]+)re"), kIgnoreCase,
        QStringLiteral("${name}***"));
    return rule;
}

// Provider key headers ("x-api-key: ...", "api-key: ...", "x-goog-api-key: ...").
const Rule& ApiKeyHeader() {
    static const Rule rule = MakeRule(
        QStringLiteral(
            R"re((?<name>(?<![\p{L}\p{Mn}\p{Nd}\p{Pc}\x{200C}\x{200D}-])(?:{W}++-)*api-key\s*[:=]\s*)[^\s,;]+)re"),
        kIgnoreCase, QStringLiteral("${name}***"));
    return rule;
}

const Rule& BearerToken() {
    static const Rule rule = MakeRule(QStringLiteral(R"re({B}Bearer\s+[A-Za-z0-9\-._~+/]+=*)re"), kIgnoreCase,
                                      QStringLiteral("Bearer ***"));
    return rule;
}

// A three-part web token (header.payload.signature).
const Rule& WebToken() {
    static const Rule rule = MakeRule(
        QStringLiteral(R"re({B}eyJ[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]*)re"), {}, QStringLiteral("***"));
    return rule;
}

// A bare AI provider key ("sk-...", "sk-proj-...", "sk-ant-...").
const Rule& ProviderKey() {
    static const Rule rule = MakeRule(QStringLiteral(R"re({B}sk-[A-Za-z0-9_-]{20,})re"), {}, QStringLiteral("***"));
    return rule;
}

// The password of an address ("scheme://user:password@host"). A pasted
// password may hold a raw "@" or "/", so it runs to the last "@" before the
// next blank or quote: an "@" later in the path masks more than the
// password, never less. A port ("host:8080/path@x") is no password. The
// length is bounded, so a long run of "://x:" costs each start little.
const Rule& UrlPassword() {
    static const Rule rule = MakeRule(
        QStringLiteral(R"re((?<start>://[^/\s:@"'<>]+:)(?![0-9]{1,5}+(?:[/?#;,\s"'<>\\]|$))[^\s"'<>]{0,256}@)re"), {},
        QStringLiteral("${start}***@"));
    return rule;
}

// Incoming webhooks (Slack, Teams, Office 365 connectors, Discord) carry
// their secret in the path.
const Rule& WebhookAddress() {
    static const Rule rule = MakeRule(
        QStringLiteral(
            R"re((?<start>{B}https?://(?:hooks\.slack\.com|(?:[A-Za-z0-9-]+\.)*webhook\.office\.com|outlook\.office(?:365)?\.com(?=/webhook)|(?:(?:canary|ptb)\.)?discord(?:app)?\.com(?=/api/(?:v[0-9]+/)?webhooks/))(?::[0-9]+)?/)[^\s"'<>]+)re"),
        kIgnoreCase, QStringLiteral("${start}***"));
    return rule;
}

// A JSON string member with a secret name; the spacing around the colon goes.
const Rule& JsonSecret() {
    static const Rule rule = MakeRule(
        QStringLiteral(
            R"re("(?<key>password|passwd|pass|pwd|secret|clientSecret|client_secret|token|accessToken|access_token|refreshToken|refresh_token|id_token|apiKey|api_key|secretAccessKey|secret_access_key|aws_secret_access_key|value|authorization|x-api-key|api-key)"\s*:\s*"(?:[^"\\]++|\\[^\n])*")re"),
        kIgnoreCase, QStringLiteral(R"("${key}":"***")"));
    return rule;
}

// name=value with a secret name (connection strings, query strings, T-SQL).
// A name may be glued to a prefix ("@rmtpassword", "DB_PASSWORD"); "pass"
// only after "_" or alone, as "bypass" and "compass" are no secrets.
const Rule& KeyValueSecret() {
    static const Rule rule = MakeRule(
        QStringLiteral(
            R"re((?<key>{B}(?:{W}*?(?:password|passwd|pwd|account\s?key|shared\s?access\s?key|shared\s?access\s?signature|client\s?secret|client_secret|access\s?token|access_token|refresh\s?token|refresh_token|id_token|api\s?key|api_key|secret[\s_]?access[\s_]?key|token|secret)|(?:{W}*?_)?pass|sig|code)\s*=\s*){V})re"),
        kIgnoreCase, QStringLiteral("${key}***"));
    return rule;
}

// "password: value", "passwd: value" and "pwd: value", as settings files and prompts write
// them. A JSON member name ends in a quote before its colon and is left to
// JsonSecret.
const Rule& ColonPassword() {
    static const Rule rule = MakeRule(QStringLiteral(R"re((?<key>{B}{W}*?(?:password|passwd|pwd)[^\S\r\n]*:[^\S\r\n]*){V})re"),
                                      kIgnoreCase, QStringLiteral("${key}***"));
    return rule;
}

// GitHub tokens: classic ("ghp_", and the OAuth, user, server and refresh
// kinds) and fine-grained ("github_pat_").
const Rule& GitHubToken() {
    static const Rule rule = MakeRule(
        QStringLiteral(R"re({B}(?:gh[pousr]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,}))re"), {},
        QStringLiteral("***"));
    return rule;
}

// An AWS secret access key (40 characters of base64) written next to its key
// id, as credentials files, CSV downloads and pastes put them: separated by
// blanks or punctuation, or by a name holding "secret". The pair goes
// before AwsAccessKey masks the id that shows what the secret is.
const Rule& AwsKeyPair() {
    static const Rule rule = MakeRule(
        QStringLiteral(
            R"re({B}(?:AKIA|ASIA)[A-Z0-9]{16}(?![A-Za-z0-9])(?<between>[\s,;:|"'=]{1,8}+(?:{W}*?(?i:secret){W}*+[\s"'=:]{1,8}+)?)(?<![A-Za-z0-9/+])[A-Za-z0-9/+]{40}(?![A-Za-z0-9/+=]))re"),
        {}, QStringLiteral("***${between}***"));
    return rule;
}

// AWS access key ids, long-term ("AKIA") and temporary ("ASIA").
const Rule& AwsAccessKey() {
    static const Rule rule =
        MakeRule(QStringLiteral(R"re({B}(?:AKIA|ASIA)[A-Z0-9]{16}(?![A-Za-z0-9]))re"), {}, QStringLiteral("***"));
    return rule;
}

// Slack tokens: bot, user, app-level, workspace, refresh and configuration
// tokens ("xoxb-", "xoxp-", "xoxa-", "xoxr-", "xoxs-", "xoxo-", "xoxe-",
// "xoxe.xoxp-", "xapp-").
const Rule& SlackToken() {
    static const Rule rule = MakeRule(
        QStringLiteral(R"re({B}(?:xox[abeoprs](?:\.xox[abeoprs])?|xapp)-[A-Za-z0-9-]{10,})re"), {}, QStringLiteral("***"));
    return rule;
}

// Keys and tokens of other services, known by their prefixes: Google API
// keys ("AIza"), Stripe secret and restricted keys ("sk_live_",
// "rk_live_", and their test forms), GitLab personal access tokens
// ("glpat-") and npm tokens ("npm_").
const Rule& ServiceToken() {
    static const Rule rule = MakeRule(
        QStringLiteral(
            R"re({B}(?:AIza[0-9A-Za-z_-]{35}|[sr]k_(?:live|test)_[0-9A-Za-z]{10,}|glpat-[0-9A-Za-z_-]{20,}|npm_[A-Za-z0-9]{36})(?![0-9A-Za-z_-]))re"),
        {}, QStringLiteral("***"));
    return rule;
}

// A bare Azure storage account key: 64 bytes in base64, 86 characters and
// "==". Nothing else the program shows has that shape (hashes and plan
// handles are written in hexadecimal).
const Rule& StorageAccountKey() {
    static const Rule rule = MakeRule(
        QStringLiteral(R"re((?<![A-Za-z0-9+/=])[A-Za-z0-9+/]{86}==(?![A-Za-z0-9+/=]))re"), {}, QStringLiteral("***"));
    return rule;
}

// The text of an XML element with a secret name ("<Password>", "<pwd>",
// "<ClientSecret>", "<ns:AccountKey>"), up to the next tag, a CDATA
// section's opening included; an element cut before its end tag is masked
// to the next tag or the end of the text.
const Rule& XmlSecret() {
    static const Rule rule = MakeRule(
        QStringLiteral(
            R"re((?<open><(?<name>(?:[\w.-]++:)?[\w.-]*?(?:password|passwd|pwd|secret|token|api_?key|account_?key|access_?key))(?:\s[^<>]*+)?(?<!/)>)(?:<!\[CDATA\[|[^<])*+(?<close></\k<name>\s*>)?)re"),
        kIgnoreCase, QStringLiteral("${open}***${close}"));
    return rule;
}

// A PEM private key of any kind (PKCS#8, RSA, EC, DSA, OpenSSH, encrypted,
// PGP), from its BEGIN line to its END line; a block cut before its END line
// is masked to the end of the text.
const Rule& PrivateKeyBlock() {
    static const Rule rule = MakeRule(
        QStringLiteral(
            R"re(-----BEGIN (?<kind>[A-Z0-9 ]*?)PRIVATE KEY(?: BLOCK)?-----(?:.*?-----END [A-Z0-9 ]*?PRIVATE KEY(?: BLOCK)?-----|.*))re"),
        kSingleLine, QStringLiteral("***"));
    return rule;
}

// One argument of a command line: quoted (backslash escapes or doubled
// quotes inside), quoted with escaped quotes as inside a JSON string, or a
// bare word, which ends at white space and at a quote.
const QString kArgument = QStringLiteral(
    R"re((?:"(?:[^"\\\r\n]|\\.|"")*+"|'[^'\r\n]*+'|\\"(?:[^"\\\r\n]|\\[^"\r\n])*+\\"|(?:[^\s"'\\]|\\[^\s"])++))re");

// A password given on a command line as a long option ("--password x",
// "--admin-password x", PowerShell's "-Password x"). The "=" form is
// KeyValueSecret's. Another option after it is no value ("--password -h").
const Rule& PasswordOption() {
    static const Rule rule = MakeRule(
        QStringLiteral(
            R"re((?<key>(?<![\w-])(?:--(?:{W}++-)*(?:password|passwd|pwd)|-password)[^\S\r\n]++)(?!-){A})re")
            .replace(QStringLiteral("{A}"), kArgument),
        kIgnoreCase, QStringLiteral("${key}***"));
    return rule;
}

// The short password flag `flag` after one of the commands `tools`, on the
// same line and before any pipe or command separator. The value may follow
// the flag directly ("-pSecret"). The stretch between command and flag stops
// at the next of those commands, where a match of its own begins, so a text
// full of command names is still scanned in linear time.
Rule PasswordFlagAfter(const QString& tools, QChar flag) {
    QString pattern = QStringLiteral(
        R"re((?<key>(?<![\w-])(?i:{T})(?i:\.exe)?(?![\w-])(?:"[^"\r\n]*+"|'[^'\r\n]*+'|(?!(?<![\w-])(?i:{T})(?![\w-]))[^\r\n|;&"'])*?(?<=\s)-{F}[^\S\r\n]*+)(?!-){A})re");
    pattern.replace(QStringLiteral("{T}"), tools).replace(QStringLiteral("{F}"), flag).replace(QStringLiteral("{A}"), kArgument);
    return MakeRule(std::move(pattern), {}, QStringLiteral("${key}***"));
}

// "-P" of the SQL Server tools (whose "-p" prints statistics).
const Rule& SqlToolPasswordFlag() {
    static const Rule rule = PasswordFlagAfter(QStringLiteral("sqlcmd|osql|isql|bcp|mssql-cli"), u'P');
    return rule;
}

// "-p" of the MySQL and MariaDB tools (whose "-P" is the port), sshpass,
// MongoDB's tools and the registry and cloud sign-ins. Elsewhere "-p" and
// "-P" are ports, parents, parallelism or patterns, and stay.
const Rule& OtherToolPasswordFlag() {
    static const Rule rule = PasswordFlagAfter(
        QStringLiteral(R"re(mysql|mysqldump|mysqladmin|mysqlimport|mysqlcheck|mysqlshow|mysqlsh|mariadb|mariadb-dump|)re"
                       R"re(mariadb-admin|sshpass|mongo|mongosh|mongodump|mongorestore|(?:docker|podman|helm|az)\s++(?:registry\s++)?login)re"),
        u'p');
    return rule;
}

const Rule& DuplicateKey() {
    static const Rule rule = MakeRule(QStringLiteral(R"re(The duplicate key value is \(.*\)\.)re"), kSingleLine,
                                      QStringLiteral("The duplicate key value is (...)."));
    return rule;
}

const Rule& TruncatedValue() {
    static const Rule rule = MakeRule(QStringLiteral(R"re(Truncated value: '.*'\.)re"), kSingleLine,
                                      QStringLiteral("Truncated value: '...'."));
    return rule;
}

const Rule& ConvertedValue() {
    static const Rule rule = MakeRule(QStringLiteral(R"re(converting the (?<type>{W}+) value '.*' to)re"),
                                      kSingleLine, QStringLiteral("converting the ${type} value '...' to"));
    return rule;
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

// Replaces every match, scanning on after each one (never inside a
// replacement already made). An input without a match comes back as it was.
QString ReplaceAll(const Rule& rule, const QString& text) {
    auto matches = rule.expression.globalMatch(text);
    if (!matches.hasNext()) return text;
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        AppendExpanded(out, rule.replacement, match);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString RowValuesHidden(QString text) {
    for (const Rule* rule : {&DuplicateKey(), &TruncatedValue(), &ConvertedValue()}) text = ReplaceAll(*rule, text);
    return text;
}

} // namespace

QString SecretScrubber::Scrub(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("");
    QString out = text;
    // A private key block goes whole first: nothing inside it is worth a
    // rule of its own.
    for (const Rule* rule : {&PrivateKeyBlock(), &AuthorizationHeader(), &ApiKeyHeader(), &BearerToken(), &WebToken(),
                             &ProviderKey(), &GitHubToken(), &AwsKeyPair(), &AwsAccessKey(), &SlackToken(),
                             &ServiceToken(), &UrlPassword(), &WebhookAddress(), &XmlSecret(), &JsonSecret(),
                             &KeyValueSecret(), &ColonPassword(), &PasswordOption(), &SqlToolPasswordFlag(),
                             &OtherToolPasswordFlag(), &StorageAccountKey()}) {
        out = ReplaceAll(*rule, out);
    }
    return RowValuesHidden(std::move(out));
}

QString SecretScrubber::WithoutSqlValues(const QString& text) {
    if (text.isNull()) throw ArgumentMissingError(QStringLiteral("text"));
    if (text.isEmpty()) return QStringLiteral("");
    return RowValuesHidden(text);
}

} // namespace quillmar
