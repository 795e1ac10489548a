#include "Import/DocxReader.h"

#include "Import/FinderOrder.h"
#include "Import/HTMLToMarkdown.h"
#include "Import/ImportTables.h"
#include "Import/ImportModel.h"
#include "Import/Unarchive.h"
#include "Markdown/UnicodeText.h"
#include "Platform/FileSystem.h"

#include <QDir>
#include <QUuid>
#include <QXmlStreamReader>

#include <vector>

namespace vesk::DocxReader {

namespace {

// The attributes as the reader reports them, looked up by qualified name ("w:val") only when an element
// needs one: most elements need none, and copying them all into a map would cost more than the walk.
using DocxAttributes = QXmlStreamAttributes;

// Everything after the first colon of a qualified name, or the whole name.
QStringView docxLocalName(QStringView qualified)
{
    const qsizetype colon = qualified.indexOf(u':');
    return colon < 0 ? qualified : qualified.mid(colon + 1);
}

std::optional<QString> docxFirstPresent(const DocxAttributes& attributes, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        for (const QXmlStreamAttribute& attribute : attributes) {
            if (attribute.qualifiedName() == QLatin1StringView(name))
                return attribute.value().toString();
        }
    }
    return std::nullopt;
}

// A decimal integer with an optional sign and digits only; absent otherwise (or on overflow).
std::optional<qint64> docxInteger(const QString& text)
{
    QStringView digits(text);
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return negative ? -value : value;
}

// On unless the value ("w:val", else "val") is "0", "false", "none" or "off" in any letter case.
bool docxOnOff(const DocxAttributes& attributes)
{
    const std::optional<QString> value = docxFirstPresent(attributes, {"w:val", "val"});
    if (!value)
        return true;
    const QString lower = unicode::lowercased(*value);
    return lower != u"0" && lower != u"false" && lower != u"none" && lower != u"off";
}

// The heading level of a paragraph style identifier: "Title" and "Subtitle" are 1, otherwise the first
// numeric character of an identifier that mentions "heading" or begins with "h", clamped to 1 to 6.
std::optional<int> docxHeadingLevel(const QString& style)
{
    const QString lower = unicode::lowercased(style);
    if (!lower.contains(QStringLiteral("heading")) && !lower.contains(QStringLiteral("title")) && !lower.startsWith(u'h'))
        return std::nullopt;
    if (lower.contains(QStringLiteral("title")))
        return 1;
    for (qsizetype i = 0; i < style.size();) {
        qsizetype units = 1;
        const char32_t c = unicode::scalarAt(style, i, &units);
        if (unicode::numericType(c) != unicode::NumericType::none) {
            if (c < U'0' || c > U'9')
                return std::nullopt;
            return std::clamp(int(c - U'0'), 1, 6);
        }
        i += units;
    }
    return std::nullopt;
}

struct DocxTableFrame {
    std::vector<QStringList> rows;
    std::optional<QString> enclosingCell;
};

// The state of one pass over the document part.
class DocxDocumentReader {
public:
    explicit DocxDocumentReader(const QHash<QString, QString>& relationships)
        : m_relationships(relationships)
    {
    }

    void startElement(QStringView name, const DocxAttributes& attributes)
    {
        if (name == u"p") {
            m_style.reset();
            m_isListItem = false;
            m_indent = 0;
            m_paragraph.clear();
            if (m_cell && !m_cell->isEmpty())
                *m_cell += u' ';
        } else if (name == u"pStyle") {
            m_style = docxFirstPresent(attributes, {"w:val", "val"});
        } else if (name == u"numPr") {
            m_isListItem = true;
        } else if (name == u"ind") {
            const QString value = docxFirstPresent(attributes, {"w:left", "left", "w:start", "start"}).value_or(QStringLiteral("0"));
            const std::optional<qint64> twips = docxInteger(value);
            // Twentieths of a point: every half inch past the first is one level.
            m_indent = twips ? int(std::min<qint64>(std::max<qint64>(*twips / 720, 1) - 1, 1000)) : 0;
        } else if (name == u"b") {
            m_bold = docxOnOff(attributes);
        } else if (name == u"i") {
            m_italic = docxOnOff(attributes);
        } else if (name == u"strike" || name == u"dstrike") {
            m_strike = docxOnOff(attributes);
        } else if (name == u"hyperlink") {
            const std::optional<QString> id = docxFirstPresent(attributes, {"r:id", "id", "r:embed"});
            if (id && m_relationships.contains(*id))
                m_linkHref = m_relationships.value(*id);
            else if (const std::optional<QString> anchor = docxFirstPresent(attributes, {"w:anchor"}))
                m_linkHref = u'#' + *anchor;
            else
                m_linkHref.reset();
            m_linkStart = target().size();
        } else if (name == u"t") {
            ++m_inText;
        } else if (name == u"tab") {
            target() += u' ';
        } else if (name == u"br" || name == u"cr") {
            if (m_cell)
                *m_cell += u' ';
            else
                m_paragraph += QStringLiteral("  \n");
        } else if (name == u"tbl") {
            if (m_tables.empty())
                flushParagraph();
            m_tables.push_back(DocxTableFrame{{}, m_cell});
            m_cell.reset();
        } else if (name == u"tr") {
            if (!m_tables.empty())
                m_tables.back().rows.emplace_back();
        } else if (name == u"tc") {
            if (!m_tables.empty())
                m_cell = QString();
        } else if (name == u"del") {
            m_inDeleted = true;
        }
    }

