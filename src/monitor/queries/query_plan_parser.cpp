#include "monitor/queries/query_plan_parser.h"

#include "base/format.h"
#include "monitor/health/monitor_text.h"
#include "monitor/queries/showplan_tree.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace quillmar::queries {

namespace {

using showplan::Attr;
using showplan::Kind;
using showplan::Tree;
using Index = Tree::Index;
constexpr Index kNone = Tree::kNone;

// Texts the user reads.
constexpr QStringView kUnreadable = u"The plan's XML could not be read.";
constexpr QStringView kNotAPlan = u"This is not a SQL Server plan.";
constexpr QStringView kNoJoinPredicate = u"A join has no join predicate, so every row is joined to every row.";
constexpr QStringView kSpatialGuess = u"The row estimate for a spatial predicate is a guess.";
constexpr QStringView kUnmatchedIndexes = u"A filtered index could not be used, as the query is parameterised.";
constexpr QStringView kFullUpdate = u"Every row is updated for an online index build.";
constexpr QStringView kSpillOccurred = u"It spilled to tempdb.";
constexpr QStringView kSpillNoLevel = u"It spilled to tempdb: it ran short of memory and wrote rows to disk.";

// An empty list is the one default list, so the many operators without
// warnings or children cost no allocation.
template <typename T>
SharedList<T> ListOf(std::vector<T>&& items) {
    return items.empty() ? SharedList<T>() : SharedList<T>(std::move(items));
}

[[noreturn]] void Refuse(QStringView sentence) {
    throw health::MonitorException(sentence.toString());
}

// A number as SQL Server writes it in a plan, read in the invariant culture:
// white space around it, a sign, a decimal point and an exponent are allowed,
// thousands separators are not. Only finite values count, so that no cost,
// percentage or ordering is ever computed from NaN or infinity.
std::optional<double> ParseNumber(QStringView text) {
    auto isBlank = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    if (from == to || to - from > 400)
        return std::nullopt;
    char buffer[401];
    qsizetype length = 0;
    bool negative = false;
    if (text[from] == u'+' || text[from] == u'-') {
        negative = text[from] == u'-';
        ++from;
    }
    bool digits = false;
    for (qsizetype i = from; i < to; ++i) {
        const char16_t c = text[i].unicode();
        // Only what a plain decimal number holds; from_chars would also take
        // "inf", "nan" and hexadecimal forms.
        if (c >= u'0' && c <= u'9')
            digits = true;
        else if (c != u'.' && c != u'e' && c != u'E' && c != u'+' && c != u'-')
            return std::nullopt;
        buffer[length++] = static_cast<char>(c);
    }
    if (!digits || (length > 0 && (buffer[0] == '+' || buffer[0] == '-')))
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(buffer, buffer + length, value, std::chars_format::general);
    if (end != buffer + length)
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Too small to hold is zero; too large is not a usable figure.
        const std::string_view written(buffer, static_cast<std::size_t>(length));
        const auto e = written.find_first_of("eE");
        if (e == std::string_view::npos || e + 1 >= written.size() || written[e + 1] != '-')
            return std::nullopt;
        value = 0;
    } else if (error != std::errc() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Whole numbers from attributes: truncated toward zero and saturated.
int Whole32(double value) {
    return format::ToIntSaturating(value);
}

std::int64_t Whole64(double value) {
    return format::RoundToInt64(std::trunc(value));
}

// One decimal, halves to even.
double OneDecimal(double value) {
    return format::Round(value, 1);
}

bool IsTrue(std::optional<QStringView> value) {
    return value && (*value == u"1" || format::EqualsIgnoreCase(*value, u"true"));
}

// "[a]]b]" is a]b; a name without brackets stays as it is.
QString Unquote(QStringView name) {
    if (name.size() >= 2 && name.front() == u'[' && name.back() == u']')
        return name.mid(1, name.size() - 2).toString().replace(QStringLiteral("]]"), QStringLiteral("]"));
    return name.toString();
}

// "NoJoinPredicate" reads "No join predicate".
QString Words(QStringView name) {
    QString words;
    words.reserve(name.size() + 8);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (i > 0 && c.isUpper()) {
            words += u' ';
            words += c.toLower();
        } else {
            words += c;
        }
    }
    return words;
}

// A name as the plan wrote it, when it is one bracketed identifier: "[",
// then anything in which every "]" is doubled, then "]".
bool IsBracketedIdentifier(QStringView name) {
    if (name.size() < 2 || name.front() != u'[' || name.back() != u']')
        return false;
    const QStringView inside = name.mid(1, name.size() - 2);
    for (qsizetype i = 0; i < inside.size(); ++i) {
        if (inside[i] != u']')
            continue;
        if (i + 1 >= inside.size() || inside[i + 1] != u']')
            return false;
        ++i;
    }
    return true;
}

// The statement we offer to run takes names from a file anyone could have
// written: a name that is not one well-formed bracketed identifier is quoted
// again, so that it stays a name and can never end the statement.
QString SqlName(QStringView name) {
    if (IsBracketedIdentifier(name))
        return name.toString();
    return u'[' + name.toString().replace(u']', QStringLiteral("]]")) + u']';
}

QString SqlNames(const SharedList<QString>& names) {
    QStringList quoted;
    quoted.reserve(static_cast<qsizetype>(names.size()));
    for (const QString& name : names)
        quoted.append(SqlName(name));
    return quoted.join(QStringLiteral(", "));
}

// "CREATE NONCLUSTERED INDEX [IX_Orders_CustomerId] ON [dbo].[Orders] ([CustomerId]) INCLUDE ([Total]);"
QString CreateStatement(QStringView schema, QStringView table, const SharedList<QString>& keys,
                        const SharedList<QString>& include) {
    QStringList nameParts;
    nameParts.reserve(static_cast<qsizetype>(keys.size()));
    for (const QString& key : keys)
        nameParts.append(Unquote(key));
    QString name = QStringLiteral("IX_") + Unquote(table) + u'_' + nameParts.join(u'_');
    if (name.size() > 128)
        name.truncate(128);
    QString statement = QStringLiteral("CREATE NONCLUSTERED INDEX [") + name.replace(u']', QStringLiteral("]]")) +
                        QStringLiteral("] ON ") + SqlName(schema) + u'.' + SqlName(table) + QStringLiteral(" (") +
                        SqlNames(keys) + u')';
    if (!include.empty())
        statement += QStringLiteral(" INCLUDE (") + SqlNames(include) + u')';
    statement += u';';
    return statement;
}

// The walk over one loaded document.
class Reader {
public:
    explicit Reader(const Tree& tree) : tree_(tree) {}

