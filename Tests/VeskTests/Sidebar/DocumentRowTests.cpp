// The sidebar row of a saved page or stylesheet: its icon, heading, caption and passage for the folder tree and
// for search results, worked out without drawing.

#include "Views/Documents/DocumentRow.h"

#include <QFontMetrics>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Fills just the path, address, kind and date. The address is made up from the path, so these rows
// are worked out without a file behind them.
VaultDocument document(const QString& path, VaultIndexedKind kind, const QDateTime& modified)
{
    VaultDocument d;
    d.relativePath = path;
    d.url = QStringLiteral("/vault/") + path;
    d.kind = kind;
    d.modified = modified;
    return d;
}

} // namespace

TEST(DocumentRow, HeadingCaptionAndPassage)
{
    // The clock is fixed at noon and the file dated 300 seconds earlier, so the relative time
    // reads the same on every run. The locale is fixed below for the same reason.
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    const QDateTime fiveMinutesAgo = now.addSecs(-5 * 60);
    DocumentRowDelegate delegate;
    delegate.setEnvironment({[now] { return now; }, QLocale(QLocale::English, QLocale::UnitedStates)});
    // ICU's abbreviated relative wording.
    const QString ago = QStringLiteral("5 min. ago");

    const VaultDocument sheet = document(QStringLiteral("styles/site.css"), VaultIndexedKind::stylesheet, fiveMinutesAgo);
    const VaultDocument rootPage = document(QStringLiteral("index.html"), VaultIndexedKind::page, fiveMinutesAgo);
    const VaultDocument about = document(QStringLiteral("site/about.html"), VaultIndexedKind::page, fiveMinutesAgo);
    struct Case {
        const char* intent;
        DocumentRowData row;
        DocumentRowDelegate::Look look;
    };
    // A row gives its document, title, snippet, whether to name the folder, and highlights. The
    // caption joins up to three parts: the file name when the heading is a different title, the
    // folder when asked for and not the root, then the age. So "About us" for site/about.html
    // gives "about.html · site · " and the age, and with the flag off the folder drops out.
    const Case cases[] = {
        {"a stylesheet in the folder tree", {sheet, std::nullopt, std::nullopt, false, {}},
         {QStringLiteral("curlybraces"), QStringLiteral("site.css"), ago, QString(), QStringLiteral("styles/site.css")}},
        {"a hit at the root titled as its file", {rootPage, QStringLiteral("index.html"), QStringLiteral("words"), true, {}},
         {QStringLiteral("globe"), QStringLiteral("index.html"), ago, QStringLiteral("words"), QStringLiteral("index.html")}},
        {"an empty title is the file name, not repeated", {about, QString(), QStringLiteral("words"), true, {}},
         {QStringLiteral("globe"), QStringLiteral("about.html"), QStringLiteral("site \u00B7 ") + ago, QStringLiteral("words"),
          QStringLiteral("site/about.html")}},
        {"a titled hit in a folder", {about, QStringLiteral("About us"), QStringLiteral("the snippet"), true, {}},
         {QStringLiteral("globe"), QStringLiteral("About us"), QStringLiteral("about.html \u00B7 site \u00B7 ") + ago,
          QStringLiteral("the snippet"), QStringLiteral("site/about.html")}},
        {"an empty snippet adds no line", {about, QStringLiteral("About us"), QString(), false, {}},
         {QStringLiteral("globe"), QStringLiteral("About us"), QStringLiteral("about.html \u00B7 ") + ago, QString(),
          QStringLiteral("site/about.html")}},
    };
    for (const Case& c : cases) {
        // Fields are compared one by one, so a failure names the field as well as the case.
        const DocumentRowDelegate::Look look = delegate.look(c.row);
        EXPECT_EQ(look.symbol, c.look.symbol) << c.intent;
        EXPECT_EQ(look.heading, c.look.heading) << c.intent;
        EXPECT_EQ(look.caption, c.look.caption) << c.intent;
        EXPECT_EQ(look.passage, c.look.passage) << c.intent;
        EXPECT_EQ(look.help, c.look.help) << c.intent;
    }
}

TEST(DocumentRow, ThePassageTakesAtMostTwoLines)
{
    const QFont font = QGuiApplication::font();
    const QFontMetrics metrics(font);
    // The width is measured in the font in use, not given in pixels, so the text wraps in much the
    // same way whatever font the platform has.
    const int width = metrics.horizontalAdvance(QStringLiteral("a fairly short line of words"));
    EXPECT_TRUE(DocumentRowDelegate::passageLines(QString(), font, width).isEmpty());
    EXPECT_EQ(DocumentRowDelegate::passageLines(QStringLiteral("short"), font, width), QStringList{QStringLiteral("short")});

    // Eighteen characters twenty times over, 359 after trimming, against a width made for 28: far
    // more than two lines can hold.
    const QString long_ = QStringLiteral("words that run on ").repeated(20).trimmed();
    const QStringList lines = DocumentRowDelegate::passageLines(long_, font, width);
    // Stops the test here on any other count, because both lines are indexed next.
    ASSERT_EQ(lines.size(), 2);
    // The first line is the unaltered start of the text; only the second is cut, and its ellipsis
    // has to fit within the width too.
    EXPECT_TRUE(long_.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
}
