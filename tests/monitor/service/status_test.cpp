#include "monitor/health/monitor_text.h"
#include "monitor/service/monitor_service_status.h"

#include "run_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quillmar::service {
namespace {

using State = MonitorServiceState;

ProcessResult Out(const char* output, int exitCode = 0) {
    return ProcessResult{exitCode, QString::fromUtf8(output), QString()};
}

TEST(MonitorServiceStatus, ValuesReadKeysAndValuesLineByLine) {
    const auto values = MonitorServiceInstaller::Values(
        u"a=1\n=skipped\nno separator\n  spaced key  =  spaced value \r\nA=upper\na=second\nb==x\nempty=\n", u'=');
    EXPECT_EQ(values.size(), 5);
    EXPECT_EQ(values.value(QStringLiteral("a")), u"1");
    EXPECT_EQ(values.value(QStringLiteral("A")), u"upper");
    EXPECT_EQ(values.value(QStringLiteral("spaced key")), u"spaced value");
    EXPECT_EQ(values.value(QStringLiteral("b")), u"=x");
    EXPECT_TRUE(values.contains(QStringLiteral("empty")));
    EXPECT_FALSE(values.contains(QString()));
}

TEST(MonitorServiceStatus, SystemdStatesMapToServiceStates) {
    struct Case {
        const char* output;
        MonitorServiceStatus status;
    };
    const Case cases[] = {
        {"ActiveState=active\nSubState=running\n", {State::Running, QStringLiteral("active (running)")}},
        {"ActiveState=reloading\nSubState=reload\n", {State::Running, QStringLiteral("reloading (reload)")}},
        {"ActiveState=activating\nSubState=auto-restart\n",
         {State::Failed, QStringLiteral("activating (auto-restart)")}},
        {"ActiveState=activating\nSubState=start\n", {State::Starting, QStringLiteral("activating (start)")}},
        {"ActiveState=deactivating\nSubState=stop-sigterm\n",
         {State::Stopping, QStringLiteral("deactivating (stop-sigterm)")}},
        {"ActiveState=failed\nSubState=failed\n", {State::Failed, QStringLiteral("failed (failed)")}},
        {"ActiveState=inactive\nSubState=dead\n", {State::Stopped, QStringLiteral("inactive (dead)")}},
        {"ActiveState=Active\n", {State::Stopped, QStringLiteral("Active")}},
        {"ActiveState=active\n", {State::Running, QStringLiteral("active")}},
        {"ActiveState=failed\nActiveState=active\nSubState=dead\nSubState=running\n",
         {State::Failed, QStringLiteral("failed (dead)")}},
        {"", {State::Stopped, QString()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(MonitorServiceInstaller::LinuxStatus(Out(c.output)), c.status);
    }
    // Only the output counts: an exit code or error text changes nothing.
    EXPECT_EQ(MonitorServiceInstaller::LinuxStatus(
                  ProcessResult{-1, QStringLiteral("ActiveState=active"), QStringLiteral("ActiveState=failed")}),
              (MonitorServiceStatus{State::Running, QStringLiteral("active")}));
}

TEST(MonitorServiceStatus, LaunchdAnswersMapToServiceStates) {
    struct Case {
        ProcessResult result;
        MonitorServiceStatus status;
    };
    const Case cases[] = {
        {Out("system/example.quillmar.m = {\n\tstate = running\n\tpid = 4242\n}\n"),
         {State::Running, QStringLiteral("running, pid 4242")}},
        {Out("\tstate = running\n"), {State::Running, QStringLiteral("running")}},
        {Out("\tstate = not running\n\tlast exit code = (never exited)\n"),
         {State::Stopped, QStringLiteral("not running, last exit code (never exited)")}},
        {Out("\tstate = not running\n\tlast exit code = 0\n"),
         {State::Stopped, QStringLiteral("not running, last exit code 0")}},
        {Out("\tstate = not running\n\tlast exit code = 1\n"),
         {State::Failed, QStringLiteral("not running, last exit code 1")}},
        {Out("\tstate = waiting\n"), {State::Stopped, QStringLiteral("waiting")}},
        {Out("\tstate = running\n\tpid = 1\n", 113), {State::Stopped, QStringLiteral("not loaded")}},
        {Out("", -1), {State::Stopped, QStringLiteral("not loaded")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result.ToString().toStdString());
        EXPECT_EQ(MonitorServiceInstaller::MacStatus(c.result), c.status);
    }
}

TEST(MonitorServiceStatus, WindowsServiceManagerStatesMapToServiceStates) {
    const MonitorServiceStatus expected[] = {
        {State::NotInstalled, QString()},
        {State::Stopped, QStringLiteral("stopped")},
        {State::Starting, QStringLiteral("start pending")},
        {State::Stopping, QStringLiteral("stop pending")},
        {State::Running, QStringLiteral("running")},
        {State::Stopped, QStringLiteral("paused")},
    };
    for (int state = 0; state < 6; ++state) EXPECT_EQ(MonitorServiceInstaller::WindowsStatus(state), expected[state]);
    EXPECT_EQ(MonitorServiceStatus{}.ToString(), u"MonitorServiceStatus { State = NotInstalled, Detail =  }");
}

// What the fake runner was asked to run.
struct Call {
    QString file;
    QStringList arguments;
    std::optional<QString> input;
};

QCoro::Task<ProcessResult> Answer(ProcessResult result) {
    co_return result;
}

MonitorServiceInstaller FakeInstaller(std::shared_ptr<std::vector<Call>> calls, ProcessResult answer) {
    return MonitorServiceInstaller(
        [calls, answer](QString file, QStringList arguments, std::optional<QString> input, std::stop_token) {
            calls->push_back(Call{file, arguments, input});
            return Answer(answer);
        });
}

class ServiceStatusAsync : public ::testing::Test {
protected:
    // A layout whose definition file exists.
    MonitorServiceLayout Installed(ServicePlatform platform) {
        auto layout = MonitorServiceLayout::For(platform, QStringLiteral("quillmar-monitor"));
        layout.DefinitionPath = dir_.filePath(QStringLiteral("definition"));
        QFile file(*layout.DefinitionPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return layout;
    }

    QTemporaryDir dir_;
    std::shared_ptr<std::vector<Call>> calls_ = std::make_shared<std::vector<Call>>();
};

TEST_F(ServiceStatusAsync, WithoutADefinitionFileNothingRuns) {
    for (auto platform : {ServicePlatform::Linux, ServicePlatform::Mac}) {
        auto layout = MonitorServiceLayout::For(platform, QStringLiteral("quillmar-monitor"));
        layout.DefinitionPath = dir_.filePath(QStringLiteral("missing.service"));
        const auto installer = FakeInstaller(calls_, Out("ActiveState=active\n"));
        EXPECT_EQ(test::RunTask(installer.StatusAsync(layout, {})), (MonitorServiceStatus{State::NotInstalled, {}}));
    }
    EXPECT_TRUE(calls_->empty());
}

TEST_F(ServiceStatusAsync, LinuxAsksSystemdByItsFullPath) {
    const auto installer = FakeInstaller(calls_, Out("ActiveState=active\nSubState=running\n"));
    const auto status = test::RunTask(installer.StatusAsync(Installed(ServicePlatform::Linux), {}));
    EXPECT_EQ(status, (MonitorServiceStatus{State::Running, QStringLiteral("active (running)")}));
    ASSERT_EQ(calls_->size(), 1u);
    EXPECT_EQ(calls_->at(0).file, u"/bin/systemctl");
    EXPECT_EQ(calls_->at(0).arguments, (QStringList{QStringLiteral("show"), QStringLiteral("quillmar-monitor"),
                                                    QStringLiteral("--property=ActiveState"),
                                                    QStringLiteral("--property=SubState")}));
    EXPECT_EQ(calls_->at(0).input, std::nullopt);
}

TEST_F(ServiceStatusAsync, MacAsksLaunchdForTheLabel) {
    const auto layout = Installed(ServicePlatform::Mac);
    auto task = FakeInstaller(calls_, Out("state = running\npid = 7\n")).StatusAsync(layout, {});
    EXPECT_EQ(test::RunTask(std::move(task)), (MonitorServiceStatus{State::Running, QStringLiteral("running, pid 7")}));
    ASSERT_EQ(calls_->size(), 1u);
    EXPECT_EQ(calls_->at(0).file, u"/bin/launchctl");
    EXPECT_EQ(calls_->at(0).arguments, (QStringList{QStringLiteral("print"), QStringLiteral("system/") + layout.Label()}));
}

TEST_F(ServiceStatusAsync, AWindowsLayoutIsRefusedHere) {
    const auto installer = FakeInstaller(calls_, Out(""));
    const auto layout = MonitorServiceLayout::For(ServicePlatform::Windows, QStringLiteral("quillmar-monitor"));
    EXPECT_THROW(test::RunTask(installer.StatusAsync(layout, {})), health::MonitorException);
    EXPECT_TRUE(calls_->empty());
}

} // namespace
} // namespace quillmar::service