    QueryPlan Plan() const {
        std::vector<PlanStatement> statements;
        const Index root = tree_.Root();
        for (Index e = root + 1; e < tree_.End(root); ++e) {
            if (tree_.InShowplanNamespace(e) && tree_.LocalName(e).startsWith(u"Stmt") &&
                tree_.Attribute(e, Attr::StatementText))
                statements.push_back(StatementOf(e));
        }
        return QueryPlan{ListOf(std::move(statements))};
    }

private:
    std::optional<double> Number(Index e, Attr name) const {
        const auto value = tree_.Attribute(e, name);
        return value ? ParseNumber(*value) : std::nullopt;
    }

    QString Text(Index e, Attr name, QStringView missing) const {
        const auto value = tree_.Attribute(e, name);
        return value ? value->toString() : missing.toString();
    }

    std::optional<QString> OptionalText(Index e, Attr name) const {
        const auto value = tree_.Attribute(e, name);
        return value ? std::optional<QString>(value->toString()) : std::nullopt;
    }

    PlanStatement StatementOf(Index s) const {
        const Index q = tree_.FirstChild(s, Kind::QueryPlan);
        const Index r = tree_.FirstChild(q, Kind::RelOp);

        PlanStatement statement;
        statement.Text = tree_.Attribute(s, Attr::StatementText)->toString().trimmed();
        statement.Cost = Number(s, Attr::StatementSubTreeCost)
                             .value_or(r == kNone ? 0.0 : Number(r, Attr::EstimatedTotalSubtreeCost).value_or(0.0));
        statement.EstimatedRows = Number(s, Attr::StatementEstRows);
        if (const auto dop = Number(q, Attr::DegreeOfParallelism))
            statement.DegreeOfParallelism = Whole32(*dop);

        std::vector<PlanWarning> warnings;
        for (QString& sentence : WarningsOf(tree_.FirstChild(q, Kind::Warnings)))
            warnings.push_back(PlanWarning{std::nullopt, std::nullopt, std::move(sentence)});
        if (r != kNone)
            statement.Root = NodeOf(r, statement.Cost, 1, warnings);
        statement.Warnings = ListOf(std::move(warnings));

        const Index grant = tree_.FirstChild(q, Kind::MemoryGrantInfo);
        for (Attr name : {Attr::GrantedMemory, Attr::RequestedMemory, Attr::SerialDesiredMemory}) {
            const auto kb = Number(grant, name);
            if (kb && *kb > 0) {
                statement.MemoryGrantKb = Whole64(*kb);
                break;
            }
        }

        std::vector<MissingIndex> missing;
        const Index groups = tree_.FirstChild(q, Kind::MissingIndexes);
        if (groups != kNone) {
            for (Index g = tree_.FirstChild(groups); g != kNone; g = tree_.NextSibling(groups, g)) {
                if (tree_.KindOf(g) == Kind::MissingIndexGroup)
                    MissingOf(g, missing);
            }
        }
        std::stable_sort(missing.begin(), missing.end(),
                         [](const MissingIndex& a, const MissingIndex& b) { return a.Impact > b.Impact; });
        statement.MissingIndexes = ListOf(std::move(missing));
        return statement;
    }

