#include "monitor/checks/deadlock_report.h"

#include "base/format.h"
#include "monitor/health/monitor_text.h"

#include <QSet>
#include <QXmlStreamReader>

#include <utility>

namespace quillmar::checks {

struct XmlElement::Document {
    struct Node {
        QString name;
        std::vector<std::pair<QString, QString>> attributes;
        // One past the last descendant: the descendants follow the node.
        std::size_t end = 0;
        // The node's text is text.mid(textBegin, textEnd - textBegin).
        qsizetype textBegin = 0;
        qsizetype textEnd = 0;
    };
    std::vector<Node> nodes;
    // Every piece of text of the elements read, in document order.
    QString text;
};

// Reads elements from a QXmlStreamReader into the flat list.
class XmlReading {
public:
    using Document = XmlElement::Document;

    static bool Named(const QXmlStreamReader& reader, QStringView name) {
        return reader.namespaceUri().isEmpty() && reader.name() == name;
    }

    // Reads the element the reader stands on (at its start) and everything
    // inside it, up to its end. Gives the element, or none when the reader
    // meets an error.
    static std::optional<XmlElement> ReadElement(QXmlStreamReader& reader) {
        auto document = std::make_shared<Document>();
        std::vector<std::size_t> open;
        Start(reader, *document, open);
        while (!open.empty()) {
            switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                Start(reader, *document, open);
                break;
            case QXmlStreamReader::EndElement: {
                Document::Node& node = document->nodes[open.back()];
                node.end = document->nodes.size();
                node.textEnd = document->text.size();
                open.pop_back();
                break;
            }
            case QXmlStreamReader::Characters:
                document->text.append(reader.text());
                break;
            case QXmlStreamReader::Invalid:
                return std::nullopt;
            default:
                break;
            }
        }
        return XmlElement(std::move(document), 0);
    }

private:
    static void Start(const QXmlStreamReader& reader, Document& document, std::vector<std::size_t>& open) {
        Document::Node node;
        if (reader.namespaceUri().isEmpty()) node.name = reader.name().toString();
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
            if (attribute.namespaceUri().isEmpty())
                node.attributes.emplace_back(attribute.name().toString(), attribute.value().toString());
        }
        node.textBegin = document.text.size();
        open.push_back(document.nodes.size());
        document.nodes.push_back(std::move(node));
    }
};

namespace {

bool TooLong(const QString& text) { return text.size() > XmlElement::kMaxCharacters; }

// What reading a whole document found: whether it could be read at all, and
// the element asked for.
struct Found {
    bool readable = false;
    std::optional<XmlElement> element;
};

// Reads `text` as one document and keeps the first element named `name` (any
// element when `name` is empty: the root) with everything inside it. With all
// of the text at hand the reader also refuses anything but comments,
// processing instructions and white space after the root element. A DTD is
// refused as soon as it appears, before any entity it declares is used.
Found First(const QString& text, QStringView name) {
    if (TooLong(text)) return {};
    QXmlStreamReader reader(text);
    Found found;
    while (true) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::Invalid:
            return {};
        case QXmlStreamReader::StartElement:
            if (!found.element && (name.isEmpty() || XmlReading::Named(reader, name))) {
                found.element = XmlReading::ReadElement(reader);
                if (!found.element) return {};
            }
            break;
        case QXmlStreamReader::EndDocument:
            found.readable = true;
            return found;
        default:
            break;
        }
    }
}

} // namespace

std::optional<XmlElement> XmlElement::Read(const QString& text) {
    Found found = First(text, {});
    if (!found.readable) return std::nullopt;
    return std::move(found.element);
}

QStringView XmlElement::Name() const { return document_->nodes[index_].name; }

std::optional<QStringView> XmlElement::Attribute(QStringView name) const {
    for (const auto& [key, value] : document_->nodes[index_].attributes) {
        if (key == name) return QStringView(value);
    }
    return std::nullopt;
}

QString XmlElement::AttributeText(QStringView name) const {
    const std::optional<QStringView> value = Attribute(name);
    return value ? value->toString() : QString();
}

std::optional<XmlElement> XmlElement::Child(QStringView name) const {
    const auto& nodes = document_->nodes;
    for (std::size_t child = index_ + 1; child < nodes[index_].end; child = nodes[child].end) {
        if (nodes[child].name == name) return XmlElement(document_, child);
    }
    return std::nullopt;
}

std::vector<XmlElement> XmlElement::Children(QStringView name) const {
    std::vector<XmlElement> children;
    const auto& nodes = document_->nodes;
    for (std::size_t child = index_ + 1; child < nodes[index_].end; child = nodes[child].end) {
        if (nodes[child].name == name) children.push_back(XmlElement(document_, child));
    }
    return children;
}

