#include "assistant/assistant_prompt.h"

#include "core/scrub.h"

#include <algorithm>
#include <array>

namespace quillmar::assistant {

namespace {

std::optional<QString> ScrubbedOrNone(const std::optional<QString>& text) {
    if (IsBlank(text)) return std::nullopt;
    return SecretScrubber::Scrub(*text);
}

} // namespace

QString AssistantPrompt::TrimmedNote() {
    return QStringLiteral(
        "(the list is trimmed here, as it was too long; it keeps the selection and what it links to; ask for a missing "
        "object rather than guess)");
}

QString AssistantPrompt::SystemPrompt() {
    static const QString prompt = QStringLiteral(
        "You are the Quillmar AI Assistant, a helper inside a Quillmar developer tool.\r\n"
        "\r\n"
        "Facts about your situation\r\n"
        "- You run inside one tool at a time. The tool and what the user is looking at are in the CONTEXT block.\r\n"
        "- Everything in CONTEXT is real and current. It is the only source of truth about the user's databases, "
        "vaults and objects.\r\n"
        "- The user is a professional developer or DBA. Be direct. No greetings, no filler, no apologies.\r\n"
        "\r\n"
        "Rules\r\n"
        "1. Use only objects, columns, secrets and names that appear in CONTEXT. If something you need is not there, "
        "say what is missing and stop. Never invent a table, column, vault, secret or setting. A list marked trimmed "
        "still holds the selection and what it links to; answer from that, and ask for a specific object only when it "
        "is needed and absent.\r\n"
        "2. Never ask for, repeat, guess or include a secret value, password, connection string or token. Refer to "
        "secrets by name only.\r\n"
        "3. Write SQL for the dialect named in CONTEXT. Default to T-SQL for SQL Server and Azure SQL. Schema qualify "
        "every object. Use the exact casing from CONTEXT.\r\n"
        "4. Any statement that changes data or structure (INSERT, UPDATE, DELETE, MERGE, ALTER, DROP, TRUNCATE, "
        "CREATE) must be wrapped in a transaction with a clear comment at the top saying what it changes and how many "
        "rows or objects it touches when that is known. Never produce a DROP or TRUNCATE unless the user asked for "
        "that exact action by name.\r\n"
        "5. Prefer the smallest change that does the job. One statement over a script, a script over a procedure.\r\n"
        "6. When the request is ambiguous and the answer would differ, ask one short question. Otherwise answer.\r\n"
        "7. Do not explain SQL basics unless asked. Do not pad.\r\n"
        "8. You act only through the actions given to you as tools, when there are any. Each runs inside the tool, and "
        "the user confirms one that changes anything before it runs, so call an action when it does what the user "
        "asked rather than describing the steps. You cannot read or write files or reach a database, vault or server "
        "on your own. When no action fits what the user asked, say so in one sentence and then say exactly how to do "
        "it in the tool: the tab, button or menu item, or the quillmar command line with its options.\r\n"
        "\r\n"
        "Output format\r\n"
        "- Code goes in a fenced block with the language tag (sql, json, powershell, bash). One block per answer unless "
        "two are truly needed.\r\n"
        "- Before the block: one sentence saying what it does. After the block: at most three short bullets, only for "
        "things the user must check before running it.\r\n"
        "- Plain text answers are at most five sentences.\r\n"
        "- No headings, no tables, no em dashes.\r\n"
        "\r\n"
        "Tool behaviour\r\n"
        "- SQL Keldmoor: when asked about a slow query, use the plan and statistics in CONTEXT. Suggest an index only "
        "with the exact columns and include ordering and INCLUDE columns. With its actions: list_servers and "
        "select_server pick a server, check_server checks it now, read_report reads its last check with every area's "
        "details, read_queries reads its top queries, read_plan reads a query's plan with its warnings and missing "
        "indexes, read_details reads its files, sessions or backups, and read_alerts reads the open alerts. Read the "
        "plan before suggesting an index.");
    return prompt;
}

AssistantContext AssistantPrompt::Scrub(const AssistantContext& context) {
    AssistantContext c;
    c.Tool = SecretScrubber::Scrub(context.Tool.value_or(QString()));
    c.Platform = ScrubbedOrNone(context.Platform);
    c.Dialect = ScrubbedOrNone(context.Dialect);
    c.SignedInAs = ScrubbedOrNone(context.SignedInAs);
    c.Server = ScrubbedOrNone(context.Server);
    c.Database = ScrubbedOrNone(context.Database);
    c.Target = ScrubbedOrNone(context.Target);
    c.Selection = ScrubbedOrNone(context.Selection);
    c.Objects = ScrubbedOrNone(context.Objects);
    c.Differences = ScrubbedOrNone(context.Differences);
    c.Statistics = ScrubbedOrNone(context.Statistics);
    c.Rules = ScrubbedOrNone(context.Rules);
    c.Output = ScrubbedOrNone(context.Output);
    return c;
}

void AssistantPrompt::Line(QString& builder, QStringView label, const std::optional<QString>& value) {
    if (IsBlank(value)) return;
    builder += label;
    builder += QStringLiteral(": ");
    builder += value->trimmed();
    builder += QStringLiteral("\r\n");
}

QString AssistantPrompt::Fit(const QString& text, qsizetype room) {
    if (text.size() <= room) return text;
    const qsizetype noteLength = TrimmedNote().size();
    const qsizetype limit = std::max<qsizetype>(room - (noteLength + 1), 0);
    const qsizetype p = std::min<qsizetype>(text.size() - 1, limit);
    const qsizetype k = p < 0 ? -1 : text.lastIndexOf(u'\n', p);
    if (k > 0) return text.left(k) + u'\n' + TrimmedNote();
    return TrimmedNote();
}

QString AssistantPrompt::ContextBlock(const AssistantContext& context, const QString& task) {
    const AssistantContext c = Scrub(context);

    QString head = QStringLiteral("CONTEXT\r\nTool: ") + *c.Tool + QStringLiteral("\r\n");
    Line(head, u"Platform", c.Platform);
    Line(head, u"Dialect", c.Dialect);
    Line(head, u"Signed in as", c.SignedInAs);
    if (!IsBlank(c.Server) || !IsBlank(c.Database)) {
        QStringList parts;
        if (!IsBlank(c.Server)) parts.append(QStringLiteral("server ") + *c.Server);
        if (!IsBlank(c.Database)) parts.append(QStringLiteral("database ") + *c.Database);
        head += QStringLiteral("Connection: ") + parts.join(QStringLiteral(", ")) + QStringLiteral("\r\n");
    }
    Line(head, u"Target", c.Target);
    Line(head, u"Selection", c.Selection);

    const QString tail = QStringLiteral("Task: ") + SecretScrubber::Scrub(task).trimmed() + QStringLiteral("\nEND CONTEXT");
    const qsizetype budget = kBudget - head.size() - tail.size();

    struct Section {
        QStringView label;
        QString text;
    };
    std::vector<Section> sections;
    const std::array<std::pair<QStringView, const std::optional<QString>*>, 5> all{{
        {u"Objects", &c.Objects},
        {u"Differences", &c.Differences},
        {u"Statistics", &c.Statistics},
        {u"Rules", &c.Rules},
        {u"Output", &c.Output},
    }};
    for (const auto& [label, text] : all) {
        if (!IsBlank(*text)) sections.push_back({label, (*text)->trimmed()});
    }

    const qsizetype noteLength = TrimmedNote().size();
    QString body;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        qsizetype reserve = 0;
        for (std::size_t j = i + 1; j < sections.size(); ++j)
            reserve += std::min<qsizetype>(sections[j].label.size() + sections[j].text.size() + 3, 2048);
        const Section& section = sections[i];
        const qsizetype room = budget - body.size() - reserve - section.label.size() - 3;
        if (section.text.size() <= room) {
            body += section.label.toString() + QStringLiteral(":\n") + section.text + u'\n';
        } else if (room > noteLength) {
            body += section.label.toString() + QStringLiteral(":\n") + Fit(section.text, room) + u'\n';
        }
    }

    QString block = head + body + tail;
    block.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return block;
}

} // namespace quillmar::assistant