    void endElement(QStringView name)
    {
        if (name == u"t") {
            m_inText = std::max(m_inText - 1, 0);
        } else if (name == u"r") {
            m_bold = m_italic = m_strike = false;
        } else if (name == u"hyperlink") {
            closeHyperlink();
        } else if (name == u"tc") {
            if (!m_tables.empty() && !m_tables.back().rows.empty())
                m_tables.back().rows.back().append(unicode::trimmedWhitespaceAndNewlines(m_cell.value_or(QString())));
            m_cell.reset();
        } else if (name == u"tbl") {
            closeTable();
        } else if (name == u"p") {
            if (m_tables.empty())
                flushParagraph();
        } else if (name == u"del") {
            m_inDeleted = false;
        }
    }

    void characters(QStringView piece)
    {
        if (m_inText < 1 || m_inDeleted || piece.isEmpty())
            return;
        QString text = HTMLToMarkdown::escapeInline(piece.toString());
        if (m_strike)
            text = QStringLiteral("~~") + text + QStringLiteral("~~");
        if (m_bold && m_italic)
            text = QStringLiteral("***") + text + QStringLiteral("***");
        else if (m_bold)
            text = QStringLiteral("**") + text + QStringLiteral("**");
        else if (m_italic)
            text = u'*' + text + u'*';
        target() += text;
    }

    QString finish()
    {
        flushParagraph();
        while (!m_lines.isEmpty() && m_lines.last().isEmpty())
            m_lines.removeLast();
        while (!m_lines.isEmpty() && m_lines.first().isEmpty())
            m_lines.removeFirst();
        QString text = m_lines.join(u'\n');
        while (text.contains(QStringLiteral("\n\n\n")))
            text.replace(QStringLiteral("\n\n\n"), QStringLiteral("\n\n"));
        return text;
    }

private:
    // Character data, tabs, breaks and hyperlink bounds act on the open cell, else on the paragraph.
    QString& target() { return m_cell ? *m_cell : m_paragraph; }

    bool lastLineHasText() const { return !m_lines.isEmpty() && !m_lines.last().isEmpty(); }

    void closeHyperlink()
    {
        if (!m_linkStart)
            return;
        QString& text = target();
        const qsizetype split = std::min(*m_linkStart, text.size());
        const QString linked = text.mid(split);
        if (m_linkHref && !m_linkHref->isEmpty() && !linked.isEmpty()) {
            text.truncate(split);
            text += u'[' + linked + QStringLiteral("](") + *m_linkHref + u')';
        }
        m_linkStart.reset();
        m_linkHref.reset();
    }

    void flushParagraph()
    {
        const QString text = unicode::trimmedWhitespaceAndNewlines(m_paragraph);
        m_paragraph.clear();
        if (text.isEmpty()) {
            if (lastLineHasText())
                m_lines.append(QString());
            return;
        }
        const std::optional<int> level = m_style ? docxHeadingLevel(*m_style) : std::nullopt;
        if (level) {
            if (lastLineHasText())
                m_lines.append(QString());
            m_lines.append(QString(*level, u'#') + u' ' + text);
            m_lines.append(QString());
        } else if (m_isListItem) {
            m_lines.append(QStringLiteral("  ").repeated(std::min(m_indent, 6)) + QStringLiteral("- ") + text);
            m_lastWasList = true;
        } else {
            if (m_lastWasList && lastLineHasText())
                m_lines.append(QString());
            m_lines.append(text);
            m_lines.append(QString());
        }
        if (!m_isListItem)
            m_lastWasList = false;
        m_style.reset();
        m_isListItem = false;
        m_indent = 0;
    }

