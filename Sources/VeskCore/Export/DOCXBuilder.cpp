/*
 * Turns a note's parsed blocks into WordprocessingML and packs it with the fixed parts of a .docx
 * package. append() walks the blocks and calls itself for list items and quotes, runs() does the
 * same for inlines, and their text is escaped in run(). Finished paragraphs and tables pass
 * through write(), into m_body or, between stream() and finishStream(), straight into the open ZIP
 * entry, so call order is document order. Two things outlast a call: the links gathered by
 * relationship(), which must be complete before documentRelationships() is read, and m_html, which
 * follows raw HTML across inlines.
 */
#include "Export/DOCXBuilder.h"

#include "Export/ExportText.h"
#include "Export/HTMLRenderer.h"
#include "Export/ZipArchive.h"
#include "Export/ZipFileWriter.h"
#include "Markdown/UnicodeText.h"

namespace vesk {

namespace {

// XML accepts a declaration only at the very start of a part, so this must come before anything
// else in each string built from it.
const QString xmlDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
const QString packageRelationshipsNS = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
// An empty paragraph whose bottom border draws the line under the properties.
const QString separatorParagraph = QStringLiteral(
    "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"BFBFBF\"/></w:pBdr>"
    "<w:spacing w:before=\"0\" w:after=\"200\"/></w:pPr></w:p>");

// Values are twentieths of a point: spacing(0, 200) leaves 10 points after the paragraph.
QString spacing(int before, int after)
{
    return QStringLiteral("<w:spacing w:before=\"%1\" w:after=\"%2\"/>").arg(before).arg(after);
}

// One level is 360 twentieths of a point, a quarter of an inch, so level 2 gives 720. Level 0 adds
// no element at all.
QString indentElement(int level)
{
    return level > 0 ? QStringLiteral("<w:ind w:left=\"%1\"/>").arg(level * 360) : QString();
}

// Both arguments are ready XML, so text must have been escaped before. The pieces are joined
// rather than filled in with arg(), so a "%1" in the note's text stays as it is. The schema fixes
// the order inside w:pPr: borders or shading, spacing, indent, then alignment.
QString paragraph(const QString& properties, const QString& content)
{
    return QStringLiteral("<w:p><w:pPr>") + properties + QStringLiteral("</w:pPr>") + content + QStringLiteral("</w:p>");
}

// Works on a copy, so nested inlines add up their flags while the caller's style stays unchanged
// for the siblings that follow.
DOCXBuilder::RunStyle with(DOCXBuilder::RunStyle style, bool DOCXBuilder::RunStyle::*flag)
{
    style.*flag = true;
    return style;
}

// Sizes are half-points: level 1 gives 40, which is 20 points. Levels outside 1 to 6 take the
// nearest end, so the index stays inside the array.
int headingSize(int level)
{
    static const int sizes[] = {40, 32, 28, 26, 24, 22};
    return sizes[std::clamp(level, 1, 6) - 1];
}

} // namespace

// Serves both element text and attribute values, which is why the double quote is replaced too.
// Line breaks and tabs become single spaces, so a caller that wants separate lines must split the
// text first, as append() does for code.
QString DOCXBuilder::escape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        // The loop steps by whole scalars: units is how many UTF-16 units this one takes, so a
        // surrogate pair is copied or dropped as one.
        const char32_t c = unicode::scalarAt(text, i, &units);
        switch (c) {
        case U'&': out += QStringLiteral("&amp;"); break;
        case U'<': out += QStringLiteral("&lt;"); break;
        case U'>': out += QStringLiteral("&gt;"); break;
        case U'"': out += QStringLiteral("&quot;"); break;
        case U'\r':
            out += u' ';
            // This steps over the CR and the common step below over the LF, so "a\r\nb" becomes "a
            // b" with one space.
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i; // a CR LF pair is one character
            break;
        case U'\n':
        case U'\t':
            out += u' ';
            break;
        default:
            // XML 1.0 allows no other control, no U+FFFE or U+FFFF and no lone surrogate.
            if (c >= 0x20 && c != 0xFFFE && c != 0xFFFF && !(c >= 0xD800 && c <= 0xDFFF))
                out.append(text.mid(i, units));
            break;
        }
        i += units;
    }
    return out;
}

