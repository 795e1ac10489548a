/*
 * Turns a row's data into the texts it shows and draws them. look() settles the icon name,
 * heading, caption and passage without a painter, and paint() draws its result for the row found
 * under documentRole. sizeHint() works out the height separately from the same fonts and spacings,
 * so a change to the insets, the icon width or the line spacing in paint() has to be matched
 * there.
 */
#include "Views/Documents/DocumentRow.h"

#include "Model/NotePane/NotePaneTexts.h"
#include "Views/RowPassage.h"
#include "Views/Sidebar/SidebarDelegate.h"

#include <QPainter>

namespace vesk {

namespace {

constexpr int iconWidth = 16;
constexpr int spacing = 6;
constexpr int lineSpacing = 1;

} // namespace

DocumentRowDelegate::DocumentRowDelegate(QObject* parent) : ListRowDelegate(parent) {}

DocumentRowDelegate::Look DocumentRowDelegate::look(const DocumentRowData& row) const
{
    const VaultDocument& document = row.document;
    const QString fileName = document.fileName();
    // An empty title counts as none. With the title "Home", the file home.html and the folder
    // Sites shown, the heading is "Home" and the caption has home.html, Sites and the relative
    // time; a title equal to the file name is not repeated in the caption.
    const bool titled = row.title && !row.title->isEmpty();
    Look look;
    look.symbol = document.kind == VaultIndexedKind::stylesheet ? QStringLiteral("curlybraces") : QStringLiteral("globe");
    look.heading = titled ? *row.title : fileName;
    QStringList parts;
    if (titled && *row.title != fileName)
        parts << fileName;
    if (row.showFolder && document.folder() != u"/")
        parts << document.folder();
    parts << NoteRowText::relative(document.modified, m_environment.now(), m_environment.locale);
    look.caption = parts.join(QStringLiteral(" \u00B7 "));
    look.passage = row.passage.value_or(QString());
    look.help = document.relativePath;
    return look;
}

QStringList DocumentRowDelegate::passageLines(const QString& passage, const QFont& font, int width)
{
    QStringList lines;
    for (const RowPassage::Line& line : RowPassage::lines(passage, {}, font, width))
        lines << line.text;
    return lines;
}

void DocumentRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const DocumentRowData row = index.data(documentRole).value<DocumentRowData>();
    const Look look = this->look(row);
    const auto [primary, secondary] = paintBackground(painter, option, index);

    painter->save();
    QRect area = option.rect.adjusted(6, 2, -6, -2);
    QColor tertiary = secondary;
    tertiary.setAlphaF(secondary.alphaF() * 0.7f);

    sidebarIcon(look.symbol).paint(painter, QRect(area.left(), area.center().y() - 8, iconWidth, 16));
    area.setLeft(area.left() + iconWidth + spacing);

    const QFont headingFont = option.font;
    const QFont small = captionFont(option.font);
    const QFontMetrics headingMetrics(headingFont);
    const QFontMetrics smallMetrics(small);
    const std::vector<RowPassage::Line> passage = RowPassage::lines(look.passage, row.highlights, small, area.width());
    const int height = headingMetrics.height() + lineSpacing + smallMetrics.height()
        + int(passage.size()) * (lineSpacing + smallMetrics.height());
    // Centres the block of lines: an area 50 high and a block of 40 leave 5 above it. A block
    // taller than the area starts at its top instead of above it.
    int top = area.top() + std::max(0, (area.height() - height) / 2);

    painter->setFont(headingFont);
    painter->setPen(primary);
    painter->drawText(QRect(area.left(), top, area.width(), headingMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      headingMetrics.elidedText(look.heading, Qt::ElideMiddle, area.width()));
    top += headingMetrics.height() + lineSpacing;
    painter->setFont(small);
    painter->setPen(secondary);
    painter->drawText(QRect(area.left(), top, area.width(), smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      smallMetrics.elidedText(look.caption, Qt::ElideMiddle, area.width()));
    const QColor marked = RowPassage::highlightBackground(option.palette, option.state & QStyle::State_Selected);
    for (const RowPassage::Line& line : passage) {
        // Until here top marks the line drawn before, the caption on the first round, so it moves
        // down first.
        top += smallMetrics.height() + lineSpacing;
        RowPassage::paint(painter, QRect(area.left(), top, area.width(), smallMetrics.height()), line, small, tertiary,
                          primary, marked);
    }
    painter->restore();
}

QSize DocumentRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const DocumentRowData row = index.data(documentRole).value<DocumentRowData>();
    const QFont small = captionFont(option.font);
    // Views often ask before they know the row's width: a passage then gets its two lines.
    const QString text = row.passage.value_or(QString());
    // The 12 is paint()'s two side insets of 6. A row 200 wide leaves 200 - 12 - 16 - 6 = 166 for
    // the text.
    const int width = option.rect.width() - 12 - iconWidth - spacing;
    const qsizetype passage = text.isEmpty() ? 0 : width > 0 ? qsizetype(RowPassage::lines(text, {}, small, width).size()) : 2;
    const int line = QFontMetrics(small).height() + lineSpacing;
    // The 1 is the caption line and the 4 is paint()'s top and bottom insets of 2. With a heading
    // 17 high, small lines of 13 + 1 and two passage lines, the height is 17 + 14 * 3 + 4 = 63.
    return QSize(200, QFontMetrics(option.font).height() + line * int(1 + passage) + 4);
}

} // namespace vesk
