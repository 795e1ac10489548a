// The renderer of the HTML converter: one forward pass over the tokens with a little state (open lists,
// quote depth, open tables, an open preformatted block, open links), building the Markdown line by line.

#include "Import/HTMLToMarkdown.h"
#include "Import/ImportTables.h"

#include "Markdown/UnicodeText.h"

#include <optional>
#include <utility>

namespace vesk::HTMLToMarkdown {

namespace {

struct ListLevel {
    bool ordered = false;
    int index = 0;
    bool checklist = false;
};

struct TableFrame {
    std::vector<QStringList> rows;
    std::optional<QString> enclosingCell;
};

struct OpenLink {
    qsizetype offset = 0; // UTF-16 offset into the inline target where the link's text begins
    QString href;
};

bool isHTMLBlockElement(const QString& name)
{
    static const QSet<QString> names{QStringLiteral("p"),       QStringLiteral("div"),    QStringLiteral("section"),
                                     QStringLiteral("article"), QStringLiteral("header"), QStringLiteral("footer"),
                                     QStringLiteral("main"),    QStringLiteral("figure"), QStringLiteral("figcaption")};
    return names.contains(name);
}

// 1 to 6 for "h1" to "h6", else 0.
int htmlHeadingLevel(const QString& name)
{
    if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6')
        return name[1].unicode() - u'0';
    return 0;
}

bool isLineBreakUnit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmedOfLineBreaks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isLineBreakUnit(text[start]))
        ++start;
    while (end > start && isLineBreakUnit(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

class Renderer {
public:
    void run(const std::vector<Token>& tokens)
    {
        for (const Token& token : tokens) {
            switch (token.kind) {
            case Token::Kind::text: appendText(token.text); break;
            case Token::Kind::open:
                openTag(token.text, token.attributes);
                if (token.selfClosing && !isVoidElement(token.text))
                    closeTag(token.text);
                break;
            case Token::Kind::close: closeTag(token.text); break;
            }
        }
    }

    QString finish()
    {
        endLine();
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        while (!lines.isEmpty() && lines.first().isEmpty())
            lines.removeFirst();
        QString text = lines.join(u'\n');
        while (text.contains(QStringLiteral("\n\n\n")))
            text.replace(QStringLiteral("\n\n\n"), QStringLiteral("\n\n"));
        return text;
    }

    QStringList resources;
    bool sawList = false;

private:
    QString& inlineTarget() { return tableCell ? *tableCell : current; }

    void appendText(const QString& raw)
    {
        const QString decoded = decodeEntities(raw);
        if (inPre) {
            preBuffer += decoded;
            return;
        }
        const QString collapsed = collapseWhitespace(decoded);
        if (collapsed.isEmpty())
            return;
        if (!tables.empty()) {
            if (tableCell && !(tableCell->isEmpty() && collapsed == u" "))
                *tableCell += escapeInline(collapsed);
            return;
        }
        if (current.isEmpty() && collapsed == u" ")
            return;
        current += escapeInline(collapsed);
    }

    void endLine()
    {
        const QString marker = pendingMarker.value_or(QString());
        pendingMarker.reset();
        const QString text = unicode::trimSpaces(current).isEmpty() ? QString() : unicode::trimmedSpaces(current);
        current.clear();
        if (text.isEmpty() && (marker.isEmpty() || marker.startsWith(u'#')))
            return;
        lines.append(QStringLiteral("> ").repeated(quoteDepth) + marker + text);
        lastWasBlank = false;
    }

    void blankLineIfNeeded()
    {
        if (!lastWasBlank && !lines.isEmpty()) {
            lines.append(QString());
            lastWasBlank = true;
        }
    }

    void endBlock()
    {
        endLine();
        if (lists.empty())
            blankLineIfNeeded();
    }

    void openTag(const QString& name, const QHash<QString, QString>& attributes)
    {
        if (name == u"br") {
            if (!tables.empty()) {
                if (tableCell)
                    *tableCell += u' ';
                return;
            }
            endLine();
        } else if (name == u"hr") {
            endBlock();
            lines.append(QStringLiteral("---"));
            lines.append(QString());
            lastWasBlank = true;
        } else if (isHTMLBlockElement(name)) {
            endBlock();
        } else if (const int level = htmlHeadingLevel(name)) {
            endBlock();
            pendingMarker = QString(level, u'#') + u' ';
        } else if (name == u"blockquote") {
            endBlock();
            ++quoteDepth;
        } else if (name == u"ul" || name == u"ol") {
            openList(name, attributes);
        } else if (name == u"li") {
            openItem(attributes);
        } else if (name == u"pre") {
            endBlock();
            inPre = true;
            preBuffer.clear();
        } else if (name == u"code") {
            if (!inPre)
                inlineTarget() += u'`';
        } else if (name == u"b" || name == u"strong") {
            inlineTarget() += QStringLiteral("**");
        } else if (name == u"i" || name == u"em") {
            inlineTarget() += u'*';
        } else if (name == u"s" || name == u"strike" || name == u"del") {
            inlineTarget() += QStringLiteral("~~");
        } else if (name == u"a") {
            linkStarts.push_back(OpenLink{inlineTarget().size(), attributes.value(QStringLiteral("href"))});
        } else if (name == u"img") {
            const QString source = attributes.value(QStringLiteral("src"));
            if (source.isEmpty())
                return;
            inlineTarget() += QStringLiteral("![") + attributes.value(QStringLiteral("alt")) + QStringLiteral("](") + source + u')';
            if (source.startsWith(QStringLiteral("http")) || source.startsWith(QStringLiteral("data:")))
                resources.append(source);
        } else if (name == u"table") {
            if (tables.empty())
                endBlock();
            tables.push_back(TableFrame{{}, tableCell});
            tableCell.reset();
        } else if (name == u"tr") {
            if (!tables.empty())
                tables.back().rows.emplace_back();
        } else if (name == u"th" || name == u"td") {
            if (!tables.empty())
                tableCell = QString();
        }
    }

    void openList(const QString& name, const QHash<QString, QString>& attributes)
    {
        if (!lists.empty() || !unicode::trimSpaces(current).isEmpty())
            endLine();
        if (lists.empty())
            blankLineIfNeeded();
        sawList = true;
        const QString classes = unicode::lowercased(attributes.value(QStringLiteral("class")));
        const QString dataTag = unicode::lowercased(attributes.value(QStringLiteral("data-tag")));
        const bool checklist = classes.contains(QStringLiteral("checklist")) || classes.contains(QStringLiteral("todo"))
            || dataTag.startsWith(QStringLiteral("to-do"));
        lists.push_back(ListLevel{name == u"ol", 0, checklist});
    }

    void openItem(const QHash<QString, QString>& attributes)
    {
        endLine();
        if (lists.empty()) {
            pendingMarker = QStringLiteral("- ");
            return;
        }
        ListLevel& level = lists.back();
        ++level.index;
        const QString indent = QStringLiteral("  ").repeated(qsizetype(lists.size()) - 1);
        const QString classes = unicode::lowercased(attributes.value(QStringLiteral("class")));
        const QString dataTag = unicode::lowercased(attributes.value(QStringLiteral("data-tag")));
        const bool hasDataChecked = attributes.contains(QStringLiteral("data-checked"));
        const bool task = level.checklist || classes.contains(QStringLiteral("check")) || hasDataChecked
            || dataTag.startsWith(QStringLiteral("to-do"));
        if (task) {
            const bool checked = (classes.contains(QStringLiteral("checked")) && !classes.contains(QStringLiteral("unchecked")))
                || attributes.value(QStringLiteral("data-checked")) == u"true" || dataTag.contains(QStringLiteral("complete"));
            pendingMarker = indent + QStringLiteral("- [") + (checked ? u'x' : u' ') + QStringLiteral("] ");
        } else if (level.ordered) {
            pendingMarker = indent + QString::number(level.index) + QStringLiteral(". ");
        } else {
            pendingMarker = indent + QStringLiteral("- ");
        }
    }

    void closeTag(const QString& name)
    {
        if (isHTMLBlockElement(name)) {
            endBlock();
        } else if (htmlHeadingLevel(name)) {
            endLine();
            blankLineIfNeeded();
        } else if (name == u"blockquote") {
            endLine();
            quoteDepth = std::max(0, quoteDepth - 1);
            blankLineIfNeeded();
        } else if (name == u"ul" || name == u"ol") {
            endLine();
            if (!lists.empty())
                lists.pop_back();
            if (lists.empty())
                blankLineIfNeeded();
        } else if (name == u"li") {
            endLine();
        } else if (name == u"pre") {
            closePre();
        } else if (name == u"code") {
            if (!inPre)
                inlineTarget() += u'`';
        } else if (name == u"b" || name == u"strong") {
            inlineTarget() += QStringLiteral("**");
        } else if (name == u"i" || name == u"em") {
            inlineTarget() += u'*';
        } else if (name == u"s" || name == u"strike" || name == u"del") {
            inlineTarget() += QStringLiteral("~~");
        } else if (name == u"a") {
            closeLink();
        } else if (name == u"th" || name == u"td") {
            if (!tables.empty() && !tables.back().rows.empty()) {
                tables.back().rows.back().append(unicode::trimmedSpaces(tableCell.value_or(QString())));
                tableCell.reset();
            }
        } else if (name == u"table") {
            closeTable();
        }
    }

    void closePre()
    {
        inPre = false;
        const QString body = trimmedOfLineBreaks(preBuffer);
        if (!body.isEmpty()) {
            const QString fence = QStringLiteral("```");
            lines.append(fence);
            lines.append(body.split(u'\n'));
            lines.append(fence);
            lastWasBlank = false;
        }
        preBuffer.clear();
        blankLineIfNeeded();
    }

    void closeLink()
    {
        if (linkStarts.empty())
            return;
        const OpenLink link = linkStarts.back();
        linkStarts.pop_back();
        QString& target = inlineTarget();
        const qsizetype offset = std::clamp<qsizetype>(link.offset, 0, target.size());
        const QString text = target.mid(offset);
        if (link.href.isEmpty() || text.isEmpty())
            return;
        target.truncate(offset);
        if (text == link.href)
            target += u'<' + link.href + u'>';
        else
            target += u'[' + text + QStringLiteral("](") + link.href + u')';
    }

    void closeTable()
    {
        if (tables.empty())
            return;
        TableFrame frame = std::move(tables.back());
        tables.pop_back();
        tableCell = frame.enclosingCell;
        if (tables.empty()) {
            emitTable(frame.rows);
            return;
        }
        // A table inside a cell is flattened into that cell's text.
        const QString flattened = importtables::folded(frame.rows);
        if (flattened.isEmpty())
            return;
        QString cell = tableCell.value_or(QString());
        if (!cell.isEmpty() && !cell.endsWith(u' '))
            cell += u' ';
        cell += flattened + u' ';
        tableCell = cell;
    }

    void emitTable(const std::vector<QStringList>& allRows)
    {
        const QStringList table = importtables::markdownLines(allRows);
        if (table.isEmpty())
            return;
        lines.append(table);
        lines.append(QString());
        lastWasBlank = true;
    }

    QStringList lines;
    QString current;
    std::vector<ListLevel> lists;
    int quoteDepth = 0;
    std::optional<QString> pendingMarker;
    bool inPre = false;
    QString preBuffer;
    std::vector<OpenLink> linkStarts;
    std::optional<QString> tableCell;
    bool lastWasBlank = true;
    std::vector<TableFrame> tables;
};

} // namespace

Result convertDetailed(const QString& html)
{
    Renderer renderer;
    renderer.run(coalesceSplitRuns(tokenize(html)));
    Result result;
    result.markdown = renderer.finish();
    result.externalResources = std::move(renderer.resources);
    result.containsList = renderer.sawList;
    return result;
}

QString convert(const QString& html)
{
    return convertDetailed(html).markdown;
}

} // namespace vesk::HTMLToMarkdown
