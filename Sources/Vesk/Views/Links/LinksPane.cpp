/*
 * Shows which notes link to the current note, where it links itself, and where its name is written
 * without a link. LinksPaneModel holds the data, and its changed signal runs rebuild(), which
 * picks a page, refills three fixed sections and opens a dialog the model is waiting for. Rows
 * carry their kind, path and list position in item roles; the delegate paints from these, and the
 * click and menu handlers read them back to call the model. A mention goes through propose() and
 * the confirm sheet before confirmPending() or cancelPending().
 */
#include "Views/Links/LinksPane.h"

#include "Markdown/CountText.h"
#include "Editor/EditorBridge.h"
#include "Views/Links/LinkConfirmSheet.h"
#include "Views/SymbolIcon.h"

#include "Model/Workspace/Workspace.h"
#include "Support/OpenSafely.h"

#include "Markdown/UnicodeText.h"
#include "Support/KeyboardReturn.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace vesk {

namespace {

using Kind = LinksPane::Kind;

// linksItem() stores the kind as an int. Painting, clicks and the menu all branch on it, so a
// row's text can be reworded without changing what the row does.
Kind linksRowKind(const QModelIndex& index) { return Kind(index.data(LinksPane::kindRole).toInt()); }

// Draws a section header (title, warning count, count), a result row (symbol, title, trailing text, detail
// under it), a mention row with its "Link" button at the right, and the working, empty and caption rows.
class LinksRowDelegate final : public QStyledItemDelegate {
public:
    // The pane is the parent because a view does not own its delegate. It is also the receiver of
    // clicks on the painted button.
    explicit LinksRowDelegate(LinksPane* pane) : QStyledItemDelegate(pane), m_pane(pane) {}

    // The one place that defines the button's position, used for painting and for hit testing, so
    // the two cannot drift apart. In a row that starts at 0 and is 300 wide, right() is 299 and
    // the button covers 255 to 296.
    static QRect linkButtonRect(const QRect& row)
    {
        return QRect(row.right() - 44, row.top() + 2, 42, 18);
    }

    // A row is two lines high only if it has a detail: with a font height of 16 that makes 42
    // pixels, otherwise 26. The extra 10 covers the 4 pixel margins that paint() takes off above
    // and below, plus 2 to spare.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFontMetrics metrics(option.font);
        const bool twoLines = !index.data(LinksPane::detailRole).toString().isEmpty();
        return QSize(option.rect.width(), metrics.height() * (twoLines ? 2 : 1) + 10);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The style draws the row's background, selection and hover from a copy whose text and
        // icon are emptied. Left in place, they would show up beneath the ones painted below.
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        base.icon = QIcon();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);

