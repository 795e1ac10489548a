// How the sidebar's note and document rows are drawn: the item background the style draws for a plain item
// (selection, hover, the palette's colours) with the row's own text over it in the palette's colours.

#include "Views/Documents/DocumentRow.h"
#include "Views/RowPassage.h"
#include "Views/Sidebar/NoteRow.h"

#include <QTreeView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

using namespace vesk;

namespace {

// Wide enough to leave an empty stretch right of the texts, where only the item background may
// show.
constexpr int rowWidth = 360;
constexpr int textEnd = 220; // the rows' texts are short: nothing of theirs is drawn right of this

// The text, placeholder and highlighted text colours are all opaque and differ from each other, so
// the ink check can tell which one a row used. The closest pair, 0xEE and 0xFF greys, is 17 apart.
QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x26, 0x26, 0x26));
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::AlternateBase, QColor(0x2A, 0x2A, 0x2A));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::PlaceholderText, QColor(0x8C, 0x8C, 0x8C));
    dark.setColor(QPalette::Highlight, QColor(0x2F, 0x65, 0xCA));
    dark.setColor(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
    return dark;
}

// The largest difference in any one channel, with alpha ignored. Between the dark palette's base
// (1E, 1E, 1E) and highlight (2F, 65, CA) the channels differ by 17, 71 and 172, so the distance
// is 172.
int colourDistance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// `colour` as it shows over `under` (the palette's placeholder colour is often the text colour half transparent).
QColor over(const QColor& colour, const QColor& under)
{
    // Plain alpha blending per channel: black at half alpha over white gives 0.5 in each. An
    // opaque colour comes back as itself, up to rounding. The result is opaque, so it can be
    // compared with a drawn pixel.
    const qreal a = colour.alphaF();
    return QColor::fromRgbF(float(colour.redF() * a + under.redF() * (1 - a)), float(colour.greenF() * a + under.greenF() * (1 - a)),
                            float(colour.blueF() * a + under.blueF() * (1 - a)));
}

// The strongest ink of the text in `band`: the pixel that differs most from the same pixel of `background`,
// with that background pixel.
std::pair<QColor, QColor> strongestInk(const QImage& row, const QImage& background, const QRect& band)
{
    std::pair<QColor, QColor> ink;
    // Below any real distance, so the first pixel is taken even when nothing was drawn in the
    // band. Later pixels must differ by more, so a tie keeps the earlier one. An empty band would
    // return two invalid colours.
    int most = -1;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) {
            const int d = colourDistance(row.pixelColor(x, y), background.pixelColor(x, y));
            if (d > most) {
                most = d;
                ink = {row.pixelColor(x, y), background.pixelColor(x, y)};
            }
        }
    // The background pixel goes along with the ink because a style may shade the hover or
    // selection unevenly, and a half transparent text colour has to be blended over exactly what
    // lay under it.
    return ink;
}

} // namespace

