#pragma once

#include "base/enum_names.h"
#include "base/record.h"

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <tuple>

namespace quillmar::sql {

// How a connection signs in.
enum class SqlSignIn : std::int32_t {
    // A Microsoft Entra ID access token from the service's token credential.
    Entra = 0,
    // Windows integrated security of the running user.
    Windows = 1,
    // A SQL Server login: the target's user name and a remembered password.
    SqlLogin = 2,
};

inline constexpr std::array<QStringView, 3> kSqlSignInNames{u"Entra", u"Windows", u"SqlLogin"};
constexpr std::span<const QStringView> EnumNames(SqlSignIn) { return kSqlSignInNames; }

// The member's name; its number in plain digits when it has none.
inline QString SignInName(SqlSignIn signIn) { return quillmar::NameOf(signIn); }

// One database on one server and how to sign in to it. Server and database
// are kept as the caller wrote them; they are trimmed only where they are
// used. Equality compares all five members, texts ordinally.
struct SqlTarget {
    QString Server;
    QString Database;
    SqlSignIn SignIn = SqlSignIn::Entra;
    bool TrustServerCertificate = false;
    // The SQL login's name; used only with SqlLogin.
    std::optional<QString> UserName;

    bool operator==(const SqlTarget&) const = default;
    static constexpr QStringView TypeName = u"SqlTarget";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Server", &SqlTarget::Server),
            Member(u"Database", &SqlTarget::Database),
            Member(u"SignIn", &SqlTarget::SignIn),
            Member(u"TrustServerCertificate", &SqlTarget::TrustServerCertificate),
            Member(u"UserName", &SqlTarget::UserName)};
    }
    // "SqlTarget { Server = s, Database = d, SignIn = Entra, TrustServerCertificate = False, UserName = u }",
    // an absent user name printing as nothing.
    QString ToString() const { return TextOf(*this); }
};

inline size_t qHash(const SqlTarget& target, size_t seed = 0) noexcept { return HashOf(target, seed); }

} // namespace quillmar::sql

template <>
struct std::hash<quillmar::sql::SqlTarget> {
    size_t operator()(const quillmar::sql::SqlTarget& target) const noexcept { return quillmar::sql::qHash(target); }
};
