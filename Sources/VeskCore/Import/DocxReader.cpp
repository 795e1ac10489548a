#include "Import/DocxReader.h"

#include "Import/DocxMarkdown.h"
#include "Import/FinderOrder.h"
#include "Import/HTMLToMarkdown.h"
#include "Import/ImportTables.h"
#include "Import/ImportModel.h"
#include "Import/MarkdownWriting.h"
#include "Import/Unarchive.h"
#include "Markdown/UnicodeText.h"
#include "Platform/FileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QXmlStreamReader>

#include <functional>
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

using DocxScript = DocxMarkdown::Script;

struct DocxTableFrame {
    std::vector<QStringList> rows;
    std::optional<QString> enclosingCell;
};

// Lists deeper than this are written at this depth, as HTML lists are.
constexpr int docxMaxListLevel = 6;

// The numbering definitions: for a list (numId) and level, whether its items are bulleted and the number of
// its first item.
class DocxNumbering {
public:
    struct Level {
        bool bullet = true;
        int start = 1;
    };

    explicit DocxNumbering(const QByteArray& xml)
    {
        if (xml.isEmpty())
            return;
        QXmlStreamReader reader(xml);
        reader.setNamespaceProcessing(false);
        QString abstractId;
        QString numId;
        int level = -1;
        bool inOverride = false;
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            const QStringView name = docxLocalName(reader.qualifiedName());
            if (token == QXmlStreamReader::EndElement) {
                if (name == u"abstractNum")
                    abstractId.clear();
                else if (name == u"num")
                    numId.clear();
                else if (name == u"lvlOverride")
                    inOverride = false;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes attributes = reader.attributes();
            const QString value = docxFirstPresent(attributes, {"w:val", "val"}).value_or(QString());
            if (name == u"abstractNum") {
                abstractId = docxFirstPresent(attributes, {"w:abstractNumId", "abstractNumId"}).value_or(QString());
            } else if (name == u"num") {
                numId = docxFirstPresent(attributes, {"w:numId", "numId"}).value_or(QString());
            } else if (name == u"abstractNumId" && !numId.isEmpty()) {
                m_abstractOf.insert(numId, value);
            } else if (name == u"lvl" || name == u"lvlOverride") {
                level = int(docxInteger(docxFirstPresent(attributes, {"w:ilvl", "ilvl"}).value_or(QString())).value_or(0));
                inOverride = inOverride || name == u"lvlOverride";
            } else if ((name == u"start" || name == u"startOverride") && level >= 0) {
                const int start = int(std::clamp<qint64>(docxInteger(value).value_or(1), 0, 999999999));
                if (inOverride && !numId.isEmpty())
                    m_startOverrides.insert(key(numId, level), start);
                else if (!abstractId.isEmpty())
                    m_abstract[key(abstractId, level)].start = start;
            } else if (name == u"numFmt" && level >= 0 && !abstractId.isEmpty()) {
                m_abstract[key(abstractId, level)].bullet = value == u"bullet" || value == u"none";
            }
        }
        if (reader.hasError()) {
            m_abstract.clear();
            m_abstractOf.clear();
            m_startOverrides.clear();
        }
    }

    Level level(const QString& numId, int level) const
    {
        Level result = m_abstract.value(key(m_abstractOf.value(numId), level), Level{});
        if (const auto found = m_startOverrides.constFind(key(numId, level)); found != m_startOverrides.constEnd())
            result.start = *found;
        return result;
    }

private:
    static QString key(const QString& id, int level) { return id + u'/' + QString::number(level); }

    QHash<QString, Level> m_abstract;        // abstract id and level
    QHash<QString, QString> m_abstractOf;    // numId to abstract id
    QHash<QString, int> m_startOverrides;    // numId and level
};

// What a paragraph or character style stands for, judged by its identifier and, where the styles part
// names it, its name.
enum class DocxStyleKind { plain, code, quote, listParagraph };

class DocxStyles {
public:
    explicit DocxStyles(const QByteArray& xml)
    {
        if (xml.isEmpty())
            return;
        QXmlStreamReader reader(xml);
        reader.setNamespaceProcessing(false);
        QString styleId;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = docxLocalName(reader.qualifiedName());
            if (name == u"style")
                styleId = docxFirstPresent(reader.attributes(), {"w:styleId", "styleId"}).value_or(QString());
            else if (name == u"name" && !styleId.isEmpty())
                m_names.insert(styleId, docxFirstPresent(reader.attributes(), {"w:val", "val"}).value_or(QString()));
        }
    }

    DocxStyleKind kind(const QString& styleId) const
    {
        for (const QString& label : {styleId, m_names.value(styleId)}) {
            QString folded = unicode::lowercased(label);
            folded.remove(u' ');
            if (folded.contains(QStringLiteral("sourcecode")) || folded.contains(QStringLiteral("preformatted"))
                || folded.contains(QStringLiteral("verbatim")) || folded == u"code" || folded == u"codeblock"
                || folded == u"htmlcode" || folded == u"sourcetext")
                return DocxStyleKind::code;
            if (folded.contains(QStringLiteral("quote")) || folded.contains(QStringLiteral("quotation")) || folded == u"blocktext")
                return DocxStyleKind::quote;
            if (folded == u"listparagraph")
                return DocxStyleKind::listParagraph;
        }
        return DocxStyleKind::plain;
    }