    PlanNode NodeOf(Index e, double statementCost, int depth, std::vector<PlanWarning>& warnings) const {
        PlanNode node;
        node.NodeId = Whole32(Number(e, Attr::NodeId).value_or(0.0));
        node.PhysicalOp = Text(e, Attr::PhysicalOp, u"");

        std::vector<QString> own = WarningsOf(tree_.FirstChild(e, Kind::Warnings));
        for (const QString& sentence : own)
            warnings.push_back(PlanWarning{node.NodeId, node.PhysicalOp, sentence});
        node.Warnings = ListOf(std::move(own));

        std::vector<PlanNode> children;
        double childrenCost = 0;
        const std::vector<Index> below = ChildRelOps(e);
        if (depth < QueryPlanParser::kMaxDepth) {
            children.reserve(below.size());
            for (Index child : below) {
                children.push_back(NodeOf(child, statementCost, depth + 1, warnings));
                childrenCost += children.back().SubtreeCost;
            }
        } else if (!below.empty()) {
            warnings.push_back(PlanWarning{node.NodeId, node.PhysicalOp,
                                           QStringLiteral("The plan goes more than %1 operators deep here; the rest is left out.")
                                               .arg(QueryPlanParser::kMaxDepth)});
        }
        node.Children = ListOf(std::move(children));

        node.SubtreeCost = Number(e, Attr::EstimatedTotalSubtreeCost).value_or(0.0);
        const double own_cost = node.SubtreeCost - childrenCost;
        node.OwnCost = own_cost > 0 ? own_cost : 0.0;
        node.LogicalOp = Text(e, Attr::LogicalOp, u"");
        node.Object = ObjectOf(e);
        node.EstimatedRows = Number(e, Attr::EstimateRows).value_or(0.0);
        if (statementCost > 0)
            node.CostPercent = OneDecimal(std::min(1.0, node.OwnCost / statementCost) * 100);
        node.Parallel = IsTrue(tree_.Attribute(e, Attr::Parallel));
        node.ExecutionMode = OptionalText(e, Attr::EstimatedExecutionMode);
        return node;
    }

    // The RelOps under `e` with no RelOp between: RelOps are taken whole,
    // everything else is looked into, in document order.
    std::vector<Index> ChildRelOps(Index e) const {
        std::vector<Index> found;
        const Index end = tree_.End(e);
        for (Index i = e + 1; i < end;) {
            if (tree_.KindOf(i) == Kind::RelOp) {
                found.push_back(i);
                i = tree_.End(i);
            } else {
                ++i;
            }
        }
        return found;
    }

