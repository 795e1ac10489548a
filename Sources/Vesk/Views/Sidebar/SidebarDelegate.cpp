/*
 * Draws the sidebar's rows and turns mouse and tooltip events on them into signals and help texts,
 * choosing by the row kind that the model stores in each index. Note and document rows go to their
 * own delegates for painting and size, while section headers and the remaining kinds are laid out
 * here. The small buttons inside rows are not widgets: painting, click tests and tooltips all take
 * their place from the same two rectangle functions, so a change there moves all three together.
 * Icons come from a process-wide cache filled on first use.
 */
#include "Views/Sidebar/SidebarDelegate.h"

#include "Views/Sidebar/SidebarModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QHash>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <utility>

namespace vesk {

namespace {

using Kind = SidebarModel::Kind;

// Also the size of the restore button, so changing it changes that button's click area too.
constexpr int iconSize = 16;
constexpr int spacing = 6;

// An index without the role reads as 0 and so becomes whichever kind has that value.
Kind rowKindOf(const QModelIndex& index) { return Kind(index.data(SidebarModel::KindRole).toInt()); }

// Scales a font in the unit it was set in: a font given in pixels reports a point size of -1, so
// it takes the second branch. A 10 point font at 0.85 becomes 8.5 points; a 16 pixel font becomes
// 13 pixels, cut down from 13.6. Pixel sizes stop at 8, so 9 pixels at 0.8 gives 8 instead of 7.
QFont smaller(const QFont& font, double factor)
{
    QFont result = font;
    if (result.pointSizeF() > 0)
        result.setPointSizeF(result.pointSizeF() * factor);
    else
        result.setPixelSize(std::max(8, int(result.pixelSize() * factor)));
    return result;
}

// Uses transparency instead of a fixed grey, so secondary text follows light and dark palettes and
// blends with what lies behind it.
QColor faded(const QPalette& palette, double alpha)
{
    QColor color = palette.color(QPalette::Text);
    color.setAlphaF(float(alpha));
    return color;
}

// Draws just the style's row panel, which shows selection and hover from the option's state. Text
// and icon are cleared in a copy, and the caller then paints its own on top.
void paintBackground(QPainter* painter, const QStyleOptionViewItem& option)
{
    QStyleOptionViewItem background = option;
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
}

QColor textColor(const QStyleOptionViewItem& option)
{
    return option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
}

} // namespace

// An unknown symbol gives a null icon, which paints nothing, and that result is cached as well. It
// needs a running application, because the fallback asks the application's style.
QIcon sidebarIcon(const QString& symbol)
{
    // Theme names from the freedesktop icon naming rules, with the style's icon when a theme lacks it.
    static const QHash<QString, std::pair<QString, QStyle::StandardPixmap>> icons{
        {QStringLiteral("folder"), {QStringLiteral("folder"), QStyle::SP_DirIcon}},
        {QStringLiteral("folder.fill"), {QStringLiteral("folder"), QStyle::SP_DirIcon}},
        {QStringLiteral("paperclip"), {QStringLiteral("mail-attachment"), QStyle::SP_DirIcon}},
        {QStringLiteral("doc.text"), {QStringLiteral("text-x-generic"), QStyle::SP_FileIcon}},
        {QStringLiteral("doc.richtext"), {QStringLiteral("application-pdf"), QStyle::SP_FileIcon}},
        {QStringLiteral("photo"), {QStringLiteral("image-x-generic"), QStyle::SP_FileIcon}},
        {QStringLiteral("globe"), {QStringLiteral("text-html"), QStyle::SP_FileLinkIcon}},
        {QStringLiteral("curlybraces"), {QStringLiteral("text-css"), QStyle::SP_FileIcon}},
        {QStringLiteral("trash"), {QStringLiteral("user-trash"), QStyle::SP_TrashIcon}},
        {QStringLiteral("arrow.uturn.backward.circle"), {QStringLiteral("edit-undo"), QStyle::SP_ArrowBack}},
        {QStringLiteral("magnifyingglass"), {QStringLiteral("edit-find"), QStyle::SP_FileDialogContentsView}},
        {QStringLiteral("xmark.circle.fill"), {QStringLiteral("edit-clear"), QStyle::SP_LineEditClearButton}},
        {QStringLiteral("square.and.pencil"), {QStringLiteral("document-new"), QStyle::SP_FileIcon}},
        {QStringLiteral("sparkles"), {QStringLiteral("tools-wizard"), QStyle::SP_DialogHelpButton}},
        {QStringLiteral("icloud"), {QStringLiteral("folder-cloud"), QStyle::SP_DriveNetIcon}},
        {QStringLiteral("gearshape"), {QStringLiteral("preferences-system"), QStyle::SP_FileDialogDetailedView}},
        {QStringLiteral("checkmark"), {QStringLiteral("object-select"), QStyle::SP_DialogApplyButton}},
        {QStringLiteral("text.badge.checkmark"), {QStringLiteral("format-text-bold"), QStyle::SP_DialogApplyButton}},
        {QStringLiteral("text.badge.plus"), {QStringLiteral("list-add"), QStyle::SP_FileDialogNewFolder}},
        {QStringLiteral("folder.badge.gearshape"), {QStringLiteral("folder-move"), QStyle::SP_DirIcon}},
        {QStringLiteral("square.grid.3x1.folder.badge.plus"), {QStringLiteral("folder-new"), QStyle::SP_FileDialogNewFolder}},
        {QStringLiteral("moon.stars"), {QStringLiteral("weather-clear-night"), QStyle::SP_DialogHelpButton}},
    };
    // Made icons are kept until the application goes: painting thousands of rows looks each up many times.
    static QHash<QString, QIcon>* made = [] {
        // The hash is on the heap and is emptied by a post routine as the application object goes
        // down. Icons can hold pixmaps, which must not outlive the GUI application, as they would
        // if left to the destruction of static objects.
        auto* cache = new QHash<QString, QIcon>;
        qAddPostRoutine([] { made->clear(); });
        return cache;
    }();
    const auto cached = made->constFind(symbol);
    if (cached != made->cend())
        return cached.value();
    const auto found = icons.constFind(symbol);
    QIcon icon;
    if (found != icons.cend()) {
        // fromTheme() gives a null icon when the theme has no such name, which is what selects the
        // style's pixmap below.
        icon = QIcon::fromTheme(found->first);
        if (icon.isNull())
            icon = QApplication::style()->standardIcon(found->second);
    }
    made->insert(symbol, icon);
    return icon;
}

QColor folderSwatch(const QString& raw, const QPalette& palette)
{
    static const QHash<QString, QColor> swatches{
        {QStringLiteral("red"), QColor(0xFF, 0x3B, 0x30)},    {QStringLiteral("orange"), QColor(0xFF, 0x95, 0x00)},
        {QStringLiteral("yellow"), QColor(0xFF, 0xCC, 0x00)}, {QStringLiteral("green"), QColor(0x34, 0xC7, 0x59)},
        {QStringLiteral("teal"), QColor(0x30, 0xB0, 0xC7)},   {QStringLiteral("blue"), QColor(0x00, 0x7A, 0xFF)},
        {QStringLiteral("indigo"), QColor(0x58, 0x56, 0xD6)}, {QStringLiteral("purple"), QColor(0xAF, 0x52, 0xDE)},
        {QStringLiteral("pink"), QColor(0xFF, 0x2D, 0x55)},   {QStringLiteral("brown"), QColor(0xA2, 0x84, 0x5E)},
        {QStringLiteral("gray"), QColor(0x8E, 0x8E, 0x93)},
    };
    // A name missing from the table gets the accent too, not just an empty one; keys are matched
    // with case, so "Red" counts as missing.
    return swatches.value(raw, palette.color(QPalette::Highlight));
}

// ---------------------------------------------------------------------------------------------------------
// Plain note rows

void SidebarNoteRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    // The painter is shared by the rows of the view, so pen and font are restored at the end to
    // keep them from leaking into the next row.
    painter->save();
    paintBackground(painter, option);
    const QRect rect = option.rect.adjusted(4, 0, -4, 0);
    QString text = index.data(Qt::DisplayRole).toString();
    painter->setPen(textColor(option));
    painter->setFont(option.font);
    const QFontMetrics metrics(option.font);
    QString folder;
    if (index.data(SidebarModel::ShowFolderRole).toBool()) {
        const QString path = index.data(SidebarModel::PathRole).toString();
        // The folder is the path up to its last slash: "Work/Plans/a.md" gives "Work/Plans".
        // "a.md" gives -1 and "/a.md" gives 0, and both leave the folder empty, so nothing is
        // drawn after the title.
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash > 0)
            folder = path.left(slash);
    }
    // The folder takes its natural width up to a third of the row, and the title gets the rest. In
    // a 240 pixel row a 30 pixel folder leaves 240 - 30 - 6 = 204 for the title, while a long one
    // is cut to 80 and leaves 154. It is measured in the same reduced font that draws it below.
    const int folderWidth = folder.isEmpty() ? 0 : std::min(rect.width() / 3, QFontMetrics(smaller(option.font, 0.85)).horizontalAdvance(folder));
    const int titleWidth = rect.width() - (folderWidth ? folderWidth + spacing : 0);
    painter->drawText(QRect(rect.left(), rect.top(), titleWidth, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                      metrics.elidedText(text, Qt::ElideMiddle, titleWidth));
    if (folderWidth) {
        const QFont caption = smaller(option.font, 0.85);
        painter->setFont(caption);
        painter->setPen(faded(option.palette, 0.55));
        painter->drawText(QRect(rect.right() - folderWidth, rect.top(), folderWidth, rect.height()),
                          Qt::AlignVCenter | Qt::AlignRight,
                          QFontMetrics(caption).elidedText(folder, Qt::ElideMiddle, folderWidth));
    }
    painter->restore();
}