        // Pens and fonts change from here on, so each way out has to restore the painter before
        // the view goes on to the next row.
        painter->save();
        const Kind kind = linksRowKind(index);
        QRect rect = option.rect.adjusted(4, 4, -4, -4);
        QFont font = option.font;
        const QPalette& palette = option.palette;
        const QColor secondary = palette.color(QPalette::PlaceholderText);
        const QColor orange(0xE6, 0x7E, 0x22);
        if (kind == Kind::section) {
            font.setBold(true);
            painter->setFont(font);
            painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
            QString right = index.data(LinksPane::trailingRole).toString();
            painter->setPen(secondary);
            painter->drawText(rect, Qt::AlignRight | Qt::AlignVCenter, right);
            const int warning = index.data(LinksPane::warningRole).toInt();
            if (warning > 0) {
                // Places the warning to the left of the count: a count 14 pixels wide moves the
                // warning's right edge 22 pixels in. The metrics must be those of the bold font,
                // because the count is drawn with it.
                const int used = QFontMetrics(font).horizontalAdvance(right) + 8;
                painter->setPen(orange);
                painter->drawText(rect.adjusted(0, 0, -used, 0), Qt::AlignRight | Qt::AlignVCenter,
                                  QStringLiteral("? ") + QString::number(warning));
            }
            painter->restore();
            return;
        }
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        int left = rect.left();
        if (!icon.isNull()) {
            icon.paint(painter, QRect(left, rect.top() + 1, 13, 13));
            left += 19;
        }
        QRect text(left, rect.top(), rect.right() - left, rect.height());
        // The text of a mention ends 6 pixels before the button, so a long title or detail is
        // elided there instead of running under it.
        if (kind == Kind::mention)
            text.setRight(linkButtonRect(option.rect).left() - 6);
        const QFontMetrics metrics(font);
        const QString trailing = index.data(LinksPane::trailingRole).toString();
        QRect titleRect(text.left(), text.top(), text.width(), metrics.height());
        // The trailing text is drawn first and its width taken off the title's space. When room is
        // short, the title is elided and the trailing text stays whole.
        if (!trailing.isEmpty()) {
            painter->setPen(secondary);
            painter->drawText(titleRect, Qt::AlignRight | Qt::AlignVCenter, trailing);
            titleRect.setRight(titleRect.right() - metrics.horizontalAdvance(trailing) - 4);
        }
        // A foreground set on the item, as unresolved links have, replaces the normal text colour.
        // Working, empty and caption rows are muted whatever the item says.
        const QVariant tint = index.data(Qt::ForegroundRole);
        painter->setPen(kind == Kind::working || kind == Kind::empty || kind == Kind::caption
                            ? secondary
                            : (tint.isValid() ? tint.value<QBrush>().color() : palette.color(QPalette::Text)));
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data().toString(), Qt::ElideRight, titleRect.width()));
        // The second line uses a smaller font but is placed by the height of the full one, which
        // matches the two equal lines counted in sizeHint().
        const QString detail = index.data(LinksPane::detailRole).toString();
        if (!detail.isEmpty()) {
            QFont small = font;
            small.setPointSizeF(font.pointSizeF() * 0.9);
            painter->setFont(small);
            painter->setPen(secondary);
            const QRect detailRect(text.left(), text.top() + metrics.height(), text.width(), metrics.height());
            painter->drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(small).elidedText(detail, Qt::ElideRight, detailRect.width()));
        }
        if (kind == Kind::mention) {
            painter->setFont(font);
            painter->setPen(palette.color(QPalette::Link));
            painter->drawText(linkButtonRect(option.rect), Qt::AlignCenter, QObject::tr("Link"));
        }
        painter->restore();
    }

    // The "Link" button is only painted, so its clicks have to be recognised here. It answers to a
    // left release inside the same rectangle paint() used and hands over the mention's position in
    // the scan; everything else goes to the base class.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        if (event->type() == QEvent::MouseButtonRelease && linksRowKind(index) == Kind::mention) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && linkButtonRect(option.rect).contains(mouse->position().toPoint())) {
                m_pane->proposeMention(index.data(LinksPane::indexRole).toInt());
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    LinksPane* m_pane;
};

// Makes a row that belongs to nobody until appendRow() takes it over. The detail is stored even
// when empty, which sizeHint() reads as a single line. Without a symbol no icon is set, and
// paint() starts the text at the left edge.
QStandardItem* linksItem(Kind kind, const QString& title, const QString& detail = {}, const QString& symbol = {})
{
    auto* item = new QStandardItem(title);
    item->setEditable(false);
    item->setData(int(kind), LinksPane::kindRole);
    item->setData(detail, LinksPane::detailRole);
    if (!symbol.isEmpty())
        item->setData(SymbolIcon::icon(symbol), Qt::DecorationRole);
    return item;
}

// Builds a page of centred text, held in the middle by the stretches above and below. A button is
// made only if the caller passes a place for its pointer; the page owns it, and the caller
// connects it.
QWidget* linksEmptyState(const QString& title, const QString& description, QWidget* parent, QPushButton** button = nullptr,
                         const QString& buttonText = {})
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* heading = new QLabel(title, page);
    heading->setObjectName(QStringLiteral("emptyTitle"));
    heading->setAlignment(Qt::AlignCenter);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* text = new QLabel(description, page);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(heading);
    column->addWidget(text);
    if (button) {
        *button = new QPushButton(buttonText, page);
        column->addWidget(*button, 0, Qt::AlignCenter);
    }
    column->addStretch(1);
    return page;
}

} // namespace

