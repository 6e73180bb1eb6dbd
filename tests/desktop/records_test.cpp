#include "desktop/desktop_settings.h"
#include "desktop/service_tool.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillmar::desktop {
namespace {

TEST(DesktopRecords, TextFormsListEveryMemberInOrder) {
    const auto reader = std::make_shared<ServiceStatusReader>();
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {DesktopSettings{}.ToString(),
         u"DesktopSettings { TenantId = , RulesFile = , UseAzureCli = False, Theme = System, Diagnostics = False }"_qs},
        {DesktopSettings{u"t, 1"_qs, u"/r.json"_qs, true, ThemeChoice::Dark, true}.ToString(),
         u"DesktopSettings { TenantId = t, 1, RulesFile = /r.json, UseAzureCli = True, Theme = Dark, Diagnostics = True }"_qs},
        // A number read from the file that names no theme shows as the number.
        {DesktopSettings{std::nullopt, std::nullopt, false, static_cast<ThemeChoice>(7), false}.ToString(),
         u"DesktopSettings { TenantId = , RulesFile = , UseAzureCli = False, Theme = 7, Diagnostics = False }"_qs},
        {ServiceState{true, false, u"stopped %1"_qs}.ToString(),
         u"ServiceState { Installed = True, Running = False, Text = stopped %1 }"_qs},
        {ServiceTool{u"n"_qs, u"c"_qs, u"s"_qs, u"r"_qs, reader}.ToString(),
         u"ServiceTool { Name = n, Command = c, ServiceName = s, RunCommand = r, Status = ServiceStatusReader }"_qs},
        {ServiceTool{}.ToString(),
         u"ServiceTool { Name = , Command = , ServiceName = , RunCommand = , Status = ServiceStatusReader }"_qs},
        {ServiceRun{}.ToString(), u"ServiceRun { Ran = False, ExitCode = -1, Output =  }"_qs},
        {ServiceRun{true, 3, u"out"_qs}.ToString(), u"ServiceRun { Ran = True, ExitCode = 3, Output = out }"_qs},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(DesktopRecords, ToolsAreEqualOnlyWithTheSameStatusReader) {
    const ServiceTool tool{u"n"_qs, u"c"_qs, u"s"_qs, u"r"_qs, std::make_shared<ServiceStatusReader>()};
    ServiceTool copy = tool;
    EXPECT_EQ(copy, tool);
    copy.Status = std::make_shared<ServiceStatusReader>();
    EXPECT_NE(copy, tool);
    copy = tool;
    copy.RunCommand = u"other"_qs;
    EXPECT_NE(copy, tool);
}

} // namespace
} // namespace quillmar::desktop
