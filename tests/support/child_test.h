#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quillmar::test {

// True inside a child started by RunChildTest; such tests skip otherwise.
inline bool IsChild() { return qEnvironmentVariableIsSet("QUILLMAR_TEST_CHILD"); }

// Runs one test of this program in a fresh process with extra environment
// variables, for behaviour fixed at a process's first use. Fails the calling
// test when the child fails or has not finished within `timeoutMs`.
inline void RunChildTest(const QString& test, const std::vector<std::pair<QString, QString>>& environment,
                         int timeoutMs = 60000) {
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMAR_TEST_CHILD"), QStringLiteral("1"));
    for (const auto& [name, value] : environment) env.insert(name, value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    const bool finished = child.waitForFinished(timeoutMs);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    const std::string output = QString::fromUtf8(child.readAll()).toStdString();
    ASSERT_TRUE(finished) << "the child did not finish in time\n" << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "the child crashed\n" << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace quillmar::test