// The order matters: the undo stack and the model both take the editor, and the model gets the
// undo stack afterwards. All three are children of the pane. The signals are connected and the
// three section rows added before the first rebuild(), which relies on those rows.
LinksPane::LinksPane(Workspace* workspace, QWidget* parent) : QWidget(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("linksPane"));
    m_editor = new LinkEditor(workspace, this);
    m_editor->flush = [] { EditorBridge::flushAllPendingSaves(); };
    m_undo = new LinkUndoStack(m_editor, workspace, this);
    m_model = new LinksPaneModel(workspace, m_editor, this);
    m_model->setUndoStack(m_undo);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    m_noNote = linksEmptyState(tr("No note selected"), tr("Pick a note to see what links to it."), m_stack);
    // linksEmptyState() fills this in, so the connection can only be made after the page exists.
    QPushButton* openVault = nullptr;
    m_noIndex = linksEmptyState(tr("Links need the search index"),
                                QStringLiteral("Vesk couldn't open its index, so it can't tell which notes link here. Your "
                                               "notes are untouched \u2014 the index is only a cache. Reopening the vault "
                                               "rebuilds it."),
                                m_stack, &openVault, tr("Open Vault\u2026"));
    connect(openVault, &QPushButton::clicked, this,
            [this] { m_workspace->chooseVault(Workspace::VaultLocationPreference::noPreference); });

    m_content = new QWidget(m_stack);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_banner = new QFrame(m_content);
    m_banner->setObjectName(QStringLiteral("linksBanner"));
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(9, 9, 9, 9);
    bannerRow->setSpacing(8);
    auto* warning = new QLabel(m_banner);
    warning->setPixmap(SymbolIcon::icon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(14, 14));
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setObjectName(QStringLiteral("bannerText"));
    m_bannerText->setWordWrap(true);
    auto* dismiss = new QPushButton(tr("Dismiss"), m_banner);
    dismiss->setFlat(true);
    // Clears the error where it is kept instead of hiding the banner, because rebuild() derives
    // the banner from lastError() and would bring it back.
    connect(dismiss, &QPushButton::clicked, this, [this] { m_editor->setLastError(std::nullopt); });
    bannerRow->addWidget(warning, 0, Qt::AlignTop);
    bannerRow->addWidget(m_bannerText, 1);
    bannerRow->addWidget(dismiss, 0, Qt::AlignTop);
    column->addWidget(m_banner);

    m_list = new QTreeView(m_content);
    m_list->setObjectName(QStringLiteral("linksList"));
    m_list->setModel(&m_items);
    m_list->setHeaderHidden(true);
    m_list->setItemDelegate(new LinksRowDelegate(this));
    m_list->setRootIsDecorated(true);
    // Rows with a detail are taller than the others, so the view must ask for each height instead
    // of reusing the first one.
    m_list->setUniformRowHeights(false);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    column->addWidget(m_list, 1);
    m_footer = new QLabel(m_content);
    m_footer->setObjectName(QStringLiteral("indexFooter"));
    m_footer->setWordWrap(true);
    m_footer->setContentsMargins(9, 9, 9, 9);
    m_footer->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_footer);

    m_stack->addWidget(m_noNote);
    m_stack->addWidget(m_noIndex);
    m_stack->addWidget(m_content);

    // The section rows are made once and stay for the life of the pane; a rebuild replaces only
    // their children. rebuildSections() finds them by row number, so the section constants have to
    // match this order and count.
    for (int section = 0; section < 3; ++section)
        m_items.appendRow(linksItem(Kind::section, QString()));
    // Only a section has no valid parent, so other rows are ignored. The state is kept in the
    // model, from where rebuildSections() restores it after refilling the tree. The setExpanded()
    // calls there arrive here as well, but only write back the value they were given.
    connect(m_list, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!index.parent().isValid())
            (index.row() == backlinksSection ? m_model->showBacklinks
                                             : index.row() == outgoingSection ? m_model->showOutgoing : m_model->showMentions) = true;
    });
    // The counterpart of the handler above; without it, a section the user has closed would open
    // again at the next rebuild.
    connect(m_list, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!index.parent().isValid())
            (index.row() == backlinksSection ? m_model->showBacklinks
                                             : index.row() == outgoingSection ? m_model->showOutgoing : m_model->showMentions) = false;
    });
    connect(m_list, &QTreeView::clicked, this, &LinksPane::activated);
    connect(m_list, &QTreeView::activated, this, &LinksPane::activated);
    connect(m_list, &QTreeView::customContextMenuRequested, this, &LinksPane::showMenu);

    // The window-wide context makes the keys work while the focus is elsewhere, for example in the
    // editor. That is why the handler checks visibility: a hidden pane should not start a search.
    auto* again = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), this);
    again->setContext(Qt::WindowShortcut);
    connect(again, &QShortcut::activated, this, [this] {
        if (isVisible())
            m_model->searchMentionsAgain();
    });

    connect(m_model, &LinksPaneModel::changed, this, &LinksPane::rebuild);
    // The first fill does not depend on a signal, so the pane shows the right page even if the
    // model never changes.
    rebuild();
}