// The width is a nominal figure, since painting fits the text to the rectangle it is given; the
// height follows the font with 8 pixels of padding.
QSize SidebarNoteRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {100, QFontMetrics(option.font).height() + 8};
}

// ---------------------------------------------------------------------------------------------------------
// The list's delegate

SidebarRowDelegate::SidebarRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), m_plainNotes(this), m_documents(this)
{
}

// Held through a guarded pointer, so if the delegate is destroyed elsewhere the rows fall back to
// the plain one without a call here.
void SidebarRowDelegate::setNoteRowDelegate(QStyledItemDelegate* delegate) { m_notes = delegate; }

// Never null, so callers use the result unchecked. The cast is needed because the plain delegate
// is a member, and so const in this const method, while callers get a pointer they may change
// things through.
QStyledItemDelegate* SidebarRowDelegate::noteRowDelegate() const
{
    return m_notes ? m_notes.data() : const_cast<SidebarNoteRowDelegate*>(&m_plainNotes);
}

// The width is the label's in the reduced font plus 8 pixels of padding, set against the right
// edge. For a row spanning x 0 to 199 and a 40 pixel label it is 48 wide and covers 149 to 196.
// Without a label the rectangle is invalid and contains no point, so painting and click tests need
// no separate check. The font factor must match the one that draws the label.
QRect SidebarRowDelegate::accessoryRect(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QString accessory = index.data(SidebarModel::AccessoryRole).toString();
    if (accessory.isEmpty())
        return {};
    const int width = QFontMetrics(smaller(option.font, 0.85)).horizontalAdvance(accessory) + 8;
    return QRect(option.rect.right() - width - 2, option.rect.top(), width, option.rect.height());
}