    // "[dbo].[Orders].[IX_Date]": the first Object under a child of `e` that
    // is not a RelOp.
    std::optional<QString> ObjectOf(Index e) const {
        for (Index c = tree_.FirstChild(e); c != kNone; c = tree_.NextSibling(e, c)) {
            if (tree_.KindOf(c) == Kind::RelOp)
                continue;
            const Index object = tree_.FirstChild(c, Kind::Object);
            if (object == kNone)
                continue;
            QStringList parts;
            for (Attr name : {Attr::Schema, Attr::Table, Attr::Index}) {
                const auto part = tree_.Attribute(object, name);
                if (part && !part->isEmpty())
                    parts.append(part->toString());
            }
            if (parts.isEmpty())
                return std::nullopt;
            return parts.join(u'.');
        }
        return std::nullopt;
    }

    // The sentences of one Warnings element, each once.
    std::vector<QString> WarningsOf(Index w) const {
        std::vector<QString> sentences;
        if (w == kNone)
            return sentences;
        const std::pair<Attr, QStringView> flags[] = {
            {Attr::NoJoinPredicate, kNoJoinPredicate},
            {Attr::SpatialGuess, kSpatialGuess},
            {Attr::UnmatchedIndexes, kUnmatchedIndexes},
            {Attr::FullUpdateForOnlineIndexBuild, kFullUpdate},
        };
        for (const auto& [name, sentence] : flags) {
            if (IsTrue(tree_.Attribute(w, name)))
                sentences.push_back(sentence.toString());
        }
        for (Index c = tree_.FirstChild(w); c != kNone; c = tree_.NextSibling(w, c)) {
            QString sentence = MessageOf(c);
            if (std::find(sentences.begin(), sentences.end(), sentence) == sentences.end())
                sentences.push_back(std::move(sentence));
        }
        return sentences;
    }

    QString Count(Index e, Attr name) const {
        return format::Format(Number(e, name).value_or(0.0), u"N0");
    }

    QString MessageOf(Index e) const {
        switch (tree_.KindOf(e)) {
        case Kind::Wait:
            return QStringLiteral("It waited on %1 for %2 ms.")
                .arg(Text(e, Attr::WaitType, u"something"), Count(e, Attr::WaitTime));
        case Kind::SpillOccurred:
            return kSpillOccurred.toString();
        case Kind::SpillToTempDb:
            if (!tree_.Attribute(e, Attr::SpillLevel))
                return kSpillNoLevel.toString();
            return QStringLiteral("It spilled to tempdb at level %1: it ran short of memory and wrote rows to disk.")
                .arg(format::Format(Number(e, Attr::SpillLevel).value_or(0.0), u"0"));
        case Kind::HashSpillDetails:
        case Kind::SortSpillDetails:
            return QStringLiteral("It spilled to tempdb, writing %1 pages and reading %2.")
                .arg(Count(e, Attr::WritesToTempDb), Count(e, Attr::ReadsFromTempDb));
        case Kind::ExchangeSpillDetails:
            return QStringLiteral("A parallel exchange spilled to tempdb, writing %1 pages.")
                .arg(Count(e, Attr::WritesToTempDb));
        case Kind::UnmatchedIndexes:
            return kUnmatchedIndexes.toString();
        case Kind::MemoryGrantWarning:
            return QStringLiteral("Memory grant: %1. It asked for %2 KB and used at most %3 KB.")
                .arg(Text(e, Attr::GrantWarningKind, u"a warning"), Count(e, Attr::RequestedMemory),
                     Count(e, Attr::MaxUsedMemory));
        case Kind::PlanAffectingConvert:
            return ConvertOf(e);
        case Kind::ColumnsWithNoStatistics:
            return QStringLiteral("No statistics on ") + ColumnsOf(e) + QStringLiteral(", so the row estimate is a guess.");
        case Kind::ColumnsWithStaleStatistics:
            return QStringLiteral("The statistics on ") + ColumnsOf(e) + QStringLiteral(" are out of date.");
        default:
            return Words(tree_.LocalName(e)) + u'.';
        }
    }