// Runs after each change of the model and derives everything from its current state. The sections
// are refilled only when a note is shown, while the banner, the footer and the dialogs are brought
// up to date in every mode.
void LinksPane::rebuild()
{
    switch (m_model->mode()) {
    case LinksPaneModel::Mode::noNote:
        m_stack->setCurrentWidget(m_noNote);
        break;
    case LinksPaneModel::Mode::noIndex:
        m_stack->setCurrentWidget(m_noIndex);
        break;
    case LinksPaneModel::Mode::note:
        m_stack->setCurrentWidget(m_content);
        rebuildSections();
        break;
    }
    const std::optional<QString>& sentence = m_editor->lastError();
    m_banner->setVisible(sentence.has_value());
    m_bannerText->setText(sentence.value_or(QString()));
    // Both remarks can apply at once and then take a line each. With neither, the footer is hidden
    // so that it leaves no empty strip.
    QStringList footer;
    if (m_model->indexing())
        footer << tr("Indexing \u2014 these lists are still filling in.");
    if (const int waiting = m_model->pendingDownloadCount(); waiting > 0)
        footer << counttext::choose(waiting, u"%1 note isn't downloaded yet, so it wasn't searched.",
                                    u"%1 notes aren't downloaded yet, so they weren't searched.")
                      .arg(waiting);
    m_footer->setText(footer.join(u'\n'));
    m_footer->setVisible(!footer.isEmpty());
    // These come last and may open a dialog. Both return early if theirs is already up, so
    // repeated rebuilds do not stack windows.
    followPending();
    followCreating();
}