std::optional<XmlElement> XmlElement::Find(QStringView name) const {
    const auto& nodes = document_->nodes;
    for (std::size_t node = index_; node < nodes[index_].end; ++node) {
        if (nodes[node].name == name) return XmlElement(document_, node);
    }
    return std::nullopt;
}

QString XmlElement::Text() const {
    const Document::Node& node = document_->nodes[index_];
    return document_->text.mid(node.textBegin, node.textEnd - node.textBegin);
}

namespace DeadlockReport {

namespace {

constexpr int kStatementLength = 2000;

health::DeadlockInfo Info(DateTime time, const XmlElement& deadlock) {
    QSet<QString> victims;
    if (const std::optional<XmlElement> list = deadlock.Child(u"victim-list")) {
        for (const XmlElement& victim : list->Children(u"victimProcess")) {
            if (const std::optional<QStringView> id = victim.Attribute(u"id")) victims.insert(id->toString());
        }
    }
    std::vector<health::DeadlockProcess> processes;
    if (const std::optional<XmlElement> list = deadlock.Child(u"process-list")) {
        for (const XmlElement& process : list->Children(u"process")) {
            const QString id = process.AttributeText(u"id");
            processes.push_back({id, victims.contains(id), Database(process), process.AttributeText(u"loginname"),
                                 process.AttributeText(u"hostname"), process.AttributeText(u"clientapp"),
                                 Statement(process)});
        }
    }
    return {time.WithKind(DateTimeKind::Utc), SharedList<health::DeadlockProcess>(std::move(processes))};
}

bool Blank(QStringView text) { return text.trimmed().isEmpty(); }

// An event's timestamp in UTC: ISO 8601 (a space may stand for the "T"), a
// time without a zone taken as UTC, one with an offset moved to UTC.
std::optional<DateTime> Timestamp(QStringView text) {
    QString iso = text.trimmed().toString();
    if (iso.size() > 10 && iso[10] == u' ') iso[10] = u'T';
    const std::optional<DateTime> parsed = DateTime::ParseIso(iso);
    if (!parsed) return std::nullopt;
    switch (parsed->Kind()) {
    case DateTimeKind::Utc:
        return parsed;
    case DateTimeKind::Local:
        return parsed->ToUniversalTime();
    default:
        return parsed->WithKind(DateTimeKind::Utc);
    }
}

} // namespace

std::optional<health::DeadlockInfo> Parse(DateTime time, const QString& text) {
    const Found found = First(text, u"deadlock");
    if (!found.readable || !found.element) return std::nullopt;
    return Info(time, *found.element);
}

std::vector<health::DeadlockInfo> ReadRingBuffer(const QString& text, DateTime since) {
    std::vector<health::DeadlockInfo> found;
    if (TooLong(text)) return found;
    QXmlStreamReader reader(text);
    while (true) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::Invalid:
        case QXmlStreamReader::EndDocument:
            return found;
        case QXmlStreamReader::StartElement: {
            if (!XmlReading::Named(reader, u"event") ||
                reader.attributes().value(QString(), QStringLiteral("name")) != u"xml_deadlock_report")
                break;
            const QXmlStreamAttributes attributes = reader.attributes();
            if (!attributes.hasAttribute(QString(), QStringLiteral("timestamp"))) break;
            const std::optional<DateTime> time = Timestamp(attributes.value(QString(), QStringLiteral("timestamp")));
            if (!time || *time < since) break;
            // The event with everything inside it, read as its own report.
            const std::optional<XmlElement> event = XmlReading::ReadElement(reader);
            if (!event) return found;
            if (const std::optional<XmlElement> deadlock = event->Find(u"deadlock"))
                found.push_back(Info(*time, *deadlock));
            break;
        }
        default:
            break;
        }
    }
}

QString Database(const XmlElement& process) {
    const QString name = process.AttributeText(u"currentdbname");
    if (!Blank(name)) return name;
    const QString id = process.AttributeText(u"currentdb");
    if (!Blank(id)) return QStringLiteral("database ") + id;
    return {};
}

QString Statement(const XmlElement& process) {
    if (const std::optional<XmlElement> stack = process.Child(u"executionStack")) {
        for (const XmlElement& frame : stack->Children(u"frame")) {
            const QString text = health::MonitorText::Shorten(frame.Text(), kStatementLength);
            if (!text.isEmpty() && !format::EqualsIgnoreCase(text, u"unknown")) return text;
        }
    }
    const std::optional<XmlElement> input = process.Child(u"inputbuf");
    return health::MonitorText::Shorten(input ? input->Text() : QString(), kStatementLength);
}

} // namespace DeadlockReport
} // namespace quillmar::checks
