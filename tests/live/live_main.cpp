// The live tests' own main: the common one, plus a printer that never lets
// the test password through, whatever a failure message quotes.

#include "live_settings.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using ::testing::TestEventListener;

// Passes every event to the default printer, with the password replaced by
// "***" in each message it prints.
class RedactingPrinter : public TestEventListener {
public:
    RedactingPrinter(TestEventListener* inner, std::string secret) : inner_(inner), secret_(std::move(secret)) {}

    void OnTestProgramStart(const ::testing::UnitTest& u) override { inner_->OnTestProgramStart(u); }
    void OnTestIterationStart(const ::testing::UnitTest& u, int i) override { inner_->OnTestIterationStart(u, i); }
    void OnEnvironmentsSetUpStart(const ::testing::UnitTest& u) override { inner_->OnEnvironmentsSetUpStart(u); }
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest& u) override { inner_->OnEnvironmentsSetUpEnd(u); }
    void OnTestSuiteStart(const ::testing::TestSuite& s) override { inner_->OnTestSuiteStart(s); }
    void OnTestStart(const ::testing::TestInfo& t) override { inner_->OnTestStart(t); }
    void OnTestDisabled(const ::testing::TestInfo& t) override { inner_->OnTestDisabled(t); }
    void OnTestPartResult(const ::testing::TestPartResult& r) override {
        const std::string message = Redact(r.message());
        inner_->OnTestPartResult(::testing::TestPartResult(r.type(), r.file_name(), r.line_number(), message.c_str()));
    }
    void OnTestEnd(const ::testing::TestInfo& t) override { inner_->OnTestEnd(t); }
    void OnTestSuiteEnd(const ::testing::TestSuite& s) override { inner_->OnTestSuiteEnd(s); }
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest& u) override { inner_->OnEnvironmentsTearDownStart(u); }
    void OnEnvironmentsTearDownEnd(const ::testing::UnitTest& u) override { inner_->OnEnvironmentsTearDownEnd(u); }
    void OnTestIterationEnd(const ::testing::UnitTest& u, int i) override { inner_->OnTestIterationEnd(u, i); }
    void OnTestProgramEnd(const ::testing::UnitTest& u) override { inner_->OnTestProgramEnd(u); }

private:
    std::string Redact(std::string text) const {
        if (secret_.empty()) return text;
        for (size_t at = text.find(secret_); at != std::string::npos; at = text.find(secret_, at + 3))
            text.replace(at, secret_.size(), "***");
        return text;
    }

    std::unique_ptr<TestEventListener> inner_;
    std::string secret_;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    if (TestEventListener* printer = listeners.Release(listeners.default_result_printer())) {
        listeners.Append(new RedactingPrinter(
            printer, qEnvironmentVariable(quillmar::live::kPasswordVariable).toStdString()));
    }
    if (!GTEST_FLAG_GET(list_tests)) {
        std::printf("Live tests: %s\n", qPrintable(quillmar::live::Settings().Describe()));
        std::fflush(stdout);
    }
    return RUN_ALL_TESTS();
}