// The order of these tests is the order the schema sets for the children of w:rPr. That is why
// link is tested twice: its colour belongs before the size, its underline after the highlight. A
// new property has to go in at its schema position.
QString DOCXBuilder::RunStyle::xml() const
{
    QString parts;
    if (code)
        parts += QStringLiteral("<w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\" w:cs=\"Menlo\"/>");
    if (bold)
        parts += QStringLiteral("<w:b/>");
    if (italic)
        parts += QStringLiteral("<w:i/>");
    if (strike)
        parts += QStringLiteral("<w:strike/>");
    if (link)
        parts += QStringLiteral("<w:color w:val=\"0563C1\"/>");
    if (size)
        parts += QStringLiteral("<w:sz w:val=\"%1\"/><w:szCs w:val=\"%1\"/>").arg(*size);
    if (highlight)
        parts += QStringLiteral("<w:highlight w:val=\"yellow\"/>");
    if (link)
        parts += QStringLiteral("<w:u w:val=\"single\"/>");
    return parts.isEmpty() ? QString() : QStringLiteral("<w:rPr>") + parts + QStringLiteral("</w:rPr>");
}

// Without xml:space="preserve" the spaces at the ends of a run could be lost, such as the one
// after a list marker or after "key: ". Empty text gives no run.
QString DOCXBuilder::run(const QString& text, const RunStyle& style)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<w:r>") + style.xml() + QStringLiteral("<w:t xml:space=\"preserve\">") + escape(text)
        + QStringLiteral("</w:t></w:r>");
}

// Containers recurse with one more flag set, so emphasis inside strong comes out as runs that are
// both bold and italic. Elements must be visited in document order, because each raw HTML tag can
// change what m_html shows of the text after it.
QString DOCXBuilder::runs(const MarkupInlines& inlines, const RunStyle& style)
{
    QString out;
    for (const MarkupInline& element : inlines) {
        using K = MarkupInline::Kind;
        // Inside raw HTML whose content is dropped (a script), nothing is written.
        if (!m_html.showsText() && element.kind != K::html && element.children.empty())
            continue;
        // While text is hidden, a container with children still gets here, since raw HTML among
        // its children has to be read by m_html as well.
        switch (element.kind) {
        case K::text: out += run(element.text, style); break;
        case K::html: {
            // Raw HTML is written as the text it shows.
            QString shown;
            m_html.appendPlainText(shown, element.text);
            out += run(shown, style);
            break;
        }
        case K::code: out += run(element.text, with(style, &RunStyle::code)); break;
        case K::strong: out += runs(element.children, with(style, &RunStyle::bold)); break;
        case K::emphasis: out += runs(element.children, with(style, &RunStyle::italic)); break;
        case K::strike: out += runs(element.children, with(style, &RunStyle::strike)); break;
        case K::highlight: out += runs(element.children, with(style, &RunStyle::highlight)); break;
        case K::link: {
            // A destination that relationship() refuses still shows its label, just without a
            // hyperlink element around it.
            const QString r = runs(element.children, with(style, &RunStyle::link));
            if (const auto id = relationship(element.text))
                out += QStringLiteral("<w:hyperlink r:id=\"") + *id + QStringLiteral("\">") + r + QStringLiteral("</w:hyperlink>");
            else
                out += r;
            break;
        }
        case K::image:
            out += run(QStringLiteral("[image: ") + (element.alt().isEmpty() ? element.text : element.alt()) + u']',
                       with(style, &RunStyle::italic));
            break;
        // A wikilink gets no relationship and keeps the style of the text around it.
        case K::wikilink: out += run(element.wikilink().displayText(), style); break;
        case K::softBreak: out += run(QStringLiteral(" "), style); break;
        case K::hardBreak: out += QStringLiteral("<w:r><w:br/></w:r>"); break;
        }
    }
    return out;
}

// Gives the id to use in r:id, or nothing for an empty, fragment or unsafe destination. A
// destination seen before returns its first id, so "é" typed as one character or as a letter with
// a combining accent shares one entry. The target stored is the first spelling met, trimmed but
// not composed.
std::optional<QString> DOCXBuilder::relationship(const QString& url)
{
    const QString trimmed = unicode::trimmedSpaces(url);
    if (trimmed.isEmpty() || trimmed.startsWith(u'#') || HTMLRenderer::isUnsafeDestination(trimmed))
        return std::nullopt;
    // One relationship per destination, compared composed; found by a table, so a note of many links stays
    // linear.
    const QString composed = trimmed.normalized(QString::NormalizationForm_C);
    if (const auto known = m_hyperlinkByTarget.constFind(composed); known != m_hyperlinkByTarget.constEnd())
        return m_hyperlinks[size_t(*known)].id;
    Hyperlink link{QStringLiteral("rId") + QString::number(m_hyperlinks.size() + 1), trimmed};
    // The size before push_back is the index the link is about to take, so this must come first.
    // The third distinct link has index 2 and id "rId3".
    m_hyperlinkByTarget.insert(composed, qsizetype(m_hyperlinks.size()));
    m_hyperlinks.push_back(link);
    return link.id;
}

