#pragma once

#include "core/diagnostics.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quillmar::test {

// Turns the diagnostics log on into a temporary folder for one test and
// gives back the messages written under a category.
class LogCapture {
public:
    LogCapture() {
        DiagnosticLog::TurnOff();
        path_ = DiagnosticLog::TurnOn(dir_.path()).value_or(QString());
        EXPECT_FALSE(path_.isEmpty()) << "the diagnostics log did not turn on";
    }
    ~LogCapture() { DiagnosticLog::TurnOff(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages of the lines under `category`, in order.
    QStringList Messages(const QString& category) const {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList found;
        const QString marker = QStringLiteral("Z [") + category + QStringLiteral("] ");
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"))) {
            const qsizetype at = line.indexOf(marker);
            if (at == 23) found << line.mid(at + marker.size());
        }
        return found;
    }
    // The whole file, for checks that a secret appears nowhere.
    QString All() const {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

} // namespace quillmar::test