TEST(ListRowPaint, RowsDrawTheItemBackgroundAndTextInThePalettesColours)
{
    // Both delegates get this fixed time, so their captions, and with them the width of the drawn
    // text, stay the same between runs.
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    NoteRowReminders reminders;
    NoteRowDelegate notes(reminders, {});
    notes.setEnvironment({[now] { return now; }, [] { return ReminderCalendar::current(); }, QLocale(QLocale::English)});
    DocumentRowDelegate documents;
    documents.setEnvironment({[now] { return now; }, QLocale(QLocale::English)});

    NoteRowData note;
    note.note.relativePath = QStringLiteral("Harbour.md");
    note.note.title = QStringLiteral("Wellington Harbour");
    note.note.modified = now.addSecs(-3 * 3600);
    DocumentRowData document;
    document.document.relativePath = QStringLiteral("Wellington Harbour.html");
    document.document.kind = VaultIndexedKind::page;
    document.document.modified = now.addSecs(-300);

    // Each row's data under its delegate's role only: a plain item delegate draws the bare item background.
    QStandardItemModel model;
    // The model takes ownership of the items in appendRow and deletes them when it goes out of
    // scope.
    auto* noteItem = new QStandardItem;
    noteItem->setData(QVariant::fromValue(note), NoteRowDelegate::noteRole);
    auto* documentItem = new QStandardItem;
    documentItem->setData(QVariant::fromValue(document), DocumentRowDelegate::documentRole);
    model.appendRow(noteItem);
    model.appendRow(documentItem);
    // The view is never shown. It supplies the style, font and palette that the options below are
    // filled from.
    QTreeView view; // as the sidebar's list
    view.setHeaderHidden(true);
    view.setModel(&model);
    view.resize(rowWidth, 200);
    // Draws the reference picture. The items have no display text or icon, so whatever it paints
    // is background.
    const QStyledItemDelegate bare;

    struct Row {
        const char* name;
        const QStyledItemDelegate* delegate;
        int index;
        int textLeft; // where only text is drawn (the document row has its icon left of this)
    };
    // The text bands start a little inside the place where the text begins, and for the document
    // row also clear of its icon, which would otherwise be taken for ink.
    const Row rows[] = {{"note", &notes, 0, 8}, {"document", &documents, 1, 30}};
    struct Look {
        const char* name;
        QPalette palette;
    };
    // The light palette comes from the view's own style, while the dark one is spelled out above,
    // so the dark case does not depend on the platform's theme.
    const Look looks[] = {{"light", view.style()->standardPalette()}, {"dark", darkPalette()}};
    struct State {
        const char* name;
        QStyle::State flags;
    };
    const State states[] = {{"plain", {}},
                            {"hovered", QStyle::State_MouseOver},
                            {"selected", QStyle::State_Selected},
                            {"selected and hovered", QStyle::State_Selected | QStyle::State_MouseOver}};

    // Two rows, two palettes and four states make sixteen pairs of pictures.
    for (const Row& row : rows)
        for (const Look& look : looks)
            for (const State& state : states) {
                SCOPED_TRACE(std::string(row.name) + ", " + look.name + ", " + state.name);
                // The palette has to be set before the option is filled, because initFrom copies
                // it from the widget.
                view.setPalette(look.palette);
                const QModelIndex index = model.index(row.index, 0);
                QStyleOptionViewItem option;
                option.initFrom(&view);
                option.widget = &view;
                option.font = view.font();
                // The view has no active window, so the option is marked enabled and active by
                // hand; otherwise the style could pick the colours of the inactive or disabled
                // group.
                option.state |= QStyle::State_Enabled | QStyle::State_Active | state.flags;
                // A focus frame is no part of what is compared, so the option never claims focus.
                option.state &= ~QStyle::State_HasFocus;
                option.showDecorationSelected = true; // a tree view that selects whole rows sets it
                // The height is the delegate's own, while the width is forced to the full row. The
                // bare delegate is then given the same rectangle, so the two pictures match in
                // size and can be compared pixel by pixel.
                const QSize size = row.delegate->sizeHint(option, index);
                option.rect = QRect(0, 0, rowWidth, size.height());

                // Both pictures start from the same fill and use the same option and index, so a
                // pixel that differs between them was drawn by the row's own delegate.
                auto render = [&](const QStyledItemDelegate& delegate) {
                    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
                    // The base colour stands in for the view's viewport, which shows through
                    // wherever the style paints no background of its own, as on a plain row.
                    image.fill(look.palette.color(QPalette::Base));
                    QPainter painter(&image);
                    delegate.paint(&painter, option, index);
                    return image;
                };
                const QImage drawn = render(*row.delegate);
                const QImage background = render(bare);

                // Around the text (the margins, and right of where the short texts end) only the background.
                int differing = 0;
                for (int y = 0; y < drawn.height(); ++y)
                    for (int x = 0; x < drawn.width(); ++x) {
                        // Six pixels at the sides, two at the top and bottom, and everything from
                        // textEnd rightwards. A difference here means that the row painted its own
                        // background or that text ran out of its area.
                        const bool margin = x < 6 || x >= rowWidth - 6 || y < 2 || y >= drawn.height() - 2 || x >= textEnd;
                        if (margin && drawn.pixel(x, y) != background.pixel(x, y))
                            ++differing;
                    }
                // Counted first and checked once, so a wrong background gives one failure with its
                // size and not one for every pixel.
                EXPECT_EQ(differing, 0);

                // The heading in the text colour (the selection's on a selected row), the caption fainter.
                const bool selected = state.flags & QStyle::State_Selected;
                const QPalette& palette = look.palette;
                // A selected row draws its caption in the same colour as its heading, because the
                // placeholder colour is chosen to be read on the base colour and not on the
                // highlight.
                const QColor primary = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
                const QColor secondary = selected ? primary : palette.color(QPalette::PlaceholderText);
                const int headingHeight = QFontMetrics(option.font).height();
                // The bands leave out the margins and a gap between the two lines. With a heading
                // 16 pixels high in a row of 36, the heading band covers y 2 to 15 and the caption
                // band y 20 to 33.
                const QRect heading(row.textLeft, 2, textEnd - row.textLeft, headingHeight - 2);
                const QRect caption(row.textLeft, 2 + headingHeight + 2, textEnd - row.textLeft,
                                    drawn.height() - headingHeight - 6);
                // The expected colour is always one of these three; the others are the ones a row
                // could mistakenly use.
                const QColor candidates[] = {palette.color(QPalette::Text), palette.color(QPalette::PlaceholderText),
                                             palette.color(QPalette::HighlightedText)};
                for (const auto& [band, expected] : {std::pair{heading, primary}, std::pair{caption, secondary}}) {
                    const auto [ink, under] = strongestInk(drawn, background, band);
                    // What the expected colour looks like once drawn: blended over the background
                    // found under the strongest pixel.
                    const QColor shown = over(expected, under);
                    for (const QColor& other : candidates) {
                        // A candidate that looks the same as the expected colour, as the expected
                        // one itself does, cannot be told apart and is skipped. The rest are
                        // compared by nearness and not for equality, since smoothed strokes may
                        // not reach the full colour. On a dark selected row a grey of F8 is 7 from
                        // FF and 10 from EE, so it passes as the highlighted text; F0 would fail.
                        if (over(other, under) != shown) {
                            EXPECT_LT(colourDistance(ink, shown), colourDistance(ink, over(other, under)))
                                << "ink " << qPrintable(ink.name()) << " expected " << qPrintable(shown.name());
                        }
                    }
                }
            }
}

