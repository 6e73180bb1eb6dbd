#include "monitor/store/server_key.h"

namespace quillmar::store {

QString KeyOf(const sql::SqlTarget& target) {
    // QString::toLower follows Unicode's case mapping without a locale, which
    // is what the invariant culture does.
    return target.Server.trimmed().toLower() + u'|' + target.Database.trimmed().toLower();
}

} // namespace quillmar::store
