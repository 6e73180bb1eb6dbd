#include "core/scrub.h"

#include "base/errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>
#include <vector>

using namespace quillmar;

namespace {

struct Case {
    const char* name;
    QString input;
    QString expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

class ScrubCases : public ::testing::TestWithParam<Case> {};

TEST_P(ScrubCases, GivesTheExpectedText) {
    const Case& c = GetParam();
    EXPECT_EQ(SecretScrubber::Scrub(c.input).toStdString(), c.expected.toStdString());
}

// The masking rules as the scrubber must apply them, including their order.
INSTANTIATE_TEST_SUITE_P(Masking, ScrubCases, ::testing::Values(
    Case{"plain text keeps every character",
         QStringLiteral("Line one\r\nLine two\n  indented\t tab "), QStringLiteral("Line one\r\nLine two\n  indented\t tab ")},
    Case{"authorization setting keeps name case and separators",
         QStringLiteral("authorization=abc123;next"), QStringLiteral("authorization=***;next")},
    Case{"authorization header drops the Basic scheme",
         QStringLiteral("Authorization: Basic dXNlcjpwYXNz"), QStringLiteral("Authorization: ***")},
    Case{"authorization header drops the Bearer scheme",
         QStringLiteral("Authorization: Bearer abc.def"), QStringLiteral("Authorization: ***")},
    Case{"lower-case bearer becomes Bearer",
         QStringLiteral("sent bearer abcDEF123== to"), QStringLiteral("sent Bearer *** to")},
    Case{"web token",
         QStringLiteral("token eyJhbGciOi.eyJzdWIiOi.abc_-1 end"), QStringLiteral("token *** end")},
    Case{"web token needs eyJ in that case",
         QStringLiteral("EYJhbGciOi.eyJzdWIiOi.abc"), QStringLiteral("EYJhbGciOi.eyJzdWIiOi.abc")},
    Case{"web token needs five characters before the dot",
         QStringLiteral("eyJabcd.eyJzdWIiOi.abc"), QStringLiteral("eyJabcd.eyJzdWIiOi.abc")},
    Case{"password in an address",
         QStringLiteral("https://user:p4ss@host/db"), QStringLiteral("https://user:***@host/db")},
    Case{"address without a password",
         QStringLiteral("https://user@host/db"), QStringLiteral("https://user@host/db")},
    Case{"JSON member in any case, spacing dropped",
         QStringLiteral(R"({"PassWord" : "s3cr\"et", "user":"x"})"), QStringLiteral(R"({"PassWord":"***", "user":"x"})")},
    Case{"JSON member named value",
         QStringLiteral(R"({"value":"abc"})"), QStringLiteral(R"({"value":"***"})")},
    Case{"JSON members with other names",
         QStringLiteral(R"({"passwords":"abc","userPassword":"def"})"), QStringLiteral(R"({"passwords":"abc","userPassword":"def"})")},
    Case{"JSON secret member holding a number",
         QStringLiteral(R"({"password": 1234})"), QStringLiteral(R"({"password": 1234})")},
    Case{"connection string password",
         QStringLiteral("Server=tcp:s;User ID=sa;Password=Sup3r;Encrypt=True"),
         QStringLiteral("Server=tcp:s;User ID=sa;Password=***;Encrypt=True")},
    Case{"account key together, one space apart, two spaces apart",
         QStringLiteral("AccountKey=abc;Account Key=def;Account  Key=ghi"),
         QStringLiteral("AccountKey=***;Account Key=***;Account  Key=ghi")},
    Case{"password pair inside a JSON connection string",
         QStringLiteral(R"({"connectionString":"Server=s;Password=abc"})"),
         QStringLiteral(R"({"connectionString":"Server=s;Password=***"})")},
    Case{"query string code",
         QStringLiteral("https://h/cb?code=xyz&state=abc"), QStringLiteral("https://h/cb?code=***&state=abc")},
    Case{"sig with spaces and a quoted value",
         QStringLiteral("sig = 'a b' rest"), QStringLiteral("sig = *** rest")},
    Case{"conversion message",
         QStringLiteral("Conversion failed when converting the varchar value 'abc' to data type int."),
         QStringLiteral("Conversion failed when converting the varchar value '...' to data type int.")},
    Case{"truncation message",
         QStringLiteral("String or binary data would be truncated in table 'x', column 'y'. Truncated value: 'ab'c'."),
         QStringLiteral("String or binary data would be truncated in table 'x', column 'y'. Truncated value: '...'.")},
    Case{"two duplicate-key messages become one replacement",
         QStringLiteral("Cannot insert duplicate key. The duplicate key value is (1).\r\n"
                        "Cannot insert duplicate key. The duplicate key value is (2). Done"),
         QStringLiteral("Cannot insert duplicate key. The duplicate key value is (...). Done")},
    Case{"words that only look like secret names stay",
         QStringLiteral("barcode=12 sk-learn token eyJ"), QStringLiteral("barcode=12 sk-learn token eyJ")},
    Case{"addresses and names that only look like secrets stay",
         QStringLiteral("https://discord.com/channels/1/2 ghp_short AKIA1234 passwords: x"),
         QStringLiteral("https://discord.com/channels/1/2 ghp_short AKIA1234 passwords: x")}), CaseName);

// Secrets that slip past the plain name=value and header forms.
INSTANTIATE_TEST_SUITE_P(Leaks, ScrubCases, ::testing::Values(
    Case{"T-SQL literal with the N prefix and a doubled quote",
         QStringLiteral("ALTER LOGIN x WITH PASSWORD = N'S3cr''et', CHECK_POLICY = OFF"),
         QStringLiteral("ALTER LOGIN x WITH PASSWORD = ***, CHECK_POLICY = OFF")},
    Case{"name glued to a prefix",
         QStringLiteral("EXEC sp_addlinkedsrvlogin @rmtuser = 'u', @rmtpassword = 'p4ss'"),
         QStringLiteral("EXEC sp_addlinkedsrvlogin @rmtuser = 'u', @rmtpassword = ***")},
    Case{"environment-style name",
         QStringLiteral("DB_PASSWORD=hunter2 MY_API_KEY=abc"), QStringLiteral("DB_PASSWORD=*** MY_API_KEY=***")},
    Case{"x-api-key header",
         QStringLiteral("x-api-key: sk-ant-api03-abcdefghijklmnopqrstuvwxyz"), QStringLiteral("x-api-key: ***")},
    Case{"api-key header",
         QStringLiteral("api-key: 0123456789abcdef\r\nAccept: */*"), QStringLiteral("api-key: ***\r\nAccept: */*")},
    Case{"Slack webhook address",
         QStringLiteral("POST https://hooks.slack.com/services/T000/B000/XXXXXXXX failed"),
         QStringLiteral("POST https://hooks.slack.com/*** failed")},
    Case{"Teams webhook address",
         QStringLiteral("https://contoso.webhook.office.com/webhookb2/a@b/IncomingWebhook/c/d"),
         QStringLiteral("https://contoso.webhook.office.com/***")},
    Case{"Basic authorization in JSON",
         QStringLiteral(R"({"Authorization": "Basic dXNlcjpwYXNz"})"), QStringLiteral(R"({"Authorization":"***"})")},
    Case{"Bearer authorization in JSON",
         QStringLiteral(R"({"authorization":"Bearer abc"})"), QStringLiteral(R"({"authorization":"***"})")},
    Case{"api key header in JSON",
         QStringLiteral(R"({"x-api-key": "abc", "api-key":"def"})"), QStringLiteral(R"({"x-api-key":"***", "api-key":"***"})")},
    Case{"braced value with a semicolon and an escaped brace",
         QStringLiteral("Password={a;b}}c};Server=s"), QStringLiteral("Password=***;Server=s")},
    Case{"double-quoted value with a doubled quote",
         QStringLiteral(R"(Password="a""b";x=1)"), QStringLiteral("Password=***;x=1")},
    Case{"connection-string password holding spaces",
         QStringLiteral("Data Source=db1,1433;User ID=sa;Password=correct horse battery staple"),
         QStringLiteral("Data Source=db1,1433;User ID=sa;Password=***")},
    Case{"spaced password before the next member, trailing spaces kept",
         QStringLiteral("Password=correct horse  ;Encrypt=True"), QStringLiteral("Password=***  ;Encrypt=True")},
    Case{"password holding an ampersand, commas and quotes",
         QStringLiteral("Pwd=a&b,c'd e;x=1"), QStringLiteral("Pwd=***;x=1")},
    Case{"quoted password holding a semicolon and spaces",
         QStringLiteral("Password='a b;c' ;Server=s"), QStringLiteral("Password=*** ;Server=s")},
    Case{"spaced password ends at the line",
         QStringLiteral("Password=a b\r\nnext line"), QStringLiteral("Password=***\r\nnext line")},
    Case{"spaced password inside a JSON string skips escaped quotes",
         QStringLiteral(R"({"cs":"Server=s;Password=a \"b\" c","user":"u"})"),
         QStringLiteral(R"({"cs":"Server=s;Password=***","user":"u"})")},
    Case{"password and pwd with a colon",
         QStringLiteral("password: correct horse\nPWD : x1\nsmtp_password:y"),
         QStringLiteral("password: ***\nPWD : ***\nsmtp_password:***")},
    Case{"Discord webhook addresses",
         QStringLiteral("https://discord.com/api/webhooks/123/abcDEF-_ or https://ptb.discordapp.com/api/v10/webhooks/1/x"),
         QStringLiteral("https://discord.com/*** or https://ptb.discordapp.com/***")},
    Case{"Office 365 connector webhook address",
         QStringLiteral("https://outlook.office.com/webhook/a-b@c-d/IncomingWebhook/e/f failed"),
         QStringLiteral("https://outlook.office.com/*** failed")},
    Case{"GitHub tokens",
         QStringLiteral("ghp_0123456789abcdefghijABCDEFGHIJ012345 and "
                        "github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUV"),
         QStringLiteral("*** and ***")},
    Case{"AWS access key id and secret key",
         QStringLiteral("AKIAIOSFODNN7EXAMPLE aws_secret_access_key=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"),
         QStringLiteral("*** aws_secret_access_key=***")},
    Case{"bare provider keys",
         QStringLiteral("key sk-proj-abcdefghijklmnopqrstuvwx1234 or sk-ant-api03-abcdefghijklmnopqrst was refused"),
         QStringLiteral("key *** or *** was refused")},
    Case{"Slack bot, user and app-level tokens",
         QStringLiteral("xoxb-1234567890-0987654321-AbCdEfGhIjKlMnOpQrStUvWx, xoxp-12345-67890-abcdef0123 "
                        "and xapp-1-A0123456789-1234567890123-abcdef0123456789"),
         QStringLiteral("***, *** and ***")},
    Case{"Slack legacy, refresh and rotating tokens",
         QStringLiteral("xoxa-2-abcdef012345 xoxr-abcdef012345 xoxs-0123456789-abc xoxe.xoxp-1-Mi0yLTEyMzQ1 xoxe-1-My0xLTEy"),
         QStringLiteral("*** *** *** *** ***")},
    Case{"PEM private key of any kind, up to its end line",
         QStringLiteral("key:\n-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\nsk-abcdefghijklmnopqrstuvwxyz\n"
                        "-----END PRIVATE KEY-----\nnext -----BEGIN RSA PRIVATE KEY-----\r\nMIIEpAIBAAKCAQEA\r\n"
                        "-----END RSA PRIVATE KEY----- and -----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk=\n"
                        "-----END OPENSSH PRIVATE KEY-----"),
         QStringLiteral("key:\n***\nnext *** and ***")},
    Case{"PEM keys in a JSON string, encrypted, EC and PGP",
         QStringLiteral(R"({"key":"-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIFHDBO\n-----END ENCRYPTED PRIVATE KEY-----\n"} )"
                        "-----BEGIN EC PRIVATE KEY-----\nMHcCAQEE\n-----END EC PRIVATE KEY----- "
                        "-----BEGIN PGP PRIVATE KEY BLOCK-----\nlQOYBF\n-----END PGP PRIVATE KEY BLOCK-----"),
         QStringLiteral(R"({"key":"***\n"} *** ***)")},
    Case{"PEM key cut before its end line is masked to the end",
         QStringLiteral("pasted: -----BEGIN DSA PRIVATE KEY-----\nMIIBuwIBAAKBgQ\nmore"), QStringLiteral("pasted: ***")},
    Case{"sqlcmd password flag, quoted, bare and glued",
         QStringLiteral("sqlcmd -S db1 -U sa -P \"p@ss word\" -Q \"SELECT 1\"\n"
                        "SQLCMD.EXE -S db1 -U sa -P S3cret! -d master\nbcp t out f.dat -S db1 -U sa -PS3cret -c"),
         QStringLiteral("sqlcmd -S db1 -U sa -P *** -Q \"SELECT 1\"\nSQLCMD.EXE -S db1 -U sa -P *** -d master\n"
                        "bcp t out f.dat -S db1 -U sa -P*** -c")},
    Case{"sqlcmd password after a quoted query holding a pipe",
         QStringLiteral("sqlcmd -Q \"SELECT 1 | 2; SELECT 3\" -U sa -P 'a b'"),
         QStringLiteral("sqlcmd -Q \"SELECT 1 | 2; SELECT 3\" -U sa -P ***")},
    Case{"MySQL password flag glued and spaced, its -P port kept",
         QStringLiteral("mysql -h db -P 3306 -u root -pS3cret mydb; mysqldump -u root -p 'x y' db"),
         QStringLiteral("mysql -h db -P 3306 -u root -p*** mydb; mysqldump -u root -p *** db")},
    Case{"password flags of sign-ins and sshpass",
         QStringLiteral("docker login -u me -p hunter2 registry.io && sshpass -p 'pw' ssh host && az login -u me -p \"x\""),
         QStringLiteral("docker login -u me -p *** registry.io && sshpass -p *** ssh host && az login -u me -p ***")},
    Case{"long password options",
         QStringLiteral("tool --password hunter2 --user me; az vm create --admin-password \"P@ss w0rd\" -n vm; "
                        "tool --password=abc; Invoke-Sqlcmd -ServerInstance db1 -Password 'x y' -Query q"),
         QStringLiteral("tool --password *** --user me; az vm create --admin-password *** -n vm; "
                        "tool --password=***; Invoke-Sqlcmd -ServerInstance db1 -Password *** -Query q")},
    Case{"address password holding a raw at sign or slash",
         QStringLiteral("https://sa:p@ss/w0rd@db1.example.com:1433/master ftp://u:a@b@host \"smb://me:x/y@nas\""),
         QStringLiteral("https://sa:***@db1.example.com:1433/master ftp://u:***@host \"smb://me:***@nas\"")},
    Case{"bare storage account key",
         QStringLiteral("key BwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLi8wMTIzNDU2Nzg5Ojs8PT4/QEFCQ0RFRg== was refused"),
         QStringLiteral("key *** was refused")},
    Case{"AWS secret access key next to its key id",
         QStringLiteral("AKIAIOSFODNN7EXAMPLE,wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\n"
                        "ASIAIOSFODNN7EXAMPLE wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY\n"
                        R"({"AccessKeyId":"AKIAIOSFODNN7EXAMPLE","SecretAccessKey":"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"})"),
         QStringLiteral("***,***\n*** ***\n" R"({"AccessKeyId":"***","SecretAccessKey":"***"})")},
    Case{"XML elements with secret names, CDATA and a cut element",
         QStringLiteral("<Login><User>sa</User><Password>p@ss w0rd</Password></Login> "
                        "<ns:ClientSecret kind=\"app\"><![CDATA[a&b]]></ns:ClientSecret> <pwd>abc"),
         QStringLiteral("<Login><User>sa</User><Password>***</Password></Login> "
                        "<ns:ClientSecret kind=\"app\">***</ns:ClientSecret> <pwd>***")},
    Case{"passwd and pass settings",
         QStringLiteral("passwd=hunter2\nhttps://h/login?user=me&pass=abc&next=1\nDB_PASS=x\npasswd: y"),
         QStringLiteral("passwd=***\nhttps://h/login?user=me&pass=***&next=1\nDB_PASS=***\npasswd: ***")},
    Case{"Google, Stripe, GitLab and npm keys",
         QStringLiteral("AIzaSyA-1234567890abcdefghijklmnopqrstu sk_live_4eC39HqLyjWDarjtT1zdp7dc "
                        "rk_live_51H8abcdefghij, glpat-xYz0123456789abcdefg and npm_abcdefghijklmnopqrstuvwxyz0123456789"),
         QStringLiteral("*** *** ***, *** and ***")},
    Case{"password flag inside a JSON string keeps the string's end",
         QStringLiteral(R"({"cmd":"sqlcmd -S db1 -P \"pw\" -Q x","n":1} {"cmd":"mysql -pabc","n":2})"),
         QStringLiteral(R"({"cmd":"sqlcmd -S db1 -P *** -Q x","n":1} {"cmd":"mysql -p***","n":2})")}), CaseName);