    void closeTable()
    {
        if (m_tables.empty())
            return;
        DocxTableFrame frame = std::move(m_tables.back());
        m_tables.pop_back();
        m_cell = frame.enclosingCell;
        if (m_tables.empty()) {
            emitTable(frame.rows);
            return;
        }
        const QString folded = importtables::folded(frame.rows);
        if (folded.isEmpty())
            return;
        if (m_cell && !m_cell->isEmpty())
            *m_cell += u' ' + folded;
        else
            m_cell = folded;
    }

    void emitTable(const std::vector<QStringList>& allRows)
    {
        const QStringList table = importtables::markdownLines(allRows);
        if (table.isEmpty())
            return;
        if (lastLineHasText())
            m_lines.append(QString());
        m_lines.append(table);
        m_lines.append(QString());
    }

    const QHash<QString, QString>& m_relationships;
    QStringList m_lines;
    QString m_paragraph;
    std::optional<QString> m_style;
    bool m_isListItem = false;
    int m_indent = 0;
    bool m_bold = false;
    bool m_italic = false;
    bool m_strike = false;
    std::optional<qsizetype> m_linkStart; // UTF-16 offset into the text target
    std::optional<QString> m_linkHref;
    std::optional<QString> m_cell;
    bool m_inDeleted = false;
    bool m_lastWasList = false;
    int m_inText = 0;
    std::vector<DocxTableFrame> m_tables;
};

QString docxQuotedName(const QString& path)
{
    return u'"' + FileSystem::fileName(path) + u'"';
}

} // namespace

QHash<QString, QString> relationshipsOfXML(const QByteArray& xml)
{
    QHash<QString, QString> map;
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (!reader.qualifiedName().endsWith(u"Relationship"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (attributes.hasAttribute(QStringLiteral("Id")) && attributes.hasAttribute(QStringLiteral("Target")))
            map.insert(attributes.value(QStringLiteral("Id")).toString(), attributes.value(QStringLiteral("Target")).toString());
    }
    return reader.hasError() ? QHash<QString, QString>() : map;
}

std::optional<QString> markdownOfDocumentXML(const QByteArray& xml, const QHash<QString, QString>& relationships)
{
    DocxDocumentReader document(relationships);
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            document.startElement(docxLocalName(reader.qualifiedName()), reader.attributes());
            break;
        case QXmlStreamReader::EndElement:
            document.endElement(docxLocalName(reader.qualifiedName()));
            break;
        case QXmlStreamReader::Characters:
            document.characters(reader.text());
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return document.finish();
}

namespace {

Result convertUnpacked(const QString& docxPath, const QString& unpackFolder)
{
    QByteArray documentXML;
    try {
        documentXML = FileSystem::readAll(unpackFolder + QStringLiteral("/word/document.xml"));
    } catch (const FileSystemError&) {
        throw ImportError::unreadableSource(docxQuotedName(docxPath)
                                            + QStringLiteral(" isn't a Word document Vesk can read. Re-export it from "
                                                             "OneNote as Word Document (.docx)."));
    }
    QHash<QString, QString> relationships;
    try {
        relationships = relationshipsOfXML(FileSystem::readAll(unpackFolder + QStringLiteral("/word/_rels/document.xml.rels")));
    } catch (const FileSystemError&) {
        // No relationships: hyperlinks resolve through their anchors only.
    }
    const std::optional<QString> markdown = markdownOfDocumentXML(documentXML, relationships);
    if (!markdown)
        throw ImportError::unreadableSource(docxQuotedName(docxPath) + QStringLiteral(" is damaged and couldn't be read."));

    Result result;
    result.markdown = *markdown;
    const QString mediaFolder = unpackFolder + QStringLiteral("/word/media");
    std::vector<QString> media;
    for (const QString& name : QDir(mediaFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted))
        media.push_back(name);
    FinderOrder::sort(media, [](const QString& name) -> const QString& { return name; });
    for (const QString& name : media)
        result.media.append(mediaFolder + u'/' + name);
    return result;
}

} // namespace

Result convert(const QString& docxPath, const QString& scratchFolder)
{
    const QString unpackFolder = scratchFolder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    Unarchive::extract(docxPath, unpackFolder);
    try {
        return convertUnpacked(docxPath, unpackFolder);
    } catch (...) {
        // Nothing of a failed conversion is kept: its media would never be copied.
        Unarchive::removeScratch(unpackFolder);
        throw;
    }
}

} // namespace vesk::DocxReader