private:
    QHash<QString, QString> m_names;
};

// The address of a HYPERLINK field instruction (`HYPERLINK "url" \l "anchor" \o "tip"`), or absent for any
// other field.
std::optional<QString> docxHyperlinkField(const QString& instruction)
{
    QStringList tokens;
    QString token;
    bool quoted = false;
    bool hasToken = false;
    for (const QChar c : instruction) {
        if (c == u'"') {
            quoted = !quoted;
            hasToken = true;
        } else if (!quoted && c.isSpace()) {
            if (hasToken)
                tokens.append(token);
            token.clear();
            hasToken = false;
        } else {
            token += c;
            hasToken = true;
        }
    }
    if (hasToken)
        tokens.append(token);
    if (tokens.isEmpty() || unicode::lowercased(tokens.front()) != u"hyperlink")
        return std::nullopt;
    QString address;
    QString anchor;
    for (qsizetype i = 1; i < tokens.size(); ++i) {
        const QString& t = tokens[i];
        if (t.startsWith(u'\\')) {
            const QString option = unicode::lowercased(t);
            if ((option == u"\\l" || option == u"\\o" || option == u"\\t") && i + 1 < tokens.size()) {
                if (option == u"\\l")
                    anchor = tokens[i + 1];
                ++i;
            }
        } else if (address.isEmpty()) {
            address = t;
        }
    }
    if (!anchor.isEmpty())
        address += u'#' + anchor;
    return address;
}


using DocxPictureLink = std::function<std::optional<QString>(const QString& target)>;

// The state of one pass over the document part.
class DocxDocumentReader {
public:
    DocxDocumentReader(const QHash<QString, QString>& relationships, const DocxNumbering& numbering, const DocxStyles& styles)
        : m_relationships(relationships)
        , m_numbering(numbering)
        , m_styles(styles)
    {
    }

    // How a picture's relationship target becomes the target its link is written with; absent leaves the
    // picture out. Without one, pictures keep their targets.
    void setPictureLink(DocxPictureLink link) { m_pictureLink = std::move(link); }

    // The notes that references point at, by id: footnotes and endnotes.
    void setNotes(QHash<QString, QString> footnotes, QHash<QString, QString> endnotes)
    {
        m_footnotes = std::move(footnotes);
        m_endnotes = std::move(endnotes);
    }