// Refills all three sections from the model. An overview or a scan without a value means it is
// still being read, one with a failure shows the reason, and otherwise the lists are shown or a
// sentence explains why they are empty. Each branch adds at least one row, so an open section is
// never blank.
void LinksPane::rebuildSections()
{
    const LinksPaneModel& model = *m_model;
    const QString name = model.note() ? model.note()->name() : QString();
    const QString working = model.indexing() ? tr("Indexing the vault \u2014 links appear when it finishes.") : tr("Reading the link index\u2026");
    const std::optional<LinkOverview>& overview = model.overview();

    QStandardItem* backlinks = m_items.item(backlinksSection);
    QStandardItem* outgoing = m_items.item(outgoingSection);
    QStandardItem* mentions = m_items.item(mentionsSection);
    // This deletes the old rows, so no pointer to a child item may be kept from one rebuild to the
    // next.
    for (QStandardItem* section : {backlinks, outgoing, mentions})
        section->removeRows(0, section->rowCount());

    backlinks->setText(tr("Backlinks"));
    backlinks->setData(overview ? QString::number(overview->backlinks.size()) : QString(), trailingRole);
    backlinks->setData(0, warningRole);
    outgoing->setText(tr("Outgoing Links"));
    outgoing->setData(overview ? QString::number(overview->outgoing.size()) : QString(), trailingRole);
    // Counts targets and not occurrences: a missing note that is linked three times is one entry
    // and adds 1.
    int unresolved = 0;
    if (overview)
        for (const OutgoingLink& link : overview->outgoing)
            unresolved += link.resolvedPath ? 0 : 1;
    outgoing->setData(unresolved, warningRole);
    outgoing->setToolTip(unresolved > 0 ? QString::number(unresolved) + QStringLiteral(" unresolved") : QString());

    if (!overview) {
        backlinks->appendRow(linksItem(Kind::working, working));
        outgoing->appendRow(linksItem(Kind::working, working));
    } else if (overview->failure) {
        backlinks->appendRow(linksItem(Kind::empty, tr("Couldn't read the link index."), *overview->failure));
        outgoing->appendRow(linksItem(Kind::empty, tr("Not available."),
                                      tr("Vesk couldn't read its index, so it can't list this note's links.")));
    } else {
        if (overview->backlinks.empty())
            backlinks->appendRow(linksItem(Kind::empty, tr("Nothing links here yet."),
                                           QStringLiteral("Type [[") + name + QStringLiteral("]] in another note and it appears in this list.")));
        for (const Backlink& link : overview->backlinks) {
            // The detail is the text around the link, or the source's path if there is no such
            // text, so the row can still be told apart from notes with the same title.
            auto* row = linksItem(Kind::result, link.sourceTitle, link.context.isEmpty() ? link.sourcePath : link.context,
                                  link.isEmbed ? QStringLiteral("square.on.square") : QStringLiteral("arrow.turn.up.left"));
            // The line is optional and counted from 0: a stored 0 shows as "L1", and a missing one
            // leaves the space empty.
            row->setData(link.line ? QStringLiteral("L") + QString::number(*link.line + 1) : QString(), trailingRole);
            row->setData(link.sourcePath, pathRole);
            backlinks->appendRow(row);
        }
        if (overview->outgoing.empty())
            outgoing->appendRow(linksItem(Kind::empty, tr("This note doesn't link anywhere."),
                                          tr("Type [[ in the editor to link to another note.")));
        // Counted by position because the row stores it. activated() and showMenu() use that
        // number to find the link again, so it is meaningful only for the overview the row was
        // built from.
        for (std::size_t i = 0; i < overview->outgoing.size(); ++i) {
            const OutgoingLink& link = overview->outgoing[i];
            QStandardItem* row = nullptr;
            if (link.resolvedPath) {
                // If the target has no known title, the row shows the name as written in the link.
                row = linksItem(Kind::result, link.resolvedTitle.value_or(link.target), *link.resolvedPath,
                                link.isEmbed ? QStringLiteral("square.on.square") : QStringLiteral("arrow.turn.down.right"));
                row->setData(*link.resolvedPath, pathRole);
            } else {
                // There is no path to store here. The separate kind makes a click offer to create
                // the note instead of trying to open one.
                row = linksItem(Kind::unresolved, link.target, tr("No note answers to this name"),
                                QStringLiteral("questionmark.circle"));
                row->setData(QBrush(QColor(0xE6, 0x7E, 0x22)), Qt::ForegroundRole);
            }
            // The count appears only when it says something: 3 links to the same target show "×3",
            // a single one shows nothing.
            row->setData(link.count >= 2 ? QStringLiteral("\u00D7") + QString::number(link.count) : QString(), trailingRole);
            row->setData(int(i), indexRole);
            outgoing->appendRow(row);
        }
    }

    // The tests below run from the least to the most known. A scan without search terms has to be
    // caught before its empty result is read, or the pane would claim that there are no mentions
    // although nothing was searched for.
    const std::optional<UnlinkedMentionScan>& scan = model.mentions();
    mentions->setText(tr("Unlinked Mentions"));
    mentions->setData(scan ? QString::number(scan->mentions.size()) : QString(), trailingRole);
    mentions->setData(0, warningRole);
    mentions->setToolTip(model.refreshHelp());
    if (!scan) {
        mentions->appendRow(linksItem(Kind::working, model.indexing()
                                                         ? tr("Indexing the vault \u2014 the mention search starts when it finishes.")
                                                         : QStringLiteral("Reading every note for \u201C") + name + QStringLiteral("\u201D\u2026")));
    } else if (scan->failure) {
        mentions->appendRow(linksItem(Kind::empty, tr("The mention search couldn't run."), *scan->failure));
    } else if (scan->terms.isEmpty()) {
        mentions->appendRow(linksItem(Kind::empty, tr("Nothing safe to search for."),
                                      QStringLiteral("\u201C") + name
                                          + QStringLiteral("\u201D is under 3 characters, so Vesk would match it inside other "
                                                           "words. Give the note a longer name, or add an alias in its frontmatter.")));
    } else if (!scan->mentions.empty()) {
        // As with the outgoing links, the position is stored so that proposeMention() can find the
        // mention again; the path serves to open the note.
        for (std::size_t i = 0; i < scan->mentions.size(); ++i) {
            const UnlinkedMention& mention = scan->mentions[i];
            auto* row = linksItem(Kind::mention, mention.sourceTitle, unicode::trimmedWhitespaceAndNewlines(mention.context),
                                  QStringLiteral("text.magnifyingglass"));
            row->setData(QStringLiteral("L") + QString::number(mention.line + 1), trailingRole);
            row->setData(mention.sourcePath, pathRole);
            row->setData(int(i), indexRole);
            row->setToolTip(QStringLiteral("Insert [[") + name + QStringLiteral("]] here \u2014 Vesk shows the change first"));
            mentions->appendRow(row);
        }
        if (scan->truncated)
            mentions->appendRow(linksItem(Kind::caption, tr("Showing the first %1. Link some, then search again.")
                                                             .arg(scan->mentions.size())));
    } else if (!scan->truncated) {
        // This branch is reached only if the scan was not cut short, so it may state that nothing
        // was found. Zero and one note have sentences of their own to keep the grammar right.
        const QString read = scan->searchedNotes == 0 ? QStringLiteral("No other note contains those words.")
            : scan->searchedNotes == 1
            ? QStringLiteral("Vesk read the 1 note that contains them.")
            : QStringLiteral("Vesk read the ") + QString::number(scan->searchedNotes) + QStringLiteral(" notes that contain them.");
        mentions->appendRow(linksItem(Kind::empty, tr("No unlinked mentions."),
                                      QStringLiteral("No other note writes ") + LinksPaneModel::quoted(scan->terms)
                                          + QStringLiteral(" outside a link. ") + read));
    } else {
        // The scan was cut short without a hit, so the text gives the extent of the search instead
        // of denying that mentions exist: with 200 of 950 candidates read, it names both numbers.
        mentions->appendRow(linksItem(
            Kind::empty, tr("None found so far."),
            QStringLiteral("Vesk checked the first ") + QString::number(scan->searchedNotes) + QStringLiteral(" of ")
                + QString::number(scan->candidateNotes) + QStringLiteral(" notes containing ") + LinksPaneModel::quoted(scan->terms)
                + QStringLiteral(" and none of them names this note outside a link. It stops there because a name this "
                                 "common turns the search into a read of the whole vault. A more distinctive title or "
                                 "alias narrows it.")));
    }
    // Applies the open and closed states kept in the model, including those from before the note
    // or its lists changed.
    m_list->setExpanded(m_items.index(backlinksSection, 0), model.showBacklinks);
    m_list->setExpanded(m_items.index(outgoingSection, 0), model.showOutgoing);
    m_list->setExpanded(m_items.index(mentionsSection, 0), model.showMentions);
}

