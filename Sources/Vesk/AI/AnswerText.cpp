/*
 * Turns parsed inline Markdown, which is plain text plus spans of a kind, a start and a length,
 * into formats on a QTextDocument or into a small HTML string. The document functions put the text
 * in first and merge formats over it by position, while the HTML function parses its own input and
 * walks text and spans together. Fonts and colours are read when a call runs, so text already
 * formatted keeps the palette of that moment.
 */
#include "AI/AnswerText.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <vector>

namespace vesk {

namespace {

// Sets only the properties its kind needs, because the callers merge formats: strong text inside
// emphasis ends up both bold and italic.
QTextCharFormat spanFormat(const InlineMarkdown::Span& span)
{
    QTextCharFormat format;
    switch (span.kind) {
    case InlineMarkdown::Kind::Emphasis:
        format.setFontItalic(true);
        break;
    case InlineMarkdown::Kind::Strong:
        format.setFontWeight(QFont::Bold);
        break;
    case InlineMarkdown::Kind::Code:
    case InlineMarkdown::Kind::CodeBlock:
        format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
        break;
    case InlineMarkdown::Kind::Strikethrough:
        format.setFontStrikeOut(true);
        break;
    case InlineMarkdown::Kind::Link:
        format.setAnchor(true);
        format.setAnchorHref(span.url);
        format.setFontUnderline(true);
        format.setForeground(QGuiApplication::palette().link());
        break;
    }
    return format;
}

} // namespace

void setAnswerText(QTextDocument& document, const InlineMarkdown::Rendered& rendered)
{
    // Replaces the old content, so the text starts at position 0 and span offsets serve directly
    // as cursor positions.
    document.setPlainText(rendered.text);
    QTextCursor cursor(&document);
    for (const InlineMarkdown::Span& span : rendered.spans) {
        if (span.kind == InlineMarkdown::Kind::CodeBlock) {
            // A fenced block: fixed-pitch lines on a shaded band, as a code block reads in the editor.
            QTextBlockFormat band;
            QColor shade = QGuiApplication::palette().text().color();
            // An alpha of 22 out of 255 is about 9% of the text colour, so the band follows light
            // and dark palettes.
            shade.setAlpha(22);
            band.setBackground(shade);
            band.setLeftMargin(6);
            band.setRightMargin(6);
            cursor.setPosition(int(span.start));
            cursor.setPosition(int(span.start + span.length), QTextCursor::KeepAnchor);
            cursor.mergeBlockFormat(band);
        }
        cursor.setPosition(int(span.start));
        cursor.setPosition(int(span.start + span.length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(spanFormat(span));
    }
}

void appendAnswerText(QTextDocument& document, const InlineMarkdown::Rendered& rendered)
{
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    // Taken before the insertion, since span offsets count from the start of the new text: with
    // base 6, a span at 2 of length 4 covers 8 to 12.
    const int base = cursor.position();
    // The empty format stops the new text from inheriting the style of the character before it,
    // such as bold at the end of the previous line.
    cursor.insertText(rendered.text, QTextCharFormat());
    for (const InlineMarkdown::Span& span : rendered.spans) {
        cursor.setPosition(base + int(span.start));
        cursor.setPosition(base + int(span.start + span.length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(spanFormat(span));
    }
}

namespace {

QString openingTag(const InlineMarkdown::Span& span)
{
    switch (span.kind) {
    case InlineMarkdown::Kind::Emphasis: return QStringLiteral("<i>");
    case InlineMarkdown::Kind::Strong: return QStringLiteral("<b>");
    case InlineMarkdown::Kind::Code:
    case InlineMarkdown::Kind::CodeBlock: return QStringLiteral("<code>");
    case InlineMarkdown::Kind::Strikethrough: return QStringLiteral("<s>");
    case InlineMarkdown::Kind::Link: return QStringLiteral("<u>");
    }
    return {};
}

QString closingTag(const InlineMarkdown::Span& span)
{
    QString tag = openingTag(span);
    // Puts the slash right after the "<", so "<b>" gives "</b>"; this holds only while opening
    // tags carry no attributes.
    return tag.insert(1, u'/');
}

} // namespace

QString inlineMarkdownHtml(const QString& markdown)
{
    const InlineMarkdown::Rendered rendered = InlineMarkdown::parse(markdown);
    // Spans come ordered by start, an enclosing span before those it contains, so one stack of open spans
    // closes them in the right order.
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    std::vector<const InlineMarkdown::Span*> open;
    qsizetype at = 0;
    // Writes text up to `end`, pausing where the innermost open span ends. For "x bold y" with a
    // strong span at 2 of length 4, the last call stops at 6, writes "</b>", then goes on with "
    // y". Pieces are escaped one by one because offsets count unescaped characters.
    const auto emitUpTo = [&](qsizetype end) {
        while (at < end) {
            qsizetype next = end;
            if (!open.empty())
                next = std::min(next, open.back()->start + open.back()->length);
            html += rendered.text.mid(at, next - at).toHtmlEscaped();
            at = next;
            while (!open.empty() && open.back()->start + open.back()->length <= at) {
                html += closingTag(*open.back());
                open.pop_back();
            }
        }
    };
    for (const InlineMarkdown::Span& span : rendered.spans) {
        emitUpTo(span.start);
        // When two spans share a start, the second emitUpTo has nothing to write and closes
        // nothing, so a zero-length span is closed here before it can wrap the next one.
        while (!open.empty() && open.back()->start + open.back()->length <= span.start) {
            html += closingTag(*open.back());
            open.pop_back();
        }
        html += openingTag(span);
        open.push_back(&span);
    }
    emitUpTo(rendered.text.size());
    // Closes what the text's end left open, such as a zero-length span there, to keep the tags
    // balanced.
    while (!open.empty()) {
        html += closingTag(*open.back());
        open.pop_back();
    }
    return html + QStringLiteral("</span>");
}

QString inlineMarkdownPlain(const QString& markdown) { return InlineMarkdown::parse(markdown).text; }

QString plainToolTip(const QString& text)
{
    // The leading tag makes Qt read the tooltip as rich text, which turns the escapes back into
    // the original characters.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped()
        + QStringLiteral("</p>");
}

QString plainMenuText(QString text)
{
    // "R&D" becomes "R&&D", which a menu draws as "R&D".
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace vesk
