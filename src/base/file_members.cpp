#include "base/file_members.h"

namespace quillmar {

QString CamelName(QStringView memberName) {
    QString name = memberName.toString();
    if (!name.isEmpty()) name[0] = name[0].toLower();
    return name;
}

} // namespace quillmar
