// Every statement the monitor sends, described by the live server with
// sp_describe_first_result_set and held against the columns it declares.
// A statement over objects the server lacks (a view of another edition or
// version, msdb where there is none) or may not read is listed with the
// server's reason instead of failing; any other refusal fails. The history
// store's reads are described here too where the database holds a store (the
// live store test describes them in a store of its own).

#include "live_support.h"

#include "describe_statement.h"
#include "monitor/store/store_statements.h"
#include "monitor_statements.h"
#include "sql/tds_session.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quillmar::live {
namespace {

class LiveDeclarations : public LiveTest {};

TEST_F(LiveDeclarations, EveryStatementTheServerCanDescribeReturnsWhatItDeclares) {
    sql::TdsSession session(Open());
    const int checked = HoldDescribed(session, test::MonitorStatements(), MonitorParameterType);
    const int store = HoldDescribed(session, store::statements::Reads(), StoreParameterType);
    std::printf("Statements described and held against their declarations: %d (and %d of the history store)\n",
                checked, store);
    // The server's own properties need nothing any edition lacks.
    EXPECT_GT(checked, 0) << "the server described none of the monitor's statements";
    session.Close();
}

} // namespace
} // namespace quillmar::live
