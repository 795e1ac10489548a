/*
 * Checks which link addresses an assistant's answer may open, and that parsed inline Markdown
 * turns into formatting while HTML-like text stays literal. The two tests share no state: one runs
 * a table of addresses through the link check, the other parses an answer, fills a QTextDocument
 * with it and reads back both the plain text and the character formats.
 */
#include "AI/AnswerText.h"
#include "Model/Assistant/AnswerLinks.h"
#include "Model/Assistant/InlineMarkdown.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace vesk;

TEST(AnswerLinks, OnlyWebAndMailOpen)
{
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com/x", true},
        {"HTTP://example.com", true},
        {"mailto:me@example.org", true},
        {"file:///etc/passwd", false},
        {"vesk-vault://open?path=x", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"../notes/a.md", false},
        {"https://", false},
        {"mailto:", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isOpenableAnswerLink(QUrl(QString::fromUtf8(c.url))), c.opens) << c.url;
}

TEST(AnswerText, MarkupInTheTextStaysText)
{
    QTextDocument doc;
    const QString answer
        = u"<b>bold?</b> <img src=\"file:///etc/x.png\"> **yes** [site](https://e.com)\n  next"_qs;
    setAnswerText(doc, InlineMarkdown::parse(answer));
    EXPECT_EQ(doc.toPlainText(), u"<b>bold?</b> <img src=\"file:///etc/x.png\"> yes site\n  next"_qs);
    // Nothing became an image or other object.
    EXPECT_EQ(doc.toPlainText().count(QChar::ObjectReplacementCharacter), 0);
    QTextCursor cursor(&doc);
    const qsizetype yes = doc.toPlainText().indexOf(u"yes"_qs);
    // charFormat() describes the character before the cursor, so index plus one reads the y of
    // "yes".
    cursor.setPosition(int(yes) + 1);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    const qsizetype site = doc.toPlainText().indexOf(u"site"_qs);
    cursor.setPosition(int(site) + 1);
    EXPECT_EQ(cursor.charFormat().anchorHref(), u"https://e.com"_qs);
    cursor.setPosition(1);
    EXPECT_FALSE(cursor.charFormat().isAnchor());
}