// A square near the right edge, centred vertically: in a row spanning x 0 to 199 it starts at 199
// - 16 - 4 = 179. It takes no index, so the caller must first make sure the row is a trashed note.
QRect SidebarRowDelegate::restoreRect(const QStyleOptionViewItem& option)
{
    return QRect(option.rect.right() - iconSize - 4, option.rect.center().y() - iconSize / 2, iconSize, iconSize);
}

// The kinds and their order of choice mirror sizeHint(): a kind given its own painter needs a
// matching height there, or its text is squeezed or cut.
void SidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    switch (rowKindOf(index)) {
    case Kind::section:
        paintSection(painter, option, index);
        return;
    case Kind::note:
        noteRowDelegate()->paint(painter, option, index);
        return;
    case Kind::document:
        m_documents.paint(painter, option, index);
        return;
    default:
        paintRow(painter, option, index);
        return;
    }
}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int line = QFontMetrics(option.font).height();
    switch (rowKindOf(index)) {
    case Kind::section:
        return {100, line + 10};
    case Kind::note:
        return noteRowDelegate()->sizeHint(option, index);
    case Kind::trashedNote:
        // A caption needs a second line: with a 16 pixel line height the row grows from 24 to 38
        // pixels.
        return {100, index.data(SidebarModel::CaptionRole).toString().isEmpty() ? line + 8 : 2 * line + 6};
    case Kind::document:
        return m_documents.sizeHint(option, index);
    default:
        return {100, line + 8};
    }
}

