#include "sql/sql_target.h"

namespace quillmar::sql {

QString SignInName(SqlSignIn signIn) {
    const auto number = static_cast<qint64>(signIn);
    if (number >= 0 && number < static_cast<qint64>(kSqlSignInNames.size()))
        return kSqlSignInNames[static_cast<std::size_t>(number)].toString();
    return QString::number(number);
}

QString SqlTarget::ToString() const {
    return QStringLiteral("SqlTarget { Server = ") + Server + QStringLiteral(", Database = ") + Database +
           QStringLiteral(", SignIn = ") + SignInName(SignIn) + QStringLiteral(", TrustServerCertificate = ") +
           (TrustServerCertificate ? QStringLiteral("True") : QStringLiteral("False")) +
           QStringLiteral(", UserName = ") + UserName.value_or(QString()) + QStringLiteral(" }");
}

size_t qHash(const SqlTarget& target, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, target.Server);
    seed = combine(seed, target.Database);
    seed = combine(seed, static_cast<int>(target.SignIn));
    seed = combine(seed, target.TrustServerCertificate);
    seed = combine(seed, target.UserName.has_value());
    if (target.UserName) seed = combine(seed, *target.UserName);
    return seed;
}

} // namespace quillmar::sql