TEST(ListRowPaint, ASearchRowsPassageShowsWhatTheSearchMatched)
{
    // A hit's snippet under a note row and under a document row: the matched phrase (a range of the
    // snippet, past a line break of the snippet) stands on the highlight's tint, in light and dark palettes,
    // selected or not; nothing else of the row is tinted.
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    NoteRowReminders reminders;
    NoteRowDelegate notes(reminders, {});
    notes.setEnvironment({[now] { return now; }, [] { return ReminderCalendar::current(); }, QLocale(QLocale::English)});
    DocumentRowDelegate documents;
    documents.setEnvironment({[now] { return now; }, QLocale(QLocale::English)});

    // Characters outside Latin, so the range also has to hold where the drawing may fall back to
    // another font.
    const QString phrase = QString::fromUtf8("支持大多数协议");
    const QString snippet = QStringLiteral("\u2026we\nsaid ") + phrase + QStringLiteral(" here\u2026");
    // Start and end are positions in the snippet, with the end excluded. Nine characters come
    // before the phrase, the ellipsis and line break among them, and the phrase has seven, so the
    // range is 9 to 16.
    const HighlightRange range{snippet.indexOf(phrase), snippet.indexOf(phrase) + phrase.size()};
    NoteRowData note;
    note.note.relativePath = QStringLiteral("Protocols.md");
    note.note.title = QStringLiteral("Protocols");
    note.note.modified = now.addSecs(-3 * 3600);
    // Both rows get the same passage and range, so one set of expectations serves the two
    // delegates.
    note.passage = snippet;
    note.highlights = {range};
    DocumentRowData document;
    document.document.relativePath = QStringLiteral("protocols.html");
    document.document.kind = VaultIndexedKind::page;
    document.document.modified = now.addSecs(-300);
    document.passage = snippet;
    document.highlights = {range};

    QStandardItemModel model;
    auto* noteItem = new QStandardItem;
    noteItem->setData(QVariant::fromValue(note), NoteRowDelegate::noteRole);
    auto* documentItem = new QStandardItem;
    documentItem->setData(QVariant::fromValue(document), DocumentRowDelegate::documentRole);
    model.appendRow(noteItem);
    model.appendRow(documentItem);
    QTreeView view;
    view.setHeaderHidden(true);
    view.setModel(&model);
    view.resize(rowWidth, 300);

    struct Row {
        const char* name;
        const QStyledItemDelegate* delegate;
        int index;
        int textLeft;
    };
    // The note's text starts after a margin of 6. The document's starts at 28: the margin, 16 for
    // the icon and a gap of 6.
    const Row rows[] = {{"note", &notes, 0, 6}, {"document", &documents, 1, 6 + 16 + 6}};
    const std::pair<const char*, QPalette> looks[] = {{"light", view.style()->standardPalette()}, {"dark", darkPalette()}};
    for (const Row& row : rows)
        for (const auto& [lookName, palette] : looks)
            for (const bool selected : {false, true}) {
                SCOPED_TRACE(std::string(row.name) + ", " + lookName + (selected ? ", selected" : ""));
                view.setPalette(palette);
                const QModelIndex index = model.index(row.index, 0);
                QStyleOptionViewItem option;
                option.initFrom(&view);
                option.widget = &view;
                option.font = view.font();
                // State and focus are set by hand because the view is never shown, and a focus
                // frame could add pixels of its own.
                option.state |= QStyle::State_Enabled | QStyle::State_Active;
                option.state &= ~QStyle::State_HasFocus;
                if (selected)
                    option.state |= QStyle::State_Selected;
                option.showDecorationSelected = true;
                // The size hint already has to include the passage line, since the picture is only
                // as high as the hint and anything below it would be lost.
                option.rect = QRect(0, 0, rowWidth, row.delegate->sizeHint(option, index).height());
                QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(palette.color(QPalette::Base));
                {
                    // The inner scope ends the painter before the image's pixels are read.
                    QPainter painter(&image);
                    row.delegate->paint(&painter, option, index);
                }
                // Where the phrase stands: the passage is one line at this width, its white space shown as spaces.
                const QFont small = [&] {
                    // This has to stay equal to the font the rows use for the passage, because the
                    // phrase's place is measured with it. pointSizeF() is -1 for a font set in
                    // pixels, so such a font is scaled by pixel size with a floor of 8: 13 pixels
                    // become 11, while 9 would become 7 and is raised to 8.
                    QFont font = option.font; // the caption font of the rows
                    if (font.pointSizeF() > 0)
                        font.setPointSizeF(font.pointSizeF() * 0.85);
                    else
                        font.setPixelSize(std::max(8, int(font.pixelSize() * 0.85)));
                    return font;
                }();
                // The same layout the rows are expected to use, at the width left for text: 348
                // pixels for the note, and 326 for the document after its icon column.
                const std::vector<RowPassage::Line> lines = RowPassage::lines(snippet, {range}, small, rowWidth - 12 - (row.textLeft - 6));
                // Stops here when the passage wraps, because everything below measures within a
                // single line.
                ASSERT_EQ(lines.size(), 1u);
                ASSERT_EQ(lines[0].highlights.size(), 1u);
                // Positions in the laid-out line, not in the snippet. The two can differ when
                // white space is rewritten, which is why the text at the range is checked before
                // it is measured.
                const HighlightRange shown = lines[0].highlights.front();
                EXPECT_EQ(lines[0].text.mid(shown.start, shown.end - shown.start), phrase);
                const QFontMetrics metrics(small);
                // The phrase begins where the text before it ends, so its left edge is the text
                // start plus the width of that text, and its right edge is found in the same way
                // with the phrase included.
                const int left = row.textLeft + metrics.horizontalAdvance(lines[0].text.left(shown.start));
                const int right = row.textLeft + metrics.horizontalAdvance(lines[0].text.left(shown.end));

                // The tint may be partly transparent, so it is blended over the row's background
                // before any pixel is compared with it.
                const QColor tint = RowPassage::highlightBackground(palette, selected);
                int inside = 0;
                int outside = 0;
                // The scan covers the full height from the text start to the right edge, so tint
                // on the heading or caption would be counted as well. The icon column is left out.
                for (int y = 0; y < image.height(); ++y)
                    for (int x = row.textLeft; x < image.width(); ++x) {
                        // A selected row is taken to have the palette's plain highlight colour as
                        // its background.
                        const QColor under = selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base);
                        // Up to 3 steps per channel are allowed for rounding in the blend. A match
                        // then counts as inside within two pixels of the phrase's measured edges,
                        // which allows for rounded widths.
                        if (colourDistance(image.pixelColor(x, y), over(tint, under)) > 3)
                            continue;
                        (x >= left - 2 && x <= right + 2 ? inside : outside)++;
                    }
                // Glyphs cover part of the tint, so not every pixel can match. More than two per
                // column on average is asked for: a phrase 80 pixels wide needs over 160.
                EXPECT_GT(inside, (right - left) * 2) << left << "-" << right; // the tint shows between the strokes
                EXPECT_EQ(outside, 0);
            }
}