// Text that only looks like the secrets above stays as it is.
INSTANTIATE_TEST_SUITE_P(NotSecrets, ScrubCases, ::testing::Values(
    Case{"short flags that are no password",
         QStringLiteral("ssh -p 2222 host; mkdir -p /var/x; psql -h db -p 5432 -U u; grep -P '\\d+' f; scp -P 22 f h:; "
                        "xargs -P 4 cmd; sqlcmd -S db1 -p -Q x; cp -p a b"),
         QStringLiteral("ssh -p 2222 host; mkdir -p /var/x; psql -h db -p 5432 -U u; grep -P '\\d+' f; scp -P 22 f h:; "
                        "xargs -P 4 cmd; sqlcmd -S db1 -p -Q x; cp -p a b")},
    Case{"a password flag's tool before a pipe or on another line",
         QStringLiteral("sqlcmd -i a.sql | grep -P x\nmysql -e q\nssh -p 22 h"),
         QStringLiteral("sqlcmd -i a.sql | grep -P x\nmysql -e q\nssh -p 22 h")},
    Case{"password options without a value",
         QStringLiteral("pg_dump --password --host db; docker login --password-stdin; tool --password-file /run/pw"),
         QStringLiteral("pg_dump --password --host db; docker login --password-stdin; tool --password-file /run/pw")},
    Case{"words that only look like Slack tokens or keys",
         QStringLiteral("tokens start with xoxb- or xapp-1; xoxb-short; -----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY----- "
                        "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"),
         QStringLiteral("tokens start with xoxb- or xapp-1; xoxb-short; -----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY----- "
                        "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----")},
    Case{"hashes, plan handles and words that only look like the newer secret forms",
         QStringLiteral("bypass=1 compass=north passport=X da39a3ee5e6b4b0d3255bfef95601890afd80709 "
                        "0x0600050096D4B12E40E1B0A8E901000001000000000000000000000000000000000000000000000000000000 "
                        "query 0x1A2B3C4D5E6F7081 LXEWQrcmsEQBYnyp+6wy9chTD7GQPMTbAiWHF5IaSIE= "
                        "AKIAIOSFODNN7EXAMPLE da39a3ee sk_live_ glpat-short npm_config_cache=/tmp AIzaShort"),
         QStringLiteral("bypass=1 compass=north passport=X da39a3ee5e6b4b0d3255bfef95601890afd80709 "
                        "0x0600050096D4B12E40E1B0A8E901000001000000000000000000000000000000000000000000000000000000 "
                        "query 0x1A2B3C4D5E6F7081 LXEWQrcmsEQBYnyp+6wy9chTD7GQPMTbAiWHF5IaSIE= "
                        "*** da39a3ee sk_live_ glpat-short npm_config_cache=/tmp AIzaShort")},
    Case{"addresses with a port or an at sign in the path, and elements that only look secret",
         QStringLiteral("https://host:8080/users/@me http://localhost:5000/a?mail=a@b.com "
                        "<PasswordPolicy>on</PasswordPolicy> <Password/> <TokenType>x</TokenType>"),
         QStringLiteral("https://host:8080/users/@me http://localhost:5000/a?mail=a@b.com "
                        "<PasswordPolicy>on</PasswordPolicy> <Password/> <TokenType>x</TokenType>")},
    Case{"prose about flags and passwords",
         QStringLiteral("The -p flag and the -P switch, a user-password field, mysql's manual, a sqlcmd script."),
         QStringLiteral("The -p flag and the -P switch, a user-password field, mysql's manual, a sqlcmd script.")}), CaseName);

