#include "AI/AnswerText.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace vesk {

void setAnswerText(QTextDocument& document, const InlineMarkdown::Rendered& rendered)
{
    document.setPlainText(rendered.text);
    QTextCursor cursor(&document);
    for (const InlineMarkdown::Span& span : rendered.spans) {
        QTextCharFormat format;
        switch (span.kind) {
        case InlineMarkdown::Kind::Emphasis:
            format.setFontItalic(true);
            break;
        case InlineMarkdown::Kind::Strong:
            format.setFontWeight(QFont::Bold);
            break;
        case InlineMarkdown::Kind::Code:
            format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
            break;
        case InlineMarkdown::Kind::CodeBlock: {
            // A fenced block: fixed-pitch lines on a shaded band, as a code block reads in the editor.
            format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
            QTextBlockFormat band;
            QColor shade = QGuiApplication::palette().text().color();
            shade.setAlpha(22);
            band.setBackground(shade);
            band.setLeftMargin(6);
            band.setRightMargin(6);
            cursor.setPosition(int(span.start));
            cursor.setPosition(int(span.start + span.length), QTextCursor::KeepAnchor);
            cursor.mergeBlockFormat(band);
            break;
        }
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
        cursor.setPosition(int(span.start));
        cursor.setPosition(int(span.start + span.length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
}

QString plainToolTip(const QString& text)
{
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped()
        + QStringLiteral("</p>");
}

QString plainMenuText(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace vesk