// Results and mentions open the note in their path role, an unresolved link offers to create its
// note, and sections, captions and placeholder rows do nothing.
void LinksPane::activated(const QModelIndex& index)
{
    switch (linksRowKind(index)) {
    case Kind::result:
    case Kind::mention:
        m_model->open(index.data(pathRole).toString());
        break;
    case Kind::unresolved:
        if (m_model->overview())
            m_model->offerCreation(m_model->overview()->outgoing[std::size_t(index.data(indexRole).toInt())]);
        break;
    default:
        break;
    }
}

// Called by the painted button and by the menu, which can stay open while the scan is replaced.
// The position is therefore checked against the current scan: with 5 mentions, 0 to 4 pass and
// anything else is ignored. This only proposes the change; the model's pending link then brings up
// the sheet.
void LinksPane::proposeMention(int row)
{
    if (!m_model->mentions() || row < 0 || std::size_t(row) >= m_model->mentions()->mentions.size())
        return;
    m_model->propose(m_model->mentions()->mentions[std::size_t(row)]);
}

// The menu runs its own event loop, and the list may be rebuilt meanwhile. The actions therefore
// hold copies of the link, path or position and not the index, whose row could be gone by the time
// one is chosen.
void LinksPane::showMenu(const QPoint& at)
{
    const QModelIndex index = m_list->indexAt(at);
    const Kind kind = linksRowKind(index);
    QMenu menu(this);
    if (kind == Kind::unresolved) {
        const OutgoingLink link = m_model->overview()->outgoing[std::size_t(index.data(indexRole).toInt())];
        menu.addAction(QStringLiteral("Create \u201C") + link.target + QStringLiteral("\u201D\u2026"), this,
                       [this, link] { m_model->offerCreation(link); });
    } else if (kind == Kind::result || kind == Kind::mention) {
        const QString path = index.data(pathRole).toString();
        menu.addAction(tr("Open"), this, [this, path] { m_model->open(path); });
        // The model turns the path into a file to show and may have none, in which case nothing
        // happens.
        menu.addAction(tr("Show in File Manager"), this, [this, path] {
            if (const std::optional<QString> file = m_model->fileToReveal(path))
                OpenSafely::revealInFileManager({*file});
        });
        if (kind == Kind::mention) {
            menu.addSeparator();
            const int row = index.data(indexRole).toInt();
            menu.addAction(tr("Link This Mention\u2026"), this, [this, row] { proposeMention(row); });
        }
    } else if (kind == Kind::section && index.row() == mentionsSection) {
        // The section's refresh, as Ctrl+Shift+R: disabled while a search runs.
        QAction* again = menu.addAction(tr("Search for Mentions Again"), this, [this] { m_model->searchMentionsAgain(); });
        again->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
        again->setEnabled(m_model->canSearchMentionsAgain());
        again->setToolTip(m_model->refreshHelp());
    } else {
        // Leaves before the menu is run, so rows without actions do not pop up an empty one.
        return;
    }
    // The position is relative to the viewport and not to the tree view itself, so it has to be
    // mapped from there.
    menu.exec(m_list->viewport()->mapToGlobal(at));
}

