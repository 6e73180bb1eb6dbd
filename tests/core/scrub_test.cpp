#include "core/scrub.h"

#include "base/errors.h"
#include "core/scrub_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <initializer_list>
#include <thread>
#include <time.h>
#include <utility>
#include <vector>

using namespace quillmar;

namespace {

struct Case {
    const char* name;
    QString input;
    QString expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

template <typename C>
std::string CaseName(const ::testing::TestParamInfo<C>& info) {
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
    Case{"code at the start of a form body",
         QStringLiteral("code=SplxlOBeZQQ&grant_type=authorization_code"),
         QStringLiteral("code=***&grant_type=authorization_code")},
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
         QStringLiteral("https://discord.com/channels/1/2 ghp_short AKIA1234 passwords: x")}), CaseName<Case>);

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
         QStringLiteral(R"({"cmd":"sqlcmd -S db1 -P *** -Q x","n":1} {"cmd":"mysql -p***","n":2})")}), CaseName<Case>);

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
         QStringLiteral("The -p flag and the -P switch, a user-password field, mysql's manual, a sqlcmd script.")}), CaseName<Case>);

// Forms a DBA may paste or a server or program may write, beyond the plain
// name=value and header forms.
INSTANTIATE_TEST_SUITE_P(MoreForms, ScrubCases, ::testing::Values(
    Case{"SharedKey, Negotiate, NTLM and Digest credentials go with their scheme",
         QStringLiteral("Authorization: SharedKey myaccount:ctzMq410TV3wS7upTBcunJTDLEJwMAZuFPfr0mrrA08=\r\n"
                        "Authorization: Negotiate YIIGhgYGKwYBBQUCoIIGejCCBnag\r\nHost: db1\r\n"
                        "authorization=NTLM TlRMTVNTUAABAAAAB4IIog==;x=1\r\n"
                        "Authorization: Digest username=\"me\", realm=\"r\", response=\"6629fae49393a05397450978507c4ef1\"\r\n"
                        "Authorization: SharedKeyLite acct:c2lnbmF0dXJl"),
         QStringLiteral("Authorization: ***\r\nAuthorization: ***\r\nHost: db1\r\nauthorization=***;x=1\r\n"
                        "Authorization: ***\r\nAuthorization: ***")},
    Case{"netrc and mail settings write the password after its key word",
         QStringLiteral("machine db.example.com login backup password S3cr3t!\n"
                        "account work\nhost smtp.example.com\nuser me\npassword hunter2\n  passwd 'a b'\n"),
         QStringLiteral("machine db.example.com login backup password ***\n"
                        "account work\nhost smtp.example.com\nuser me\npassword ***\n  passwd ***\n")},
    Case{"dtexec package password, whole and shortened",
         QStringLiteral("dtexec /F pkg.dtsx /DECRYPT S3cret /REP E\nDTExec.exe /File x.dtsx /De \"p w\" /Rep V\n"
                        "dtexec -f a.dtsx -Decr:x1"),
         QStringLiteral("dtexec /F pkg.dtsx /DECRYPT *** /REP E\nDTExec.exe /File x.dtsx /De *** /Rep V\n"
                        "dtexec -f a.dtsx -Decr:***")},
    Case{"password flag after a line continuation",
         QStringLiteral("sqlcmd -S db1 -U sa ^\r\n  -P S3cret -Q \"SELECT 1\"\n"
                        "bcp db.dbo.t out t.dat -S db1 \\\n  -U sa -P 'x y' -c\n"
                        "sqlcmd -S db1 `\n -P pw1"),
         QStringLiteral("sqlcmd -S db1 -U sa ^\r\n  -P *** -Q \"SELECT 1\"\n"
                        "bcp db.dbo.t out t.dat -S db1 \\\n  -U sa -P *** -c\n"
                        "sqlcmd -S db1 `\n -P ***")},
    Case{"PuTTY key file keeps its public lines and loses its private ones",
         QStringLiteral("PuTTY-User-Key-File-3: ssh-rsa\nEncryption: none\nComment: rsa-key\nPublic-Lines: 2\n"
                        "AAAAB3NzaC1yc2E\nAAAADAQAB\nPrivate-Lines: 2\nAAABAQCnm0Q3+/x=\nAAAAgQDq\nPrivate-MAC: 4a5b\n"),
         QStringLiteral("PuTTY-User-Key-File-3: ssh-rsa\nEncryption: none\nComment: rsa-key\nPublic-Lines: 2\n"
                        "AAAAB3NzaC1yc2E\nAAAADAQAB\nPrivate-Lines: 2\n***\nPrivate-MAC: 4a5b\n")},
    Case{"showplan values of a parameter named like a password",
         QStringLiteral("<ColumnReference Column=\"@NewPassword\" ParameterDataType=\"nvarchar(128)\" "
                        "ParameterCompiledValue=\"N'Sup3r''s'\" ParameterRuntimeValue=\"N'Sup3r''s'\" />"
                        "<ColumnReference Column=\"@api_token\" ParameterRuntimeValue=\"'abc'\" ParameterCompiledValue=\"'abc'\"/>"),
         QStringLiteral("<ColumnReference Column=\"@NewPassword\" ParameterDataType=\"nvarchar(128)\" "
                        "ParameterCompiledValue=\"***\" ParameterRuntimeValue=\"***\" />"
                        "<ColumnReference Column=\"@api_token\" ParameterRuntimeValue=\"***\" ParameterCompiledValue=\"***\"/>")},
    Case{"npm tokens of 36 characters and longer",
         QStringLiteral("npm_abcdefghijklmnopqrstuvwxyz0123456789ABCD and npm_abcdefghijklmnopqrstuvwxyz0123456789"),
         QStringLiteral("*** and ***")},
    Case{"JSON inside a JSON string",
         QStringLiteral(R"({"arguments":"{\"password\":\"p@ss\\\"w\",\"user\":\"u\"}"})"),
         QStringLiteral(R"({"arguments":"{\"password\":\"***\",\"user\":\"u\"}"})")},
    Case{"a SAS address in a backup error loses its signature only",
         QStringLiteral("Cannot open backup device 'https://acct.blob.core.windows.net/b/db1.bak?sv=2022-11-02&ss=b"
                        "&sp=rwc&se=2026-12-31T00:00:00Z&sig=AbCd%2Bef%3D'. Operating system error 86(The specified "
                        "network password is not correct.)."),
         QStringLiteral("Cannot open backup device 'https://acct.blob.core.windows.net/b/db1.bak?sv=2022-11-02&ss=b"
                        "&sp=rwc&se=2026-12-31T00:00:00Z&sig=***'. Operating system error 86(The specified "
                        "network password is not correct.).")},
    Case{"a connection-string password that starts like a T-SQL variable",
         QStringLiteral("Server=db1;Password=@dm1n;Encrypt=True\nPwd=?"),
         QStringLiteral("Server=db1;Password=***;Encrypt=True\nPwd=***")},
    Case{"a T-SQL value is masked up to its end, not to the end of the statement",
         QStringLiteral("UPDATE dbo.Users SET Password = 'x1', ModifiedAt = GETDATE() WHERE token = 'abc' AND Id = 4"),
         QStringLiteral("UPDATE dbo.Users SET Password = ***, ModifiedAt = GETDATE() WHERE token = *** AND Id = 4")}), CaseName<Case>);

// A quoted string inside another doubles its quotes; the value runs to the
// inner string's end, whatever it holds.
INSTANTIATE_TEST_SUITE_P(NestedQuotes, ScrubCases, ::testing::Values(
    Case{"dynamic SQL",
         QStringLiteral("EXEC('ALTER LOGIN [sa] WITH PASSWORD = ''Sup3r!Secret''')"),
         QStringLiteral("EXEC('ALTER LOGIN [sa] WITH PASSWORD = ***')")},
    Case{"N-prefixed inside an N-prefixed string",
         QStringLiteral("SET @sql = N'ALTER LOGIN app WITH PASSWORD = N''p@ss w0rd'', CHECK_POLICY = OFF'"),
         QStringLiteral("SET @sql = N'ALTER LOGIN app WITH PASSWORD = ***, CHECK_POLICY = OFF'")},
    Case{"a procedure's parameter inside EXEC",
         QStringLiteral("EXEC('EXEC sp_addlinkedsrvlogin @rmtsrvname = ''LNK'', @rmtuser = ''u'', @rmtpassword = ''p4ss''')"),
         QStringLiteral("EXEC('EXEC sp_addlinkedsrvlogin @rmtsrvname = ''LNK'', @rmtuser = ''u'', @rmtpassword = ***')")},
    Case{"a quote inside the inner string",
         QStringLiteral("EXEC('ALTER LOGIN x WITH PASSWORD = ''it''''s''')"),
         QStringLiteral("EXEC('ALTER LOGIN x WITH PASSWORD = ***')")},
    Case{"CSV field",
         QStringLiteral("server,connection\r\ndb1,\"Server=db1;Password=\"\"p@ss;word\"\";Encrypt=True\""),
         QStringLiteral("server,connection\r\ndb1,\"Server=db1;Password=***;Encrypt=True\"")},
    Case{"C# verbatim string",
         QStringLiteral("var cs = @\"Server=db1;User Id=sa;Password=\"\"Sup3r\"\";\";"),
         QStringLiteral("var cs = @\"Server=db1;User Id=sa;Password=***;\";")},
    Case{"XML attribute",
         QStringLiteral("<add name=\"db\" connectionString=\"Server=db1;Password=&quot;p@ss;w&quot;;Database=x\" />"),
         QStringLiteral("<add name=\"db\" connectionString=\"Server=db1;Password=***;Database=x\" />")},
    Case{"escaped quotes in a JSON string",
         QStringLiteral(R"({"cs":"Server=db1;Password=\"p@ss;w\"\"x\";Database=y"})"),
         QStringLiteral(R"({"cs":"Server=db1;Password=***;Database=y"})")}), CaseName<Case>);

