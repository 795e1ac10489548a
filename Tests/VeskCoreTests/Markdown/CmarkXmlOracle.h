#pragma once

// The cmark-gfm program as an oracle outside the program's own code: a text goes through
// `cmark-gfm -t xml --sourcepos` with GitHub's extensions, and its XML becomes a small tree of nodes with the
// lines they cover (0-based). Nothing here goes through the library adapter the features share, so an error
// in how that adapter places nodes shows as a disagreement.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QXmlStreamReader>

#include <map>
#include <optional>
#include <vector>

namespace vesk::test::cmarkXml {

struct Node {
    QString name;          // "paragraph", "list", "item", "tasklist", "heading", "code_block", ...
    int firstLine = -1;    // 0-based; -1 where the program gives no position
    int lastLine = -1;
    int firstColumn = 0;   // 1-based byte column, as the program gives it
    QXmlStreamAttributes attributes;
    QString text;          // the characters directly inside (a text or code node's literal)
    std::vector<Node> children;

    QString attribute(const char* key) const { return attributes.value(QLatin1String(key)).toString(); }
};

inline QString program() { return QStandardPaths::findExecutable(QStringLiteral("cmark-gfm")); }

inline void readPosition(Node& node)
{
    const QString pos = node.attribute("sourcepos");
    // "L1:C1-L2:C2"
    const auto dash = pos.indexOf(u'-');
    if (dash < 0)
        return;
    const QStringView from = QStringView(pos).left(dash);
    const QStringView to = QStringView(pos).mid(dash + 1);
    const auto colonFrom = from.indexOf(u':');
    const auto colonTo = to.indexOf(u':');
    const int l1 = from.left(colonFrom).toInt();
    const int c1 = from.mid(colonFrom + 1).toInt();
    const int l2 = to.left(colonTo).toInt();
    const int c2 = to.mid(colonTo + 1).toInt();
    if (l1 <= 0)
        return;
    node.firstLine = l1 - 1;
    node.firstColumn = c1;
    // A block that ends at column 0 ends with the line before.
    node.lastLine = c2 == 0 ? std::max(l1, l2 - 1) - 1 : l2 - 1;
}

// The document node, or nothing when the program is missing or fails.
inline std::optional<Node> readUncached(const QString& markdown)
{
    const QString cmark = program();
    if (cmark.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(cmark, {QStringLiteral("-t"), QStringLiteral("xml"), QStringLiteral("--sourcepos"),
                          QStringLiteral("-e"), QStringLiteral("table"), QStringLiteral("-e"),
                          QStringLiteral("strikethrough"), QStringLiteral("-e"), QStringLiteral("tasklist"),
                          QStringLiteral("-e"), QStringLiteral("autolink")});
    if (!process.waitForStarted())
        return std::nullopt;
    process.write(markdown.toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished() || process.exitCode() != 0)
        return std::nullopt;
    QXmlStreamReader xml(process.readAllStandardOutput());
    std::vector<Node> stack;
    std::optional<Node> document;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            Node node;
            node.name = xml.name().toString();
            node.attributes = xml.attributes();
            readPosition(node);
            stack.push_back(std::move(node));
        } else if (xml.isCharacters() && !stack.empty()) {
            stack.back().text += xml.text();
        } else if (xml.isEndElement() && !stack.empty()) {
            Node done = std::move(stack.back());
            stack.pop_back();
            if (stack.empty())
                document = std::move(done);
            else
                stack.back().children.push_back(std::move(done));
        }
    }
    if (xml.hasError())
        return std::nullopt;
    return document;
}

// The same, each text read by the program once per test run.
inline std::optional<Node> read(const QString& markdown)
{
    static std::map<QString, std::optional<Node>> read;
    auto found = read.find(markdown);
    if (found == read.end())
        found = read.emplace(markdown, readUncached(markdown)).first;
    return found->second;
}

// Calls `visit(node, depth)` for every node below `node`, a node before its children.
template <typename Visit>
void walk(const Node& node, Visit&& visit, int depth = 0)
{
    for (const Node& child : node.children) {
        visit(child, depth);
        walk(child, visit, depth + 1);
    }
}

inline bool isItem(const Node& node) { return node.name == u"item" || node.name == u"tasklist"; }

} // namespace vesk::test::cmarkXml