// Makes the sheet follow the model's pending link: it opens one when a link is pending and drops
// it when none is. A sheet that is already open is left as it is, since it took its texts from the
// edit when it was made.
void LinksPane::followPending()
{
    const std::optional<PendingLink>& pending = m_model->pending();
    if (!pending) {
        // The deletion waits for the event loop because this can be reached from the sheet's own
        // accepted or rejected signal, where deleting it at once would destroy an object still in
        // use.
        if (m_sheet)
            m_sheet->deleteLater();
        m_sheet = nullptr;
        return;
    }
    if (m_sheet)
        return;
    // Undo is passed as available because the constructor gives every pane an undo stack.
    m_sheet = new LinkConfirmSheet(*pending, true, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    KeyboardReturn::onFinished(m_sheet);
    connect(m_sheet, &QDialog::accepted, this, [this] { m_model->confirmPending(); });
    connect(m_sheet, &QDialog::rejected, this, [this] { m_model->cancelPending(); });
    // open() returns at once, so the answer arrives through the two connections above, which have
    // to be in place first.
    m_sheet->open();
}

// Asks whether to create the note that an unresolved link names. The flag keeps later rebuilds
// from opening a second box while the model still reports the same request.
void LinksPane::followCreating()
{
    const std::optional<OutgoingLink>& creating = m_model->creating();
    if (!creating || m_creationShown)
        return;
    m_creationShown = true;
    // Copied because the answer comes later, when the model's own value may have been replaced or
    // cleared.
    const OutgoingLink link = *creating;
    const QString source = m_model->note() ? m_model->note()->relativePath : QString();
    auto* box = new QMessageBox(QMessageBox::Question, LinksPaneModel::creationTitle(link.target),
                                LinksPaneModel::creationMessage(link.target, source), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("createNoteDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Stays null if the target gives no usable path in the vault; the box then explains the case
    // and offers only Cancel.
    QPushButton* create = nullptr;
    if (LinksPaneModel::vaultRelativeTarget(link.target, source))
        create = box->addButton(tr("Create Note"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    KeyboardReturn::onFinished(box);
    connect(box, &QMessageBox::finished, this, [this, box, create, link] {
        // Cleared before the model is called, since either call may lead to a rebuild, and a new
        // request would be passed over while the flag is set.
        m_creationShown = false;
        // Testing the pointer first matters: with no create button and no clicked button, both
        // would be null and compare equal. Every other way of closing the box, Escape included,
        // counts as cancelling.
        if (create && box->clickedButton() == create)
            m_model->createNote(link);
        else
            m_model->cancelCreation();
    });
    box->open();
}

} // namespace vesk