// What a DBA reads every day stays as it is.
INSTANTIATE_TEST_SUITE_P(KeptTexts, ScrubCases, ::testing::ValuesIn([] {
    std::vector<Case> cases;
    for (const auto& [name, text] : std::initializer_list<std::pair<const char*, QString>>{
             {"parameters and variables",
              QStringLiteral("UPDATE dbo.Users SET Password = @p0, ModifiedAt = @p1 WHERE Id = @p2;\n"
                             "DELETE FROM dbo.Sessions WHERE token = @token AND ExpiresAt < SYSUTCDATETIME();\n"
                             "SELECT 1 WHERE pwd = ? AND secret=@@SPID")},
             {"columns compared with parameters and columns",
              QStringLiteral("IF @token = token AND @pwd = u.pwd RETURN; MERGE t USING s ON t.Password = s.Password "
                             "WHEN MATCHED THEN UPDATE SET t.[Password] = s.[Password];")},
             {"empty strings and NULL",
              QStringLiteral("UPDATE dbo.Users SET Password = '' WHERE Id = 3; SET @pwd = N''; Password=\"\"; "
                             "UPDATE dbo.Users SET Password = NULL WHERE Id = 1")},
             {"comparisons in code",
              QStringLiteral("if (password == null) return; users.Where(u => u.Password == hash && u.Token == token)")},
             {"a product code",
              QStringLiteral("SELECT * FROM dbo.Products p WHERE p.code = N'AB-1234' AND p.Active = 1")},
             {"login failure",
              QStringLiteral("Login failed for user 'sa'. Reason: Password did not match that for the login provided. "
                             "[CLIENT: 10.1.2.3]")},
             {"login settings",
              QStringLiteral("ALTER LOGIN [app] WITH CHECK_POLICY = OFF, CHECK_EXPIRATION = OFF;\n"
                             "SELECT name, password_hash FROM sys.sql_logins WHERE password_hash IS NULL;\n"
                             "Encrypt=True;TrustServerCertificate=False;Connection Timeout=30;")},
             {"LSNs and GUIDs",
              QStringLiteral("Log was backed up. First LSN: 00000024:00000150:0001, last LSN: 00000024:00000168:0001. "
                             "family_guid = 6F9619FF-8B86-D011-B42D-00C04FC964FF, {6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
             {"paths",
              QStringLiteral("C:\\Program Files\\Microsoft SQL Server\\MSSQL16.MSSQLSERVER\\MSSQL\\DATA\\master.mdf "
                             "/var/opt/mssql/log/errorlog \\\\backup01\\sql$\\db1\\db1_FULL.bak")},
             {"deadlock report",
              QStringLiteral("<deadlock><victim-list><victimProcess id=\"process1\"/></victim-list><process-list>"
                             "<process id=\"process1\" taskpriority=\"0\" logused=\"0\" waitresource=\"KEY: 5:72057594043236352 "
                             "(8194443284a0)\" waittime=\"3000\" ownerId=\"1234\" transactionname=\"user_transaction\" "
                             "lockMode=\"U\" status=\"suspended\" spid=\"53\" clientapp=\"app\" hostname=\"web1\" "
                             "loginname=\"app\" isolationlevel=\"read committed (2)\" xactid=\"1234\" currentdb=\"5\">"
                             "<executionStack><frame procname=\"adhoc\" line=\"1\" sqlhandle=\"0x02000000d0c7f31a\">"
                             "UPDATE dbo.Accounts SET Balance = Balance - 100 WHERE Id = 1</frame></executionStack>"
                             "<inputbuf>UPDATE dbo.Accounts SET Balance = Balance - 100 WHERE Id = @id</inputbuf></process>"
                             "</process-list></deadlock>")},
             {"a showplan parameter of another name",
              QStringLiteral("<ColumnReference Column=\"@CustomerId\" ParameterDataType=\"int\" "
                             "ParameterCompiledValue=\"(42)\" ParameterRuntimeValue=\"(42)\" />")},
             {"waits, times and configuration",
              QStringLiteral("PAGEIOLATCH_SH: 1234 ms, CXPACKET: 12 ms at 10:42:07; sp_configure 'show advanced options', 1; "
                             "RECONFIGURE; The token expired at 10:42; sign in again.")},
             {"prose about passwords",
              QStringLiteral("Password expiration is on for 3 logins.\nThe password policy requires 12 characters.\n"
                             "Enter the password in the dialog, not on the command line.")}}) {
        cases.push_back(Case{name, text, text});
    }
    return cases;
}()), CaseName<Case>);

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

// Runs of doubled quotes and escapes that end a regular expression at its
// stack limit: the value is still masked, and so is every later secret.
TEST(SecretScrubber, MasksValuesFullOfQuotesAndEscapes) {
    const QString later = QStringLiteral("; Pwd=later1\nhost=db1 password: later2");
    const QString laterMasked = QStringLiteral("; Pwd=***\nhost=db1 password: ***");
    const QString doubled = QStringLiteral("\"\"").repeated(30'000);
    EXPECT_EQ(SecretScrubber::Scrub(QStringLiteral("Password=\"a") + doubled + QStringLiteral("b\"") + later),
              QStringLiteral("Password=***") + laterMasked);
    EXPECT_EQ(SecretScrubber::Scrub(QStringLiteral("PASSWORD = N'a") + QStringLiteral("''").repeated(30'000) +
                                    QStringLiteral("'") + later),
              QStringLiteral("PASSWORD = ***") + laterMasked);
    const QString escapes = QStringLiteral("\\\"").repeated(30'000);
    EXPECT_EQ(SecretScrubber::Scrub(QStringLiteral(R"({"password":"a)") + escapes + QStringLiteral("\"}") + later),
              QStringLiteral(R"({"password":"***"})") + laterMasked);
    EXPECT_EQ(SecretScrubber::Scrub(QStringLiteral(R"({"cs":"Password=\"a)") +
                                    QStringLiteral("\\\"\\\"").repeated(15'000) + QStringLiteral("\\\";x=1\"}") + later),
              QStringLiteral(R"({"cs":"Password=***;x=1"})") + laterMasked);
    // An unterminated value runs to the end of its line.
    EXPECT_EQ(SecretScrubber::Scrub(QStringLiteral(R"({"password":"a)") + escapes + QStringLiteral("\n") + later),
              QStringLiteral(R"({"password":"***)") + QStringLiteral("\n") + laterMasked);
    EXPECT_EQ(SecretScrubber::Scrub(QStringLiteral("Pwd={a") + QStringLiteral("}}").repeated(30'000) +
                                    QStringLiteral("\n") + later),
              QStringLiteral("Pwd=***\n") + laterMasked);
}

// Long command lines and option names, and a long element: whatever the
// engine makes of them, the password never shows.
TEST(SecretScrubber, LongCommandsAndElementsKeepTheirSecrets) {
    const QString secret = QStringLiteral("S3cretZq7");
    const QString longLine = QStringLiteral("x ").repeated(40'000);
    for (const QString& text :
         {QStringLiteral("sqlcmd ") + longLine + QStringLiteral("-P ") + secret,
          QStringLiteral("mysql ") + longLine + QStringLiteral("-p") + secret,
          QStringLiteral("--") + QStringLiteral("a-").repeated(40'000) + QStringLiteral("password ") + secret,
          QStringLiteral("x-") + QStringLiteral("a-").repeated(40'000) + QStringLiteral("api-key: ") + secret,
          QStringLiteral("<Password>") + QString(1'000'000, u'a') + secret + QStringLiteral("</Password>")}) {
        const QString scrubbed = SecretScrubber::Scrub(text);
        EXPECT_FALSE(scrubbed.contains(secret)) << scrubbed.right(80).toStdString();
    }
}

// A pattern the engine cannot finish masks from its key word to the end of
// the line (of the command, of the text) and the scan goes on: the engine's
// limit never lets a secret through.
TEST(ScrubPatternRule, MasksFromTheKeyWordWhenTheEngineGivesUp) {
    using scrub::PatternRule;
    const auto make = [](PatternRule::Reach reach) {
        PatternRule rule{QRegularExpression(QStringLiteral("(?<key>key=)(?:a|b)*c")), QStringLiteral("${key}***"),
                         QRegularExpression(QStringLiteral("key=")), reach};
        rule.expression.optimize();
        return rule;
    };
    const QString deep(1'000'000, u'a');
    EXPECT_EQ(scrub::ReplaceAll(make(PatternRule::Reach::Line),
                                QStringLiteral("x key=") + deep + QStringLiteral("\nnext key=abc")),
              QStringLiteral("x key=***\nnext key=***"));
    EXPECT_EQ(scrub::ReplaceAll(make(PatternRule::Reach::Command),
                                QStringLiteral("key=") + deep + QStringLiteral(" ^\r\n -P x\nnext key=abc")),
              QStringLiteral("key=***\nnext key=***"));
    EXPECT_EQ(scrub::ReplaceAll(make(PatternRule::Reach::Text), QStringLiteral("key=") + deep + QStringLiteral("\nkey=abc")),
              QStringLiteral("key=***"));
    // What the pattern can finish it replaces as usual.
    EXPECT_EQ(scrub::ReplaceAll(make(PatternRule::Reach::Line), QStringLiteral("key=abc key=d")),
              QStringLiteral("key=*** key=d"));
}

// A lone surrogate makes a text invalid UTF-16, which the expression engine
// refuses to match: the rules must still apply to the rest of the text.
TEST(SecretScrubber, MasksTextsHoldingALoneSurrogate) {
    const QString broken(QChar(0xD800));
    EXPECT_EQ(SecretScrubber::Scrub(QStringLiteral("x ") + broken +
                                    QStringLiteral(" Authorization: Bearer abc; ghp_0123456789abcdefghijABCDEFGHIJ012345")),
              QStringLiteral("x ") + QChar(QChar::ReplacementCharacter) + QStringLiteral(" Authorization: ***; ***"));
    EXPECT_EQ(SqlErrors::WithoutValues(QStringLiteral("The duplicate key value is (") + broken + QStringLiteral(").")),
              QStringLiteral("The duplicate key value is (...)."));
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

// The scrubber reads every log line and every text a server sends, so its
// time must grow linearly with the text, whatever the text holds. Each case
// is a pathological text at two sizes; the times are compared within one
// run (never with a fixed limit), as processor time, measured alternately
// and as the minimum of several repetitions, so that a loaded machine slows
// all of them alike.
struct SlowTextCase {
    const char* name;
    QString head;  // once at the start
    QString unit;  // repeated to the size
    QString tail;  // once at the end
};

void PrintTo(const SlowTextCase& c, std::ostream* os) { *os << c.name; }

QString SlowTextOfSize(const SlowTextCase& c, qsizetype size) {
    QString text = c.head;
    text.reserve(size + c.tail.size());
    while (text.size() < size) text += c.unit;
    text.truncate(size);
    return text + c.tail;
}

double ScrubThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The processor time one scrub of `text` takes on this thread: time the
// thread waits for a processor on a loaded machine does not count.
double SlowTextSeconds(const QString& text) {
    const double start = ScrubThreadSeconds();
    const QString scrubbed = SecretScrubber::Scrub(text);
    const double end = ScrubThreadSeconds();
    EXPECT_FALSE(scrubbed.isNull());
    return end - start;
}

class ScrubTime : public ::testing::TestWithParam<SlowTextCase> {};

// Four times the text takes at most about four times as long, and no more
// than a small multiple of plain text of the same size. Quadratic time shows
// as sixteen times as long and as hundreds of times the plain text's.
TEST_P(ScrubTime, GrowsLinearlyWithTheText) {
    constexpr qsizetype kSmall = 8'000;
    constexpr qsizetype kLarge = 4 * kSmall;
    const SlowTextCase& c = GetParam();
    const QString small = SlowTextOfSize(c, kSmall);
    const QString large = SlowTextOfSize(c, kLarge);
    const QString plain = SlowTextOfSize(
        SlowTextCase{"plain",
                     {},
                     QStringLiteral("2026-12-18 08:00:00.123Z [Check] Server db1 answered in 12 ms; 3 databases online, "
                                    "0 suspect, last backup 2 h ago (FULL). "),
                     {}},
        large.size());
    double smallSeconds = 1e9;
    double largeSeconds = 1e9;
    double plainSeconds = 1e9;
    for (int round = 0; round < 7; ++round) {
        smallSeconds = std::min(smallSeconds, SlowTextSeconds(small));
        largeSeconds = std::min(largeSeconds, SlowTextSeconds(large));
        plainSeconds = std::min(plainSeconds, SlowTextSeconds(plain));
        if (largeSeconds > 2.0) break;  // plainly not linear: no need to wait for more
    }
    // A floor of a few microseconds keeps timer steps out of the ratios.
    constexpr double kFloor = 20e-6;
    EXPECT_LT(largeSeconds, 12.0 * std::max(smallSeconds, kFloor))
        << "8,000 characters: " << smallSeconds * 1e3 << " ms, 32,000: " << largeSeconds * 1e3 << " ms";
    EXPECT_LT(largeSeconds, 25.0 * std::max(plainSeconds, kFloor))
        << "32,000 characters: " << largeSeconds * 1e3 << " ms, plain text: " << plainSeconds * 1e3 << " ms";
}

INSTANTIATE_TEST_SUITE_P(Pathological, ScrubTime, ::testing::Values(
    SlowTextCase{"blanks after password colon", QStringLiteral("password:"), QStringLiteral(" "), {}},
    SlowTextCase{"blanks after password equals", QStringLiteral("password="), QStringLiteral(" "), {}},
    SlowTextCase{"blanks after pwd", QStringLiteral("pwd ="), QStringLiteral(" \t"), {}},
    SlowTextCase{"blanks after token", QStringLiteral("token="), QStringLiteral(" "), {}},
    SlowTextCase{"blanks before the equals sign", QStringLiteral("x password"), QStringLiteral(" "), QStringLiteral("=a")},
    SlowTextCase{"blanks inside a value", QStringLiteral("Password=a"), QStringLiteral(" "), QStringLiteral("b")},
    SlowTextCase{"blanks after Authorization", QStringLiteral("Authorization:"), QStringLiteral(" "), {}},
    SlowTextCase{"blanks after Bearer", QStringLiteral("Bearer"), QStringLiteral(" "), {}},
    SlowTextCase{"blank lines after a key word", QStringLiteral("password:"), QStringLiteral("\n"), {}},
    SlowTextCase{"doubled double quotes", QStringLiteral("Password=\""), QStringLiteral("\"\""), {}},
    SlowTextCase{"doubled single quotes", QStringLiteral("PASSWORD = N'"), QStringLiteral("''"), {}},
    SlowTextCase{"escaped quotes in a JSON member", QStringLiteral(R"({"password":")"), QStringLiteral("\\\""), {}},
    SlowTextCase{"escaped quotes in a JSON string", QStringLiteral(R"({"cs":"Password=\")"), QStringLiteral("\\\""), {}},
    SlowTextCase{"backslashes", QStringLiteral("Password="), QStringLiteral("\\"), {}},
    SlowTextCase{"single quotes", {}, QStringLiteral("'"), {}},
    SlowTextCase{"double quotes", {}, QStringLiteral("\""), {}},
    SlowTextCase{"key words with equals signs", {}, QStringLiteral("password="), {}},
    SlowTextCase{"key words with colons", {}, QStringLiteral("password: "), {}},
    SlowTextCase{"key words with spaces", {}, QStringLiteral("Password=a "), {}},
    SlowTextCase{"JSON member names", {}, QStringLiteral(R"("password":)"), {}},
    SlowTextCase{"unterminated values on many lines", {}, QStringLiteral("Pwd={a\n"), {}},
    SlowTextCase{"unterminated quoted values on many lines", {}, QStringLiteral("Pwd='a\nPwd=\"b\n"), {}},
    SlowTextCase{"ampersands", QStringLiteral("Password="), QStringLiteral("&a"), {}},
    SlowTextCase{"address starts", {}, QStringLiteral("://a:"), {}},
    SlowTextCase{"an address's user", QStringLiteral("://"), QStringLiteral("a"), {}},
    SlowTextCase{"web token starts", {}, QStringLiteral("eyJaaaaa-"), {}},
    SlowTextCase{"web token parts", {}, QStringLiteral("eyJaaaaa.bbbbb-"), {}},
    SlowTextCase{"private key starts", {}, QStringLiteral("-----BEGIN "), {}},
    SlowTextCase{"private key without its end", QStringLiteral("-----BEGIN PRIVATE KEY-----\n"),
                 QStringLiteral("-----END A "), {}},
    SlowTextCase{"XML element starts", {}, QStringLiteral("<Password "), {}},
    SlowTextCase{"command names", {}, QStringLiteral("sqlcmd \"a\" "), {}},
    SlowTextCase{"a long command", QStringLiteral("sqlcmd"), QStringLiteral(" -x"), {}},
    SlowTextCase{"continued commands", QStringLiteral("bcp"), QStringLiteral(" ^\n"), {}},
    SlowTextCase{"option names", QStringLiteral("--"), QStringLiteral("a-"), {}},
    SlowTextCase{"header names", QStringLiteral("x-"), QStringLiteral("a-"), {}},
    SlowTextCase{"key ids", {}, QStringLiteral("AKIAIOSFODNN7EXAMPLE secret "), {}},
    SlowTextCase{"row-value openings", {}, QStringLiteral("The duplicate key value is ("), {}},
    SlowTextCase{"showplan parameters", {}, QStringLiteral("<ColumnReference Column=\"@pwd\" "), {}},
    SlowTextCase{"netrc lines", {}, QStringLiteral("login a password "), {}},
    SlowTextCase{"PuTTY lines", QStringLiteral("Private-Lines: 9\n"), QStringLiteral("AAAA\n"), QStringLiteral("-")}),
    CaseName<SlowTextCase>);

} // namespace
