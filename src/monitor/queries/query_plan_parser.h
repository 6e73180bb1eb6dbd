#pragma once

#include "monitor/queries/query_plan.h"

#include <QString>

namespace quillmar::queries {

// Reads a SQL Server showplan document (a cached or stored plan, or the
// content of a ".sqlplan" file) into a QueryPlan. Stateless: any thread may
// call it.
class QueryPlanParser {
public:
    // The deepest operator kept; what lies below it is left out with a warning.
    static constexpr int kMaxDepth = 400;

    // Raises MonitorException "The plan's XML could not be read." when the
    // text is not readable XML (a DTD included, or more than 2^28 characters),
    // and "This is not a SQL Server plan." when its root is not a showplan.
    static QueryPlan Parse(const QString& text);
};

} // namespace quillmar::queries
