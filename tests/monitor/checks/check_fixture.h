#pragma once

// What the end-to-end tests of a check share: the simulator helpers of the
// monitor's tests, a sampler clock that does not sleep, and a comparison of
// whole reports.

#include "monitor/checks/health_check_service.h"
#include "monitor/health/health_report.h"
#include "record_printers.h"
#include "simulator_fixture.h"

#include <gtest/gtest.h>

namespace quillmar::checks::test {

using quillmar::test::ErrorResponse;
using quillmar::test::kSimulatorPassword;
using quillmar::test::Parameters;
using quillmar::test::ParametersSent;
using quillmar::test::ReadScript;
using quillmar::test::Responses;
using quillmar::test::ScriptPath;
using quillmar::test::SetResponses;
using quillmar::test::SimulatorSql;
using quillmar::test::TargetOn;
using quillmar::test::Typed;

// The time every test check starts at.
DateTime CheckTime();

// A sampler clock whose delay passes at once and moves the stopwatch on by
// the delay, so that the samples are exactly one second apart.
SampleClock InstantClock();

// The environment of a test check: the program's own checks, the instant
// clock and the fixed time.
CheckEnvironment TestEnvironment();

// Compares every member of two reports, the rows of their lists by value.
void ExpectSameReport(const health::HealthReport& actual, const health::HealthReport& expected);

} // namespace quillmar::checks::test