// Lays the header out from both ends and gives the title what remains. With x 0 to 199, an icon, a
// button starting at 149 and a 12 pixel count, the title starts at 2 + 14 + 6 = 22, the count
// starts at 143 - 12 = 131, and the right limit drops to 143 - 18 = 125, leaving 103 pixels for
// the title. No row panel is drawn, so a header shows no selection or hover.
void SidebarRowDelegate::paintSection(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    painter->save();
    QFont font = smaller(option.font, 0.9);
    font.setBold(true);
    const QRect rect = option.rect.adjusted(2, 0, -2, 0);
    int left = rect.left();
    const QString symbol = index.data(SidebarModel::SymbolRole).toString();
    if (!symbol.isEmpty()) {
        sidebarIcon(symbol).paint(painter, QRect(left, rect.center().y() - 7, 14, 14));
        left += 14 + spacing;
    }
    const QRect accessory = accessoryRect(option, index);
    const QString count = index.data(SidebarModel::CountRole).toString();
    const QFont small = smaller(option.font, 0.85);
    // An invalid button rectangle means there is no button, and the count may then use the full
    // width.
    int right = accessory.isValid() ? accessory.left() - spacing : rect.right();
    if (!count.isEmpty()) {
        const int width = QFontMetrics(small).horizontalAdvance(count);
        painter->setFont(small);
        painter->setPen(faded(option.palette, 0.4));
        painter->drawText(QRect(right - width, rect.top(), width, rect.height()), Qt::AlignVCenter | Qt::AlignRight,
                          count);
        right -= width + spacing;
    }
    painter->setFont(font);
    painter->setPen(faded(option.palette, 0.6));
    painter->drawText(QRect(left, rect.top(), right - left, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, right - left));
    if (accessory.isValid()) {
        painter->setFont(small);
        painter->setPen(option.palette.color(QPalette::Link));
        painter->drawText(accessory, Qt::AlignCenter, index.data(SidebarModel::AccessoryRole).toString());
    }
    painter->restore();
}