    void startElement(QStringView name, const DocxAttributes& attributes)
    {
        if (m_skipDepth > 0) {
            ++m_skipDepth;
            return;
        }
        if (!isRunLevel(name))
            flushText();
        // Of a markup-compatibility choice one branch is read: the first choice, else the fallback. The
        // branches repeat one content (a drawing's text box and picture again as VML), so reading two would
        // write its text twice; a fallback with no choice before it is all there is.
        if (name == u"AlternateContent") {
            m_branchTaken.push_back(false);
            return;
        }
        if (name == u"Choice" || name == u"Fallback") {
            if (!m_branchTaken.empty() && m_branchTaken.back())
                m_skipDepth = 1;
            else if (!m_branchTaken.empty())
                m_branchTaken.back() = true;
            return;
        }
        if (name == u"txbxContent" && !m_cell) {
            // A text box's paragraphs stand inside the paragraph that anchors it: what that paragraph
            // holds so far (a picture grouped with the box, say) is written first, not dropped.
            flushParagraph();
        }
        if (name == u"p") {
            m_style.reset();
            m_isListItem = false;
            m_indent = 0;
            m_numId.reset();
            m_listLevel.reset();
            m_paragraph.clear();
            ++m_paragraphSerial;
            if (m_cell && !m_cell->isEmpty())
                *m_cell += u' ';
        } else if (name == u"pStyle") {
            m_style = docxFirstPresent(attributes, {"w:val", "val"});
        } else if (name == u"rPr") {
            ++m_inRunProperties;
        } else if (name == u"rStyle") {
            const std::optional<QString> style = docxFirstPresent(attributes, {"w:val", "val"});
            m_codeRun = style && m_styles.kind(*style) == DocxStyleKind::code;
        } else if (name == u"numPr") {
            m_isListItem = true;
        } else if (name == u"ilvl") {
            m_listLevel = int(std::clamp<qint64>(docxInteger(docxFirstPresent(attributes, {"w:val", "val"}).value_or(QString())).value_or(0), 0, 1000));
        } else if (name == u"numId") {
            m_numId = docxFirstPresent(attributes, {"w:val", "val"});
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
        } else if (name == u"vertAlign") {
            const QString value = docxFirstPresent(attributes, {"w:val", "val"}).value_or(QString());
            m_script = value == u"superscript" ? DocxScript::superscript
                : value == u"subscript"        ? DocxScript::subscript
                                               : DocxScript::none;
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
        } else if (name == u"instrText") {
            ++m_inInstruction;
        } else if (name == u"fldChar") {
            fieldCharacter(docxFirstPresent(attributes, {"w:fldCharType", "fldCharType"}).value_or(QString()));
        } else if (name == u"fldSimple") {
            fieldCharacter(QStringLiteral("begin"));
            if (!m_fields.empty())
                m_fields.back().instruction = docxFirstPresent(attributes, {"w:instr", "instr"}).value_or(QString());
            fieldCharacter(QStringLiteral("separate"));
        } else if (name == u"footnoteReference" || name == u"endnoteReference") {
            noteReference(name == u"endnoteReference", docxFirstPresent(attributes, {"w:id", "id"}).value_or(QString()));
        } else if (name == u"docPr") {
            m_pictureDescription = docxFirstPresent(attributes, {"descr"}).value_or(QString());
            if (m_pictureDescription.isEmpty())
                m_pictureDescription = docxFirstPresent(attributes, {"title"}).value_or(QString());
        } else if (name == u"blip" || name == u"imagedata") {
            picture(docxFirstPresent(attributes, {"r:embed", "r:id", "r:link"}));
        } else if (name == u"tabs") {
            ++m_inTabStops;
        } else if (name == u"tab") {
            // Tab-stop definitions are no tabs of code.
            if (!isCodeParagraph())
                target() += u' ';
            else if (m_inTabStops == 0)
                m_paragraph += u'\t';
        } else if (name == u"br" || name == u"cr") {
            // A page or column break ends a page of print, not a line of the text.
            const QString type = docxFirstPresent(attributes, {"w:type", "type"}).value_or(QString());
            if (m_cell || (name == u"br" && (type == u"page" || type == u"column")))
                target() += u' ';
            else
                m_paragraph += u'\n';
        } else if (name == u"tbl") {
            if (m_tables.empty()) {
                flushParagraph();
                flushCodeBlock();
            }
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
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return;
        }
        if (!isRunLevel(name))
            flushText();
        if (name == u"AlternateContent") {
            if (!m_branchTaken.empty())
                m_branchTaken.pop_back();
            return;
        }
        if (name == u"t") {
            m_inText = std::max(m_inText - 1, 0);
        } else if (name == u"instrText") {
            m_inInstruction = std::max(m_inInstruction - 1, 0);
        } else if (name == u"rPr") {
            m_inRunProperties = std::max(m_inRunProperties - 1, 0);
        } else if (name == u"fldSimple") {
            fieldCharacter(QStringLiteral("end"));
        } else if (name == u"tabs") {
            m_inTabStops = std::max(m_inTabStops - 1, 0);
        } else if (name == u"r") {
            m_bold = m_italic = m_strike = m_codeRun = false;
            m_script = DocxScript::none;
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
        if (m_skipDepth > 0)
            return;
        if (m_inInstruction > 0 && !m_inDeleted && !m_fields.empty() && !m_fields.back().separated) {
            m_fields.back().instruction += piece;
            return;
        }
        if (m_inText < 1 || m_inDeleted || piece.isEmpty())
            return;
        // Code is written as it stands: the fence of its block or span keeps Markdown out of it.
        if (isCodeParagraph()) {
            m_paragraph += piece;
            return;
        }
        if (m_codeRun) {
            appendCode(lineFree(piece));
            return;
        }
        flushCode();
        QString* text = m_cell ? &*m_cell : &m_paragraph;
        if (m_openStyled && m_openStyled->target != text)
            flushStyled();
        if (!m_openStyled)
            m_openStyled = OpenStyled{text, {}};
        std::vector<DocxMarkdown::StyledText>& pieces = m_openStyled->pieces;
        const auto sameFormat = [&](const DocxMarkdown::StyledText& styled) {
            return styled.bold == m_bold && styled.italic == m_italic && styled.strike == m_strike && styled.script == m_script;
        };
        if (!pieces.empty() && sameFormat(pieces.back()))
            pieces.back().text += lineFree(piece);
        else
            pieces.push_back(DocxMarkdown::StyledText{lineFree(piece), m_bold, m_italic, m_strike, m_script});
    }

    QString finish()
    {
        flushText();
        flushParagraph();
        flushCodeBlock();
        writeNotes();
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
    // Text outside code blocks holds no line feeds of its own: in a paragraph a line feed stands for a line
    // break, which is written as one, and the document's text shows a line feed as a space.
    static QString lineFree(QStringView piece)
    {
        QString text = piece.toString();
        text.replace(u'\n', u' ').replace(u'\r', u' ');
        return text;
    }

    // Character data, tabs, breaks and hyperlink bounds act on the open cell, else on the paragraph.
    // Every other use of the text target comes after the code span being collected is written.
    QString& target()
    {
        flushText();
        return m_cell ? *m_cell : m_paragraph;
    }

    // The elements that may stand between two runs of one span of code or of one format and add nothing
    // to the text: the text on either side stays one span. Every other element ends the span first.
    bool isRunLevel(QStringView name) const
    {
        static const QSet<QStringView> transparent{
            u"r", u"t", u"rPr", u"bookmarkStart", u"bookmarkEnd", u"proofErr", u"ins", u"del", u"delText", u"moveTo",
            u"moveFrom", u"smartTag", u"customXml", u"permStart", u"permEnd", u"lastRenderedPageBreak",
            u"commentRangeStart", u"commentRangeEnd", u"commentReference", u"fldChar", u"instrText"};
        return m_inRunProperties > 0 || transparent.contains(name);
    }

    bool lastLineHasText() const { return !m_lines.isEmpty() && !m_lines.last().isEmpty(); }

    DocxStyleKind paragraphKind() const { return m_style ? m_styles.kind(*m_style) : DocxStyleKind::plain; }
    bool isCodeParagraph() const { return !m_cell && paragraphKind() == DocxStyleKind::code; }

    // The text from `start` of the text target made into a link to `href`.
    void wrapLink(qsizetype start, const QString& href)
    {
        QString& text = target();
        const qsizetype split = std::min(start, text.size());
        const QString linked = text.mid(split);
        // A link holds no link: CommonMark would read the inner one and show the outer one's brackets.
        const bool holdsLink = m_lastLink.paragraph == m_paragraphSerial && m_lastLink.inCell == bool(m_cell) && m_lastLink.start >= split;
        if (!href.isEmpty() && !linked.isEmpty() && !holdsLink) {
            text.truncate(split);
            text += u'[' + linked + QStringLiteral("](") + HTMLToMarkdown::linkDestination(href) + u')';
            m_lastLink = WrittenLink{m_paragraphSerial, bool(m_cell), split};
        }
    }

    void closeHyperlink()
    {
        if (!m_linkStart)
            return;
        wrapLink(*m_linkStart, m_linkHref.value_or(QString()));
        m_linkStart.reset();
        m_linkHref.reset();
    }

    // A field's begin, separate or end mark. A HYPERLINK field's result (the text shown between its
    // separate and end marks) becomes the link's text, when it lies in one paragraph.
    void fieldCharacter(const QString& type)
    {
        if (type == u"begin") {
            m_fields.push_back(DocxField{});
        } else if (type == u"separate" && !m_fields.empty()) {
            DocxField& field = m_fields.back();
            field.separated = true;
            if (const std::optional<QString> href = docxHyperlinkField(field.instruction)) {
                field.href = *href;
                field.linkStart = target().size();
                field.paragraph = m_paragraphSerial;
                field.inCell = bool(m_cell);
            }
        } else if (type == u"end" && !m_fields.empty()) {
            const DocxField field = m_fields.back();
            m_fields.pop_back();
            if (field.linkStart && field.paragraph == m_paragraphSerial && field.inCell == bool(m_cell))
                wrapLink(*field.linkStart, field.href);
        }
    }

    // Pieces of one code span that arrive one after the other stay one span: they are collected and
    // written as a span once anything else reaches the text.
    void appendCode(QStringView piece)
    {
        flushStyled();
        QString* text = m_cell ? &*m_cell : &m_paragraph;
        if (m_openCode && m_openCode->target != text)
            flushCode();
        if (!m_openCode)
            m_openCode = OpenCode{text, QString()};
        m_openCode->text += piece;
    }

    void flushText()
    {
        flushCode();
        flushStyled();
    }

    // Text of one format that arrives in several pieces or runs is one span, written with its emphasis as
    // CommonMark can read it there (DocxMarkdown.h). What stands before it decides where its markers may
    // open: the text so far, or the bracket of a link that begins here.
    void flushStyled()
    {
        if (!m_openStyled)
            return;
        const OpenStyled open = std::move(*m_openStyled);
        m_openStyled.reset();
        QString& out = *open.target;
        const bool linkOpensHere = (m_linkStart && *m_linkStart == out.size())
            || std::any_of(m_fields.begin(), m_fields.end(), [&](const DocxField& field) { return field.linkStart == out.size(); });
        const DocxMarkdown::Neighbour before = linkOpensHere ? DocxMarkdown::Neighbour::punctuation : DocxMarkdown::lastCharacterClass(out);
        // Text inside a link's brackets is never read as an autolink.
        const bool inLinkText = m_linkStart || std::any_of(m_fields.begin(), m_fields.end(), [](const DocxField& field) { return field.linkStart.has_value(); });
        QString written = DocxMarkdown::styledMarkdown(open.pieces, before, inLinkText);
        // Text that opens with a link (a bare "www." address written as one) after a "!" would make it a picture.
        if (written.startsWith(u'['))
            markdownwriting::escapeBangBeforeLink(out);
        out += written;
    }

    void flushCode()
    {
        if (!m_openCode)
            return;
        const OpenCode code = std::move(*m_openCode);
        m_openCode.reset();
        *code.target += HTMLToMarkdown::codeSpan(code.text);
    }

    void noteReference(bool endnote, const QString& id)
    {
        const QHash<QString, QString>& notes = endnote ? m_endnotes : m_footnotes;
        if (m_inDeleted || !notes.contains(id))
            return;
        m_notes.append(notes.value(id));
        target() += QStringLiteral("[^") + QString::number(m_notes.size()) + u']';
    }

    // The notes' definitions after the text, each note's later lines indented under its first.
    void writeNotes()
    {
        for (qsizetype i = 0; i < m_notes.size(); ++i) {
            if (lastLineHasText())
                m_lines.append(QString());
            const QStringList noteLines = m_notes[i].isEmpty() ? QStringList{QString()} : m_notes[i].split(u'\n');
            m_lines.append(QStringLiteral("[^") + QString::number(i + 1) + QStringLiteral("]: ") + noteLines.front());
            for (qsizetype j = 1; j < noteLines.size(); ++j)
                m_lines.append(noteLines[j].isEmpty() ? QString() : QStringLiteral("    ") + noteLines[j]);
        }
        m_notes.clear();
    }

    void picture(const std::optional<QString>& id)
    {
        if (m_inDeleted || !id || !m_relationships.contains(*id))
            return;
        std::optional<QString> source = m_relationships.value(*id);
        if (m_pictureLink && !source->isEmpty())
            source = m_pictureLink(*source);
        const QString description = lineFree(std::exchange(m_pictureDescription, QString()));
        if (!source || source->isEmpty())
            return;
        target() += QStringLiteral("![") + DocxMarkdown::escapeText(description) + QStringLiteral("](")
            + HTMLToMarkdown::linkDestination(*source) + u')';
    }

    // The lines of consecutive code paragraphs, written as one fenced block when something else follows.
    void flushCodeBlock()
    {
        while (!m_codeLines.isEmpty() && unicode::trimWhitespaceAndNewlines(m_codeLines.last()).isEmpty())
            m_codeLines.removeLast();
        if (m_codeLines.isEmpty())
            return;
        qsizetype longest = 0;
        for (const QString& line : std::as_const(m_codeLines)) {
            qsizetype run = 0;
            for (const QChar c : line) {
                run = c == u'`' ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        const QString fence(std::max<qsizetype>(3, longest + 1), u'`');
        if (lastLineHasText())
            m_lines.append(QString());
        m_lines.append(fence);
        m_lines.append(m_codeLines);
        m_lines.append(fence);
        m_lines.append(QString());
        m_codeLines.clear();
    }

    // The list marker of the current paragraph and the column it stands at: nested under the item one
    // level up, numbered from the numbering definitions when they say so.
    QString listMarker()
    {
        const int level = std::min(m_listLevel.value_or(m_indent), docxMaxListLevel);
        const QString numId = m_numId.value_or(QString());
        const DocxNumbering::Level definition = m_numbering.level(numId, m_listLevel.value_or(0));
        // A new item at a level restarts the numbering of the levels below it.
        for (auto it = m_counters.begin(); it != m_counters.end();) {
            if (it.key().second > level)
                it = m_counters.erase(it);
            else
                ++it;
        }
        QString marker = QStringLiteral("- ");
        if (!definition.bullet) {
            const auto key = std::make_pair(numId, level);
            const int number = m_counters.contains(key) ? m_counters.value(key) + 1 : definition.start;
            m_counters.insert(key, number);
            marker = QString::number(number) + QStringLiteral(". ");
        }
        qsizetype column = 0;
        if (level > 0 && !m_listColumns.empty())
            column = m_listColumns[std::min<size_t>(size_t(level), m_listColumns.size()) - 1];
        m_listColumns.resize(size_t(level) + 1, column);
        m_listColumns[size_t(level)] = column + marker.size();
        return QString(column, u' ') + marker;
    }

    void flushParagraph()
    {
        if (isCodeParagraph()) {
            // Each line of a code paragraph is a line of the block; an empty paragraph an empty line.
            const QStringList codeLines = m_paragraph.split(u'\n');
            if (!m_codeLines.isEmpty() || !unicode::trimWhitespaceAndNewlines(m_paragraph).isEmpty())
                m_codeLines.append(codeLines);
            m_paragraph.clear();
            m_lastWasList = false;
            m_lastWasQuote = false;
            m_listColumns.clear();
            m_style.reset();
            m_isListItem = false;
            m_indent = 0;
            return;
        }
        // Each line the paragraph's breaks begin is escaped where it would begin a block, and every line
        // but the last ends in a hard break.
        const QStringList lines = DocxMarkdown::paragraphLines(m_paragraph);
        // A heading is one line: its breaks are spaces.
        const QString heading = unicode::trimmedWhitespaceAndNewlines(QString(m_paragraph).replace(u'\n', u' '));
        m_paragraph.clear();
        if (lines.isEmpty()) {
            if (lastLineHasText())
                m_lines.append(QString());
            return;
        }
        flushCodeBlock();
        const std::optional<int> level = m_style ? docxHeadingLevel(*m_style) : std::nullopt;
        const bool isList = m_isListItem && m_numId.value_or(QString()) != u"0";
        const bool isQuote = !level && !isList && paragraphKind() == DocxStyleKind::quote;
        // A heading ends the list before it: what follows stays outside its items.
        if (level)
            m_listPause.reset();
        if (isQuote) {
            // Consecutive quoted paragraphs are one quote, a ">" line between them.
            if (m_lastWasQuote) {
                while (!m_lines.isEmpty() && m_lines.last().isEmpty())
                    m_lines.removeLast();
                m_lines.append(QStringLiteral(">"));
            } else if (lastLineHasText()) {
                m_lines.append(QString());
            }
            for (const QString& line : lines)
                m_lines.append(line.isEmpty() ? QStringLiteral(">") : QStringLiteral("> ") + line);
            m_lines.append(QString());
        } else if (level) {
            if (lastLineHasText())
                m_lines.append(QString());
            m_lines.append(DocxMarkdown::headingLine(*level, heading));
            m_lines.append(QString());
        } else if (isList) {
            const QString numId = m_numId.value_or(QString());
            // Word numbers a list on across the blocks between its items: a paragraph, table, code or quote
            // written since the list's last item is that item's content, at its text's column, so the
            // Markdown list goes on past it.
            if (m_listPause && m_listPause->numId == numId) {
                indentBlocksIntoItem();
                m_listColumns = m_listPause->columns;
            }
            if (!m_lastWasList && lastLineHasText())
                m_lines.append(QString());
            // The item's later lines stand at its text's column, so that the item holds them.
            const QString marker = listMarker();
            m_lines.append(marker + lines.front());
            for (qsizetype i = 1; i < lines.size(); ++i)
                m_lines.append(lines[i].isEmpty() ? QString(marker.size(), u' ') : QString(marker.size(), u' ') + lines[i]);
            m_lastWasList = true;
            m_listPause = ListPause{numId, marker.size(), m_lines.size(), m_listColumns};
        } else {
            if (m_lastWasList && lastLineHasText())
                m_lines.append(QString());
            m_lines.append(lines);
            m_lines.append(QString());
            // A List Paragraph after an item is more of the item's text, whatever follows it.
            if (m_listPause && paragraphKind() == DocxStyleKind::listParagraph)
                indentBlocksIntoItem();
        }
        if (!m_isListItem) {
            m_lastWasList = false;
            m_listColumns.clear();
        }
        m_lastWasQuote = isQuote;
        m_style.reset();
        m_isListItem = false;
        m_indent = 0;
    }

    // The lines written since the list's last item moved to that item's text column. Empty lines stay
    // empty: they part the item's blocks without ending it.
    void indentBlocksIntoItem()
    {
        const QString indent(m_listPause->column, u' ');
        for (qsizetype i = m_listPause->firstLine; i < m_lines.size(); ++i) {
            if (!m_lines[i].isEmpty())
                m_lines[i].prepend(indent);
        }
        m_listPause->firstLine = m_lines.size();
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

    struct DocxField {
        QString instruction;
        bool separated = false;
        std::optional<qsizetype> linkStart;
        QString href;
        quint64 paragraph = 0;
        bool inCell = false;
    };
    struct OpenCode {
        QString* target = nullptr;
        QString text;
    };
    struct OpenStyled {
        QString* target = nullptr;
        std::vector<DocxMarkdown::StyledText> pieces; // adjacent pieces differ in format
    };
    struct WrittenLink {
        quint64 paragraph = 0;
        bool inCell = false;
        qsizetype start = -1;
    };

    const QHash<QString, QString>& m_relationships;
    const DocxNumbering& m_numbering;
    const DocxStyles& m_styles;
    DocxPictureLink m_pictureLink;
    QHash<QString, QString> m_footnotes;
    QHash<QString, QString> m_endnotes;
    QStringList m_notes; // the referenced notes' Markdown, in reference order
    std::optional<QString> m_numId;
    std::optional<int> m_listLevel;
    QHash<std::pair<QString, int>, int> m_counters; // the last number given per list and level
    std::vector<qsizetype> m_listColumns;           // per level, the column where an item's text begins
    // The list of the last item written, while the blocks after it may yet turn out to be its content.
    struct ListPause {
        QString numId;
        qsizetype column = 0;                // where the item's text begins
        qsizetype firstLine = 0;             // the first line written after the item (or its taken blocks)
        std::vector<qsizetype> columns;      // the list's item columns per level at the item
    };
    std::optional<ListPause> m_listPause;
    std::vector<DocxField> m_fields;
    WrittenLink m_lastLink; // the last link written, where it begins
    quint64 m_paragraphSerial = 0;
    int m_inInstruction = 0;
    // Per open markup-compatibility choice, innermost last: whether one of its branches has been read.
    std::vector<bool> m_branchTaken;
    // While above 0, the elements open inside a branch that is not read (counting the branch itself).
    int m_skipDepth = 0;
    int m_inTabStops = 0;
    int m_inRunProperties = 0;
    bool m_codeRun = false;
    std::optional<OpenCode> m_openCode;
    std::optional<OpenStyled> m_openStyled;
    QStringList m_codeLines;
    bool m_lastWasQuote = false;
    QString m_pictureDescription;
    QStringList m_lines;
    QString m_paragraph;
    std::optional<QString> m_style;
    bool m_isListItem = false;
    int m_indent = 0;
    bool m_bold = false;
    bool m_italic = false;
    bool m_strike = false;
    DocxScript m_script = DocxScript::none;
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

namespace {

struct DocxRelationship {
    QString id;
    QString type;
    QString target;
    bool external = false;
};

// The relationships of a relationships part, in their order; none when it is not well-formed.
std::vector<DocxRelationship> docxRelationships(const QByteArray& xml)
{
    std::vector<DocxRelationship> relationships;
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (!reader.qualifiedName().endsWith(u"Relationship"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (attributes.hasAttribute(QStringLiteral("Id")) && attributes.hasAttribute(QStringLiteral("Target")))
            relationships.push_back(DocxRelationship{attributes.value(QStringLiteral("Id")).toString(),
                                                     attributes.value(QStringLiteral("Type")).toString(),
                                                     attributes.value(QStringLiteral("Target")).toString(),
                                                     attributes.value(QStringLiteral("TargetMode")) == u"External"});
    }
    if (reader.hasError())
        relationships.clear();
    return relationships;
}

// The package path of an internal relationship's target, which is relative to the folder of the part
// that holds the relationship ("" for the package's own), or absolute from the package's root when it
// begins with "/"; absent for a target that leads out of the package.
std::optional<QString> docxPackagePath(const QString& partFolder, const QString& target)
{
    QString path = QUrl::fromPercentEncoding(target.toUtf8());
    path = path.startsWith(u'/') ? path.mid(1) : (partFolder.isEmpty() ? path : partFolder + u'/' + path);
    path = QDir::cleanPath(path);
    if (path.isEmpty() || path == u"." || path == u".." || path.startsWith(QStringLiteral("../")) || path.startsWith(u'/'))
        return std::nullopt;
    return path;
}

// Whether a target is an address of its own ("https:", "file:"), rather than a path in the package.
bool docxHasScheme(const QString& target)
{
    const qsizetype colon = target.indexOf(u':');
    if (colon < 2) // a drive letter ("C:") is no scheme
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = target[i];
        const bool ascii = c.unicode() < 0x80;
        if (!ascii || !(c.isLetter() || (i > 0 && (c.isDigit() || c == u'+' || c == u'-' || c == u'.'))))
            return false;
    }
    return true;
}

} // namespace

QHash<QString, QString> relationshipsOfXML(const QByteArray& xml)
{
    QHash<QString, QString> map;
    for (const DocxRelationship& relationship : docxRelationships(xml))
        map.insert(relationship.id, relationship.target);
    return map;
}

namespace {

// Feeds one parser event to a reader.
void docxFeed(DocxDocumentReader& document, const QXmlStreamReader& reader, QXmlStreamReader::TokenType token)
{
    switch (token) {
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

// The footnotes or endnotes of a package, each made into Markdown by a reader of its own.
QHash<QString, QString> docxNotes(const QByteArray& xml, const QHash<QString, QString>& relationships,
                                  const DocxNumbering& numbering, const DocxStyles& styles)
{
    QHash<QString, QString> notes;
    if (xml.isEmpty())
        return notes;
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    std::optional<DocxDocumentReader> note;
    QString id;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (note) {
            if (token == QXmlStreamReader::StartElement)
                ++depth;
            if (token == QXmlStreamReader::EndElement && --depth == 0) {
                notes.insert(id, note->finish());
                note.reset();
                continue;
            }
            docxFeed(*note, reader, token);
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = docxLocalName(reader.qualifiedName());
        if (name != u"footnote" && name != u"endnote")
            continue;
        // Separators and continuation notices are Word's own, not the author's notes.
        const QString type = docxFirstPresent(reader.attributes(), {"w:type", "type"}).value_or(QStringLiteral("normal"));
        if (type != u"normal")
            continue;
        id = docxFirstPresent(reader.attributes(), {"w:id", "id"}).value_or(QString());
        note.emplace(relationships, numbering, styles);
        depth = 1;
    }
    return reader.hasError() ? QHash<QString, QString>() : notes;
}

} // namespace

std::optional<QString> markdownOfDocumentXML(const QByteArray& xml, const QHash<QString, QString>& relationships)
{
    Parts parts;
    parts.relationships = relationships;
    return markdownOfDocumentXML(xml, parts);
}

namespace {

std::optional<QString> docxMarkdown(const QByteArray& xml, const Parts& parts, const DocxPictureLink& pictureLink)
{
    const DocxNumbering numbering(parts.numbering);
    const DocxStyles styles(parts.styles);
    DocxDocumentReader document(parts.relationships, numbering, styles);
    document.setPictureLink(pictureLink);
    // Notes link nowhere: their own relationships part is not read.
    const QHash<QString, QString> noRelationships;
    document.setNotes(docxNotes(parts.footnotes, noRelationships, numbering, styles), docxNotes(parts.endnotes, noRelationships, numbering, styles));
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        docxFeed(document, reader, reader.readNext());
    if (reader.hasError())
        return std::nullopt;
    return document.finish();
}

// A part of the unpacked package, or absent when it is missing or no file.
std::optional<QByteArray> docxReadPart(const QString& unpackFolder, const QString& packagePath)
{
    try {
        return FileSystem::readAll(unpackFolder + u'/' + packagePath);
    } catch (const FileSystemError&) {
        return std::nullopt;
    }
}

// The package path of the main document part: where the package's own relationships say it is, else
// "word/document.xml", the name every writer the reader has met uses.
QString docxMainPartPath(const QString& unpackFolder)
{
    static const QString usual = QStringLiteral("word/document.xml");
    const std::optional<QByteArray> packageRelationships = docxReadPart(unpackFolder, QStringLiteral("_rels/.rels"));
    if (!packageRelationships)
        return usual;
    for (const DocxRelationship& relationship : docxRelationships(*packageRelationships)) {
        if (relationship.external || !relationship.type.endsWith(QStringLiteral("/officeDocument")))
            continue;
        if (const std::optional<QString> path = docxPackagePath(QString(), relationship.target))
            return *path;
    }
    return usual;
}

Result convertUnpacked(const QString& docxPath, const QString& unpackFolder, const PictureLink& pictureLink)
{
    QString partPath = docxMainPartPath(unpackFolder);
    std::optional<QByteArray> documentXML = docxReadPart(unpackFolder, partPath);
    if (!documentXML && partPath != u"word/document.xml") {
        partPath = QStringLiteral("word/document.xml");
        documentXML = docxReadPart(unpackFolder, partPath);
    }
    if (!documentXML) {
        throw ImportError::unreadableSource(docxQuotedName(docxPath)
                                            + QStringLiteral(" isn't a Word document Vesk can read. Re-export it from "
                                                             "OneNote as Word Document (.docx)."));
    }
    // The document's own parts lie beside it: its relationships in "_rels/<name>.rels", the parts they
    // name relative to its folder.
    const qsizetype slash = partPath.lastIndexOf(u'/');
    const QString partFolder = slash < 0 ? QString() : partPath.left(slash);
    const QString prefix = partFolder.isEmpty() ? QString() : partFolder + u'/';
    const std::vector<DocxRelationship> relationships =
        docxRelationships(docxReadPart(unpackFolder, prefix + QStringLiteral("_rels/") + partPath.mid(slash + 1) + QStringLiteral(".rels"))
                              .value_or(QByteArray()));
    Parts parts;
    for (const DocxRelationship& relationship : relationships)
        parts.relationships.insert(relationship.id, relationship.target);
    // The other parts are optional: a missing one leaves lists bulleted, styles unknown, no notes. Each is
    // found through the relationship of its type, else by its usual name.
    const auto optionalPart = [&](const QString& kind) {
        QString path = prefix + kind + QStringLiteral(".xml");
        for (const DocxRelationship& relationship : relationships) {
            if (!relationship.external && relationship.type.endsWith(u'/' + kind)) {
                path = docxPackagePath(partFolder, relationship.target).value_or(path);
                break;
            }
        }
        return docxReadPart(unpackFolder, path).value_or(QByteArray());
    };
    parts.numbering = optionalPart(QStringLiteral("numbering"));
    parts.styles = optionalPart(QStringLiteral("styles"));
    parts.footnotes = optionalPart(QStringLiteral("footnotes"));
    parts.endnotes = optionalPart(QStringLiteral("endnotes"));

    Result result;
    const QString mediaFolder = unpackFolder + u'/' + prefix + QStringLiteral("media");
    std::vector<QString> media;
    for (const QString& name : QDir(mediaFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted))
        media.push_back(name);
    FinderOrder::sort(media, [](const QString& name) -> const QString& { return name; });
    QHash<QString, qsizetype> mediaIndex;
    for (const QString& name : media) {
        mediaIndex.insert(unicode::lowercased(mediaFolder + u'/' + name), result.media.size());
        result.media.append(mediaFolder + u'/' + name);
    }

    // A picture whose file is in the package links to it through the caller's link, when there is one; a
    // file outside the media folder joins the media after them. A picture whose file is missing is left
    // out rather than written as a link that leads nowhere; one on the web keeps its address.
    const DocxPictureLink link = [&](const QString& target) -> std::optional<QString> {
        if (docxHasScheme(target))
            return target;
        const std::optional<QString> path = docxPackagePath(partFolder, target);
        if (!path)
            return std::nullopt;
        const QString file = unpackFolder + u'/' + *path;
        // Part names are compared without regard to letter case, as the package format has them.
        auto found = mediaIndex.constFind(unicode::lowercased(file));
        if (found == mediaIndex.constEnd()) {
            if (!QFileInfo(file).isFile())
                return std::nullopt;
            found = mediaIndex.insert(unicode::lowercased(file), result.media.size());
            result.media.append(file);
        }
        return pictureLink ? pictureLink(*found, result.media[*found]) : target;
    };
    const std::optional<QString> markdown = docxMarkdown(*documentXML, parts, link);
    if (!markdown)
        throw ImportError::unreadableSource(docxQuotedName(docxPath) + QStringLiteral(" is damaged and couldn't be read."));
    result.markdown = *markdown;
    return result;
}

} // namespace

std::optional<QString> markdownOfDocumentXML(const QByteArray& xml, const Parts& parts)
{
    return docxMarkdown(xml, parts, {});
}

Result convert(const QString& docxPath, const QString& scratchFolder)
{
    Unarchive::Budget budget;
    return convert(docxPath, scratchFolder, budget, {});
}

Result convert(const QString& docxPath, const QString& scratchFolder, Unarchive::Budget& budget)
{
    return convert(docxPath, scratchFolder, budget, {});
}

Result convert(const QString& docxPath, const QString& scratchFolder, Unarchive::Budget& budget, const PictureLink& pictureLink)
{
    const QString unpackFolder = scratchFolder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    Unarchive::extract(docxPath, unpackFolder, budget);
    try {
        return convertUnpacked(docxPath, unpackFolder, pictureLink);
    } catch (...) {
        // Nothing of a failed conversion is kept: its media would never be copied.
        Unarchive::removeScratch(unpackFolder);
        throw;
    }
}

} // namespace vesk::DocxReader