// 44 half-points make the title 22 points, one step above a level 1 heading at 20.
void DOCXBuilder::title(const QString& text)
{
    RunStyle style;
    style.bold = true;
    style.size = 44;
    write(QStringLiteral("<w:p><w:pPr>") + spacing(0, 200) + QStringLiteral("</w:pPr>") + run(text, style)
        + QStringLiteral("</w:p>"));
}

// Writes one paragraph per property, the key in bold, and then the dividing line. Without rows
// neither appears.
void DOCXBuilder::properties(const FrontmatterDoc& doc)
{
    const auto entries = ExportText::propertyRows(doc);
    if (entries.empty())
        return;
    RunStyle keyStyle;
    keyStyle.bold = true;
    keyStyle.size = 18;
    RunStyle valueStyle;
    valueStyle.size = 18;
    for (const auto& [key, value] : entries) {
        QString text;
        if (value->kind() == YAMLValue::Kind::list) {
            QStringList items;
            // Items that have no text form are left out before joining, so they leave no empty
            // place between commas.
            for (const YAMLValue& item : value->items()) {
                if (const auto itemText = ExportText::listItemText(item))
                    items.append(*itemText);
            }
            text = items.join(QStringLiteral(", "));
        } else if (value->kind() == YAMLValue::Kind::number) {
            text = ExportText::numberText(value->doubleValue().value_or(0));
        } else {
            // A value with no string form leaves the key standing with nothing after it.
            text = value->stringValue().value_or(QString());
        }
        write(QStringLiteral("<w:p><w:pPr>") + spacing(0, 40) + QStringLiteral("</w:pPr>")
            + run(*key + QStringLiteral(": "), keyStyle) + run(text, valueStyle) + QStringLiteral("</w:p>"));
    }
    write(separatorParagraph);
}