// Draws the kinds without a painter of their own. The free rectangle shrinks as parts are placed:
// icon from the left, then restore button and count from the right, and title and caption share
// the rest. The order matters, because each step starts from the edge the one before it left.
void SidebarRowDelegate::paintRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const Kind kind = rowKindOf(index);
    // This kind gets no panel, so it looks like plain text even when the view marks it as hovered
    // or selected.
    if (kind != Kind::trashOther)
        paintBackground(painter, option);
    QRect rect = option.rect.adjusted(4, 0, -4, 0);
    const QString symbol = index.data(SidebarModel::SymbolRole).toString();
    if (!symbol.isEmpty()) {
        const QRect iconRect(rect.left(), rect.center().y() - iconSize / 2, iconSize, iconSize);
        const QIcon icon = sidebarIcon(symbol);
        if (kind == Kind::folder) {
            // The folder symbol in its colour: the icon's shape filled with the swatch.
            QPixmap pixmap = icon.pixmap(iconSize, iconSize);
            if (!pixmap.isNull()) {
                // SourceIn keeps the transparency of the pixels already there and replaces their
                // colour, so the icon's outline survives as a flat shape. Painting detaches this
                // pixmap from the cached icon, which keeps its own colours for other uses. The
                // inner scope ends the painter before the pixmap is drawn.
                QPainter tint(&pixmap);
                tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                tint.fillRect(pixmap.rect(), folderSwatch(index.data(SidebarModel::ColorRole).toString(), option.palette));
            }
            painter->drawPixmap(iconRect, pixmap);
        } else {
            icon.paint(painter, iconRect);
        }
        rect.setLeft(iconRect.right() + spacing);
    }
    // Secondary rows get fainter text. The organise row is among them only while it is disabled,
    // so its normal text colour shows that it can be clicked.
    const bool secondary = kind == Kind::attachment || kind == Kind::trashedNote || kind == Kind::trashOther
        || (kind == Kind::organise && !(index.flags() & Qt::ItemIsEnabled));
    QFont font = kind == Kind::trashOther || kind == Kind::organise ? smaller(option.font, 0.85) : option.font;
    const QString count = index.data(SidebarModel::CountRole).toString();
    // Keeps the count and text clear of the restore button: with the button at 179 the text area
    // ends at 175.
    if (kind == Kind::trashedNote)
        rect.setRight(restoreRect(option).left() - 4);
    if (!count.isEmpty()) {
        const QFont small = smaller(option.font, 0.8);
        const int width = QFontMetrics(small).horizontalAdvance(count);
        painter->setFont(small);
        painter->setPen(faded(option.palette, 0.4));
        painter->drawText(QRect(rect.right() - width, rect.top(), width, rect.height()),
                          Qt::AlignVCenter | Qt::AlignRight, count);
        rect.setRight(rect.right() - width - 4);
    }
    const QString caption = index.data(SidebarModel::CaptionRole).toString();
    const QFontMetrics metrics(font);
    QRect titleRect = rect;
    // With a caption the row is split in two: a 38 pixel row gives 38 / 2 + 1 = 20 to the title
    // and 18 to the caption. Without one the title is centred in the full height.
    if (!caption.isEmpty())
        titleRect.setHeight(rect.height() / 2 + 1);
    painter->setFont(font);
    // Selection is tested before the faded colours because those derive from the normal text
    // colour, which may be hard to read on the highlight.
    painter->setPen(option.state & QStyle::State_Selected ? textColor(option)
                                                          : secondary ? faded(option.palette, kind == Kind::trashOther ? 0.4 : 0.7)
                                                                      : textColor(option));
    painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                      metrics.elidedText(index.data().toString(), Qt::ElideMiddle, titleRect.width()));
    if (!caption.isEmpty()) {
        const QFont small = smaller(option.font, 0.8);
        painter->setFont(small);
        painter->setPen(faded(option.palette, 0.45));
        const QRect captionRect(rect.left(), titleRect.bottom(), rect.width(), rect.bottom() - titleRect.bottom());
        painter->drawText(captionRect, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(small).elidedText(caption, Qt::ElideRight, captionRect.width()));
    }
    // Painted in the rectangle that editorEvent() tests, so the visible button and its click area
    // agree.
    if (kind == Kind::trashedNote)
        sidebarIcon(QStringLiteral("arrow.uturn.backward.circle")).paint(painter, restoreRect(option));
    painter->restore();
}