    QString ConvertOf(Index e) const {
        const QString expression = Text(e, Attr::Expression, u"a conversion");
        const auto issue = tree_.Attribute(e, Attr::ConvertIssue);
        if (issue && format::EqualsIgnoreCase(*issue, u"Seek Plan"))
            return QStringLiteral("A type conversion, ") + expression + QStringLiteral(", may stop an index seek.");
        return QStringLiteral("A type conversion, ") + expression + QStringLiteral(", may make the row estimate wrong.");
    }

    // "Orders.CustomerId, Orders.OrderDate": every column referred to under
    // `e`, brackets removed, each once.
    QString ColumnsOf(Index e) const {
        QStringList columns;
        for (Index c = e + 1; c < tree_.End(e); ++c) {
            if (tree_.KindOf(c) != Kind::ColumnReference)
                continue;
            QStringList parts;
            for (Attr name : {Attr::Table, Attr::Column}) {
                const auto part = tree_.Attribute(c, name);
                if (part && !part->isEmpty())
                    parts.append(Unquote(*part));
            }
            QString column = parts.join(u'.');
            if (!column.isEmpty() && !columns.contains(column))
                columns.append(std::move(column));
        }
        return columns.isEmpty() ? QStringLiteral("a column") : columns.join(QStringLiteral(", "));
    }

    // The indexes of one missing-index group, in document order.
    void MissingOf(Index g, std::vector<MissingIndex>& out) const {
        const double impact = OneDecimal(Number(g, Attr::Impact).value_or(0.0));
        for (Index m = tree_.FirstChild(g); m != kNone; m = tree_.NextSibling(g, m)) {
            if (tree_.KindOf(m) != Kind::MissingIndex)
                continue;
            MissingIndex index;
            index.Impact = impact;
            index.Database = Text(m, Attr::Database, u"");
            index.Schema = Text(m, Attr::Schema, u"[dbo]");
            index.Table = Text(m, Attr::Table, u"");
            std::vector<QString> equality = ColumnGroup(m, u"EQUALITY");
            std::vector<QString> keys = equality;
            std::vector<QString> inequality = ColumnGroup(m, u"INEQUALITY");
            keys.insert(keys.end(), inequality.begin(), inequality.end());
            index.Equality = ListOf(std::move(equality));
            index.Inequality = ListOf(std::move(inequality));
            index.Include = ListOf(ColumnGroup(m, u"INCLUDE"));
            index.CreateStatement =
                CreateStatement(index.Schema, index.Table, ListOf(std::move(keys)), index.Include);
            out.push_back(std::move(index));
        }
    }

    std::vector<QString> ColumnGroup(Index m, QStringView usage) const {
        std::vector<QString> columns;
        for (Index group = tree_.FirstChild(m); group != kNone; group = tree_.NextSibling(m, group)) {
            if (tree_.KindOf(group) != Kind::ColumnGroup)
                continue;
            const auto groupUsage = tree_.Attribute(group, Attr::Usage);
            if (!groupUsage || !format::EqualsIgnoreCase(*groupUsage, usage))
                continue;
            for (Index column = tree_.FirstChild(group); column != kNone; column = tree_.NextSibling(group, column)) {
                if (tree_.KindOf(column) != Kind::Column)
                    continue;
                const auto name = tree_.Attribute(column, Attr::Name);
                if (name && !name->isEmpty())
                    columns.push_back(name->toString());
            }
        }
        return columns;
    }

    const Tree& tree_;
};

} // namespace

QueryPlan QueryPlanParser::Parse(const QString& text) {
    std::optional<Tree> tree = Tree::Load(text);
    if (!tree)
        Refuse(kUnreadable);
    const Index root = tree->Root();
    if (root == kNone || tree->KindOf(root) != Kind::ShowPlanXML)
        Refuse(kNotAPlan);
    return Reader(*tree).Plan();
}

} // namespace quillmar::queries