// The indent is a nesting level, not a width. Each block is written as soon as it is built, and a
// nested call writes its blocks before the next sibling, which keeps them in reading order.
void DOCXBuilder::append(const std::vector<MarkupBlock>& blocks, int indent)
{
    for (const MarkupBlock& block : blocks) {
        using K = MarkupBlock::Kind;
        // Raw HTML whose content is dropped ends with its block.
        m_html.endBlock();
        switch (block.kind) {
        case K::heading: {
            RunStyle style;
            style.bold = true;
            style.size = headingSize(block.level);
            write(paragraph(spacing(280, 120) + indentElement(indent), runs(block.inlines, style)));
            break;
        }
        case K::paragraph:
            write(paragraph(spacing(0, 160) + indentElement(indent), runs(block.inlines, {})));
            m_html.endBlock();
            break;
        case K::html: {
            // A block of raw HTML is written as the text it shows, a paragraph for each of its lines.
            QString shown;
            m_html.appendPlainText(shown, block.text);
            m_html.endBlock();
            // Blank lines give no paragraph: "a\n\n  b" becomes two, "a" and "b".
            for (const QString& line : shown.split(u'\n', Qt::SkipEmptyParts)) {
                const QString trimmed = line.trimmed();
                if (!trimmed.isEmpty())
                    write(paragraph(spacing(0, 160) + indentElement(indent), run(trimmed, {})));
            }
            break;
        }
        case K::code: {
            RunStyle style;
            style.code = true;
            style.size = 18;
            QString out;
            // One closing newline is cut so that "a\nb\n" gives two paragraphs, not a third empty
            // one. A blank line inside the code becomes a space, because run() writes nothing for
            // empty text and the line would lose its code font and size. Zero spacing lets the
            // grey fills meet.
            for (const QString& line : QStringView(block.text).chopped(block.text.endsWith(u'\n') ? 1 : 0).toString().split(u'\n'))
                out += paragraph(QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F4F4F6\"/>") + spacing(0, 0)
                                     + indentElement(indent + 1),
                                 run(line.isEmpty() ? QStringLiteral(" ") : line, style));
            write(out);
            break;
        }
        case K::list:
            for (size_t k = 0; k < block.items.size(); ++k) {
                const MarkupListItem& item = block.items[k];
                MarkupInlines text;
                // A copy, because the first paragraph is taken out to share a line with the
                // marker. An item that opens with another kind of block gets a line with the
                // marker alone.
                std::vector<MarkupBlock> children = item.blocks;
                if (!children.empty() && children.front().kind == K::paragraph) {
                    text = children.front().inlines;
                    children.erase(children.begin());
                }
                // Markers are plain text counted here: a list starting at 3 labels its third item
                // "5. ".
                QString marker = block.ordered ? QString::number(block.start + qint64(k)) + QStringLiteral(". ")
                                               : QStringLiteral("\u2022 ");
                // An absent value means an ordinary item without a box; false means an open task.
                if (item.done)
                    marker += *item.done ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 ");
                RunStyle textStyle;
                textStyle.strike = item.done.value_or(false);
                write(paragraph(spacing(0, 60) + indentElement(indent + 1), run(marker, {}) + runs(text, textStyle)));
                // The item's own line also stands at indent + 1, so its later paragraphs line up
                // with it, while a nested list adds one more level: 360, then 720.
                append(children, indent + 1);
            }
            break;
        case K::quote:
            if (block.callout) {
                RunStyle bold;
                bold.bold = true;
                write(paragraph(spacing(160, 40) + indentElement(indent + 1), run(block.callout->title, bold)));
            }
            append(block.blocks, indent + 1);
            break;
        case K::table: {
            // The widest row sets the column count, so a row longer than the header loses no cells
            // and shorter ones are filled with empty cells.
            size_t columns = block.header.size();
            for (const auto& row : block.rows)
                columns = std::max(columns, row.size());
            // Also keeps the division below from dividing by zero.
            if (columns == 0)
                break;
            // The columns share 9000 twentieths of a point evenly, the remainder dropped: 4
            // columns get 2250 each, 7 get 1285.
            const qint64 width = 9000 / qint64(columns);
            QString out = QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>");
            for (const char* name : {"top", "left", "bottom", "right", "insideH", "insideV"})
                out += QStringLiteral("<w:%1 w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"BFBFBF\"/>").arg(QLatin1String(name));
            out += QStringLiteral("</w:tblBorders></w:tblPr><w:tblGrid>");
            for (size_t c = 0; c < columns; ++c)
                out += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(width);
            out += QStringLiteral("</w:tblGrid>");
            const auto row = [&](const std::vector<MarkupInlines>& cells, bool header) {
                RunStyle style;
                style.bold = header;
                QString r = QStringLiteral("<w:tr>");
                for (size_t c = 0; c < columns; ++c) {
                    QString alignment;
                    if (c < block.alignments.size() && block.alignments[c] == MarkupAlign::center)
                        alignment = QStringLiteral("<w:jc w:val=\"center\"/>");
                    else if (c < block.alignments.size() && block.alignments[c] == MarkupAlign::right)
                        alignment = QStringLiteral("<w:jc w:val=\"right\"/>");
                    // A table cell must hold at least one paragraph, so a missing cell still gets
                    // an empty one.
                    r += QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"%1\" w:type=\"dxa\"/></w:tcPr><w:p><w:pPr>").arg(width)
                        + spacing(40, 40) + alignment + QStringLiteral("</w:pPr>")
                        + (c < cells.size() ? runs(cells[c], style) : QString()) + QStringLiteral("</w:p></w:tc>");
                    // Ends hidden raw HTML with its cell, so that an unclosed script in one cell
                    // does not swallow the next.
                    m_html.endBlock();
                }
                return r + QStringLiteral("</w:tr>");
            };
            out += row(block.header, true);
            for (const auto& cells : block.rows)
                out += row(cells, false);
            // The empty paragraph keeps Word from joining this table to one that follows directly.
            out += QStringLiteral("</w:tbl><w:p/>");
            write(out);
            break;
        }
        case K::rule:
            write(QStringLiteral("<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"BFBFBF\"/></w:pBdr>")
                + spacing(160, 160) + QStringLiteral("</w:pPr></w:p>"));
            break;
        }
    }
}