// Returning true tells the view that the event is used up here. Clicks on the painted buttons are
// recognised on release and become signals, and what is not taken goes on to the note row's
// delegate or to the base class.
bool SidebarRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    // An attachment opens outside on its click and is never selected: its press is taken here, so the list
    // neither clears the selection (which would close the note shown and move the rows) nor makes the row
    // current and scrolls to it, and a second click of a double-click lands where the first did. A
    // double-click opens it once.
    if (rowKindOf(index) == Kind::attachment && (event->type() == QEvent::MouseButtonPress
                                                 || event->type() == QEvent::MouseButtonDblClick
                                                 || event->type() == QEvent::MouseButtonRelease)) {
        // Other buttons, such as the right one for a context menu, keep their usual handling on
        // attachments.
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        // A double-click arrives as press, release, double-click, release. The first release finds
        // the flag false and opens the file; the double-click sets the flag; the last release
        // finds it true, opens nothing and leaves it false. A plain press also clears it, so a
        // double-click whose release never arrived cannot swallow the next click. The exchange
        // runs for releases only, because the event type is tested first.
        if (event->type() == QEvent::MouseButtonRelease && !std::exchange(m_doubleClickRelease, false))
            Q_EMIT attachmentClicked(index);
        else
            m_doubleClickRelease = event->type() == QEvent::MouseButtonDblClick;
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // The position is in the same coordinates as the option's rectangle, so it can be
            // tested against the button rectangles directly.
            const QPoint at = mouse->position().toPoint();
            switch (rowKindOf(index)) {
            case Kind::section:
                // A release elsewhere on the header leaves the switch and gets the default
                // handling.
                if (accessoryRect(option, index).contains(at)) {
                    Q_EMIT accessoryClicked(index);
                    return true;
                }
                break;
            case Kind::trashedNote:
                if (restoreRect(option).contains(at)) {
                    Q_EMIT restoreClicked(index);
                    return true;
                }
                break;
            case Kind::organise:
                // The release is taken even while the row is disabled, but then without a signal.
                if (index.flags() & Qt::ItemIsEnabled)
                    Q_EMIT organiseClicked(index);
                return true;
            default:
                break;
            }
        }
    }
    // editorEvent() is protected in QStyledItemDelegate but public in QAbstractItemDelegate, so
    // the call goes through the base type. It is virtual, so the note delegate's own version still
    // runs.
    if (rowKindOf(index) == Kind::note)
        return static_cast<QAbstractItemDelegate*>(noteRowDelegate())->editorEvent(event, model, option, index);
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Chooses the help by row kind and by where the pointer is, using the same rectangles as painting
// and clicks. Note rows leave the whole event to their delegate, which can then offer its own
// tips.
bool SidebarRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    if (event && view && index.isValid()) {
        QString help;
        switch (rowKindOf(index)) {
        case Kind::trashedNote:
            // Over the restore button the tip is the model's tooltip; elsewhere it is the full
            // title, which the row may show shortened.
            help = restoreRect(option).contains(event->pos()) ? index.data(Qt::ToolTipRole).toString()
                                                               : index.data().toString();
            break;
        case Kind::section:
            // The tip belongs to the button, so the rest of the header has none.
            if (accessoryRect(option, index).contains(event->pos()))
                help = index.data(Qt::ToolTipRole).toString();
            break;
        case Kind::note:
            return noteRowDelegate()->helpEvent(event, view, option, index);
        default:
            help = index.data(Qt::ToolTipRole).toString();
            break;
        }
        if (!help.isEmpty()) {
            QToolTip::showText(event->globalPos(), help, view);
            return true;
        }
        // Moving from a spot with help to one without would otherwise leave the old tip standing.
        // The event still counts as handled, so the base class does not put up a tip of its own.
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace vesk
