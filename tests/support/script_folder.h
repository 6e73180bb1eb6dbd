#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quillmar::test {

// A temporary folder of executable shell scripts, for tests that start
// programs.
class ScriptFolder {
public:
    // Writes "#!/bin/sh" and `body` to `relative` (making its folders),
    // executable by the owner only, and gives back its path.
    QString Add(const QString& relative, const QByteArray& body) {
        const QString path = dir_.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    // The path of `relative` in the folder, whether or not it exists.
    QString Path(const QString& relative) const { return dir_.filePath(relative); }

private:
    QTemporaryDir dir_;
};

} // namespace quillmar::test