// Read this after the last block has been appended, or ids already used in the body would have no
// entry. Targets are escaped because an "&" in a query string would break the attribute.
QString DOCXBuilder::documentRelationships() const
{
    QString out = xmlDeclaration + QStringLiteral("<Relationships xmlns=\"") + packageRelationshipsNS + QStringLiteral("\">");
    for (const Hyperlink& link : m_hyperlinks)
        out += QStringLiteral("<Relationship Id=\"") + link.id
            + QStringLiteral("\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" Target=\"")
            + escape(link.target) + QStringLiteral("\" TargetMode=\"External\"/>");
    return out + QStringLiteral("</Relationships>");
}

// m_zip alone decides where the XML goes; stream() sets it and finishStream() clears it.
void DOCXBuilder::write(const QString& xml)
{
    if (m_zip)
        m_zip->write(xml.toUtf8());
    else
        m_body.append(xml.toUtf8());
}

QString DOCXBuilder::documentXML() const
{
    return QString::fromUtf8(documentOpening() + m_body + documentClosing());
}

// Declares the w and r prefixes that the fragments above rely on, and leaves the body element open
// for documentClosing() to end.
QByteArray DOCXBuilder::documentOpening()
{
    return (xmlDeclaration
            + QStringLiteral("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>"))
        .toUtf8();
}

// The section properties must be the last child of the body. They set an A4 page with 2 cm
// margins, which leaves 9638 twentieths of a point for text, so the 9000 of a table fit.
QByteArray DOCXBuilder::documentClosing()
{
    return QByteArrayLiteral("<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" "
                             "w:bottom=\"1134\" w:left=\"1134\" w:header=\"709\" w:footer=\"709\" w:gutter=\"0\"/></w:sectPr>"
                             "</w:body></w:document>");
}

// The override is needed because the default for "xml" is too general to mark the main document
// part.
QByteArray DOCXBuilder::contentTypes()
{
    return (xmlDeclaration
            + QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                             "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                             "</Types>"))
        .toUtf8();
}

// Ids are scoped to their own relationships part, so this rId1 does not clash with the first
// hyperlink's.
QByteArray DOCXBuilder::packageRelationships()
{
    return (xmlDeclaration + QStringLiteral("<Relationships xmlns=\"") + packageRelationshipsNS
            + QStringLiteral("\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                             "Target=\"word/document.xml\"/></Relationships>"))
        .toUtf8();
}

QByteArray DOCXBuilder::archive(const QDateTime& moment) const
{
    ZipArchive zip(moment);
    zip.add(contentTypes(), QStringLiteral("[Content_Types].xml"));
    zip.add(packageRelationships(), QStringLiteral("_rels/.rels"));
    // The document part is written from its pieces and the archive handed over whole: a large note's XML
    // is held once by the builder and once in the archive, never copied again.
    const QByteArray relationships = documentRelationships().toUtf8();
    const QByteArray opening = documentOpening();
    const QByteArray closing = documentClosing();
    zip.reserve(opening.size() + m_body.size() + closing.size() + relationships.size() + 1024);
    zip.add({opening, m_body, closing}, QStringLiteral("word/document.xml"));
    zip.add(relationships, QStringLiteral("word/_rels/document.xml.rels"));
    return std::move(zip).finished();
}

// The document entry stays open on return, so nothing else may be added to the archive until
// finishStream() ends it. The body so far goes out first and m_zip is set last, so later blocks
// follow it.
void DOCXBuilder::stream(ZipFileWriter& zip)
{
    zip.add({contentTypes()}, QStringLiteral("[Content_Types].xml"));
    zip.add({packageRelationships()}, QStringLiteral("_rels/.rels"));
    zip.begin(QStringLiteral("word/document.xml"));
    zip.write(documentOpening());
    zip.write(m_body);
    m_body = QByteArray();
    m_zip = &zip;
}

// Needs an earlier stream(), since m_zip is dereferenced unchecked. The relationships come after
// the document because its links are known only once the last block is written.
void DOCXBuilder::finishStream()
{
    ZipFileWriter& zip = *m_zip;
    m_zip = nullptr;
    zip.write(documentClosing());
    zip.end();
    zip.add({documentRelationships().toUtf8()}, QStringLiteral("word/_rels/document.xml.rels"));
    zip.finish();
}

} // namespace vesk