TEST(SecretScrubber, MissingAndEmptyGiveEmpty) {
    EXPECT_EQ(SecretScrubber::Scrub(QString()), QStringLiteral(""));
    EXPECT_FALSE(SecretScrubber::Scrub(QString()).isNull());
    EXPECT_EQ(SecretScrubber::Scrub(QStringLiteral("")), QStringLiteral(""));
}

TEST(SecretScrubber, WithoutSqlValuesRefusesMissingAndKeepsSecrets) {
    EXPECT_THROW(SecretScrubber::WithoutSqlValues(QString()), ArgumentMissingError);
    EXPECT_THROW(SqlErrors::WithoutValues(QString()), ArgumentError);
    EXPECT_EQ(SqlErrors::WithoutValues(QStringLiteral("")), QStringLiteral(""));
    // Only row values: secrets are Scrub's business.
    EXPECT_EQ(SqlErrors::WithoutValues(QStringLiteral("Password=x. The duplicate key value is (7, 'a').")),
              QStringLiteral("Password=x. The duplicate key value is (...)."));
}

// Long values must still be masked: a matcher that gave up part-way would
// let the secret through.
TEST(SecretScrubber, MasksValuesOfAMegabyte) {
    const QString big(1'000'000, u'a');
    EXPECT_EQ(SecretScrubber::Scrub(QStringLiteral(R"({"password":")") + big + QStringLiteral("\"}")),
              QStringLiteral(R"({"password":"***"})"));
    EXPECT_EQ(SecretScrubber::Scrub(QStringLiteral("Password=\"") + big + QStringLiteral("\";x")),
              QStringLiteral("Password=***;x"));
    EXPECT_EQ(SecretScrubber::Scrub(QStringLiteral("The duplicate key value is (") + big + QStringLiteral(")."))
                  .size(),
              QStringLiteral("The duplicate key value is (...).").size());
    EXPECT_EQ(SecretScrubber::Scrub(big), big);
    // Many command names and no password flag: each is looked at once, over
    // a bounded stretch of its line.
    const QString commands = QStringLiteral("sqlcmd \"a\" ").repeated(100'000);
    EXPECT_EQ(SecretScrubber::Scrub(commands), commands);
    // Many address starts and secret elements without an end: each is
    // looked at over a bounded stretch, not to the end of the text.
    const QString addresses = QStringLiteral("://a:b").repeated(100'000);
    EXPECT_EQ(SecretScrubber::Scrub(addresses), addresses);
    EXPECT_EQ(SecretScrubber::Scrub(QStringLiteral("<Password><![CDATA[").repeated(50'000)),
              QStringLiteral("<Password>***").repeated(50'000));
}

TEST(SecretScrubber, ConcurrentCallersGetTheSameAnswers) {
    const QString input = QStringLiteral("Authorization: Bearer abc; Password=x; The duplicate key value is (1).");
    const QString expected = QStringLiteral("Authorization: ***; Password=***; The duplicate key value is (...).");
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                if (SecretScrubber::Scrub(input) != expected) ++wrong;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
