/*
 * Shows the export sheet: a header, a scrolling area with one step for each phase of the
 * controller, and a footer of buttons. The widgets are built once in the constructor; after that
 * refresh() takes one snapshot from state() and writes it into them. User input goes to the
 * controller, whose changed signal leads back to refresh(), as do the workspace's signals. Button
 * clicks and the dialog's reject() both end in trigger(), so a key and a click take the same path.
 * Dismissing or destroying the sheet asks a running export to stop.
 */
#include "Export/ExportView.h"

#include "Export/ExportNoticeBox.h"
#include "Model/Export/ExportController.h"
#include "Model/Workspace/Workspace.h"
#include "Settings/SettingsLook.h"
#include "Support/KeyboardReturn.h"
#include "Support/OpenSafely.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>

namespace vesk {

namespace {

using namespace ExportSheetTexts;
using Size = SettingsLook::TextSize;

// A one-line label that cuts its text in the middle, keeping the start and the end of a long path.
class MiddleElidedLabel final : public QLabel {
public:
    explicit MiddleElidedLabel(QWidget* parent) : QLabel(parent)
    {
        // Without this a path that happens to look like markup would be rendered as rich text.
        setTextFormat(Qt::PlainText);
        // The width hint is ignored, so a long path can't widen the sheet, and changing the
        // shortened text doesn't disturb the width it was cut for.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // Callers must use this and not setText(): the next resize redraws from m_full and would
    // overwrite a text set directly.
    void setFullText(const QString& text)
    {
        m_full = text;
        setToolTip(text.trimmed().isEmpty() ? QString() : text);
        elide();
    }
    const QString& fullText() const { return m_full; }
    // A minimum width of zero lets the layout squeeze the label below its current text; the height
    // still comes from the font.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Cuts again from the full text, not from the shortened one, so the label regains its middle
    // when it grows.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, std::max(0, width()))); }
    QString m_full;
};

// The format list: its rows are widgets whose wrapped notes take the height the list's width gives them.
class FormatList final : public QListWidget {
public:
    explicit FormatList(QWidget* parent) : QListWidget(parent)
    {
        // Rows are several lines tall, and scrolling by whole items would jump by that much.
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSelectionMode(QAbstractItemView::SingleSelection);
    }
    // Gives each item the height its widget needs at the viewport's current width. If a note wraps
    // to 70 pixels at that width and the widget's minimum is 40, the row becomes 70; the minimum
    // wins only when it is larger. Has to run again whenever the width or the row texts change.
    void fitRows()
    {
        const int width = viewport()->width();
        for (int row = 0; row < count(); ++row) {
            QListWidgetItem* entry = item(row);
            QWidget* widget = itemWidget(entry);
            // An item exists for a moment before its widget is attached, and a resize can arrive
            // with no widget to measure.
            if (!widget)
                continue;
            const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
            entry->setSizeHint(QSize(width, std::max(height, widget->minimumSizeHint().height())));
        }
        // Applies the new size hints now rather than at the view's next delayed layout.
        doItemsLayout();
    }

protected:
    // A new width wraps the notes differently, so the old row heights no longer hold.
    void resizeEvent(QResizeEvent* event) override
    {
        QListWidget::resizeEvent(event);
        fitRows();
    }
};

// There is no default case, so a compiler can warn when a tint is added without a colour; the
// return after the switch covers a value outside the listed ones.
QColor tintColor(Tint tint, const QWidget* widget)
{
    switch (tint) {
    case Tint::accent: return SettingsLook::accentColor(widget);
    case Tint::orange: return SettingsLook::warningColor();
    case Tint::green: return SettingsLook::successColor();
    case Tint::red: return SettingsLook::dangerColor();
    }
    return SettingsLook::accentColor(widget);
}

// The line height of the font is used as the icon's side, so a symbol matches the text beside it
// and follows the font size.
int symbolSize(Size size) { return QFontMetrics(SettingsLook::font(size)).height(); }

QFrame* materialBar(QWidget* parent, const QString& name)
{
    auto* bar = new QFrame(parent);
    bar->setObjectName(name);
    // A plain child widget doesn't paint its palette's window colour unless asked to, so the
    // darker shade below would not show.
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    // A factor of 104 divides the brightness by 1.04: a grey of 240 becomes about 231, just enough
    // to set the bar off from the content.
    palette.setColor(QPalette::Window, palette.color(QPalette::Window).darker(104));
    bar->setPalette(palette);
    return bar;
}

// With an owner the layout is installed on that widget at once; without one it has no parent, and
// the caller must add it to another layout, which then takes it over.
QVBoxLayout* column(int spacing, QWidget* owner = nullptr)
{
    auto* layout = owner ? new QVBoxLayout(owner) : new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The default folder chooser. It blocks in its own event loop until the user answers, and gives no
// value when the user cancels or nothing is selected.
std::optional<QString> askForDestination(QWidget* parent, const ExportView::FolderPanel& panel)
{
    QFileDialog dialog(parent, QStringLiteral("Choose Destination"), panel.startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // The message is added to the dialog's own widget layout below, and a native dialog would not
    // show it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, panel.prompt);
    // The dialog's layout is an internal detail of Qt; if it is not a grid, the dialog still works
    // and just lacks the message.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* message = new QLabel(panel.message, &dialog);
        message->setWordWrap(true);
        // Goes into a new last row and spans all columns, so it doesn't shift the existing
        // controls.
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

// The order of the footer's buttons, left to right; each phase shows a subset in this order.
constexpr FooterAction footerOrder[] = {FooterAction::showInFileManager, FooterAction::startOver, FooterAction::close,
                                        FooterAction::chooseDestination, FooterAction::cancelExport};

// The enumerator's value is the index into the three switch arrays, so the values must stay within
// 0 to 2.
int switchIndex(Option option) { return int(option); }

} // namespace

// Builds everything, connects, then fills it in. The controller is a child of the dialog, so it
// outlives the destructor's body, which still calls it.
ExportView::ExportView(Workspace* workspace, QWidget* parent, Seams seams)
    : QDialog(parent), m_workspace(workspace), m_controller(new ExportController(this)), m_seams(std::move(seams))
{
    // A seam the caller left unset gets the real dialog or file manager, so later code can call
    // both without checking.
    if (!m_seams.chooseFolder)
        m_seams.chooseFolder = askForDestination;
    if (!m_seams.showInFileManager)
        m_seams.showInFileManager = [](const QString& path) { OpenSafely::revealInFileManager({path}); };

    setObjectName(QStringLiteral("exportSheet"));
    setWindowTitle(QStringLiteral("Export"));
    setMinimumSize(640, 520);
    setMaximumSize(900, 900);
    resize(700, 640);

    auto* frame = column(0, this);
    frame->addWidget(buildHeader());
    frame->addWidget(SettingsLook::divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("exportContent"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* steps = column(0, content);
    steps->setContentsMargins(24, 24, 24, 24);
    // All four steps and the footer must exist before the refresh() at the end, since it writes to
    // the widgets they create, hidden or not.
    m_configureStep = buildConfigureStep();
    m_runningStep = buildRunningStep();
    m_finishedStep = buildFinishedStep();
    m_failedStep = buildFailedStep();
    for (QWidget* step : {m_configureStep, m_runningStep, m_finishedStep, m_failedStep}) {
        step->setParent(content);
        steps->addWidget(step);
    }
    // Takes up the spare height, so a short step sits at the top instead of being spread out.
    steps->addStretch(1);
    scroll->setWidget(content);
    frame->addWidget(scroll, 1);

    frame->addWidget(SettingsLook::divider(this));
    frame->addWidget(buildFooter());

    connect(m_controller, &ExportController::changed, this, &ExportView::refresh);
    if (m_workspace) {
        // The three signals go through one braced list, which compiles only while they share a
        // signature. An added signal with other parameters needs its own connect.
        for (auto signal : {&Workspace::vaultChanged, &Workspace::notesChanged, &Workspace::selectionChanged})
            connect(m_workspace, signal, this, &ExportView::refresh);
    }
    // No signal has fired yet, so the first fill has to be asked for.
    refresh();
}

ExportView::~ExportView()
{
    // However the sheet goes, a running export is asked to stop; its outcome is dropped with the controller.
    m_controller->cancel();
}

// Works without a workspace too: the snapshot then carries the phase alone, with the other fields
// at their defaults.
ExportSheetState ExportView::state() const
{
    if (m_workspace)
        return ExportSheetState::of(*m_controller, *m_workspace);
    ExportSheetState state;
    state.phase = m_controller->phase();
    return state;
}

// Gives an empty string when the platform names no download folder or the named one is not an
// existing directory, so the folder panel is not started in a place that isn't there.
QString ExportView::downloadsFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return !downloads.isEmpty() && QFileInfo(downloads).isDir() ? downloads : QString();
}

QWidget* ExportView::buildHeader()
{
    QFrame* header = materialBar(this, QStringLiteral("exportHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(12);
    auto* icon = new QLabel(header);
    icon->setPixmap(exportSymbol(QStringLiteral("square.and.arrow.up"), SettingsLook::accentColor(this),
                                 symbolSize(Size::title2)));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = column(2);
    m_headerTitle = SettingsLook::label({}, Size::headline, header);
    m_headerTitle->setObjectName(QStringLiteral("exportHeaderTitle"));
    m_headerSubtitle = SettingsLook::label({}, Size::callout, header, QFont::Normal, true, true);
    m_headerSubtitle->setObjectName(QStringLiteral("exportHeaderSubtitle"));
    // Caps the subtitle at two lines plus two pixels of slack: a line spacing of 17 gives 36. A
    // longer text can't push the content down.
    m_headerSubtitle->setMaximumHeight(2 * m_headerSubtitle->fontMetrics().lineSpacing() + 2);
    texts->addWidget(m_headerTitle);
    texts->addWidget(m_headerSubtitle);
    row->addLayout(texts, 1);
    return header;
}

// Lays out the notice, the box for a missing vault and the group of choices. The last two exclude
// each other; refresh() shows one of them depending on whether a vault is open.
QWidget* ExportView::buildConfigureStep()
{
    auto* step = new QWidget(this);
    step->setObjectName(QStringLiteral("exportConfigureStep"));
    auto* layout = column(16, step);

    layout->addWidget(new ExportNoticeBox(
        QStringLiteral("checkmark.seal"), SettingsLook::accentColor(this),
        QStringLiteral("Exporting to Markdown is a copy, not a conversion"),
        QStringLiteral("Your notes are already Markdown files in a folder you chose. Vesk doesn't own them, doesn't wrap "
                       "them in a database, and doesn't have to translate them on the way out \u2014 a Markdown "
                       "export is a byte-for-byte copy of what is already on your disk. Every other format below is a "
                       "convenience, and each one says what it drops."),
        nullptr, step));

    // Created without a parent, because the notice box it is handed to adopts it.
    auto* chooseVault = new QPushButton(QStringLiteral("Choose a Vault Folder\u2026"));
    chooseVault->setObjectName(QStringLiteral("exportChooseVault"));
    // Buttons in a dialog are auto-default unless told otherwise, and a focused one would take
    // Return away from the footer's default button. The other buttons of the sheet turn it off for
    // the same reason.
    chooseVault->setAutoDefault(false);
    connect(chooseVault, &QPushButton::clicked, this, [this] {
        if (m_workspace)
            m_workspace->chooseVault(Workspace::VaultLocationPreference::noPreference);
    });
    m_noVault = new ExportNoticeBox(
        QStringLiteral("exclamationmark.triangle.fill"), SettingsLook::warningColor(), QStringLiteral("No vault is open"),
        QStringLiteral("There's nothing to export yet. Open the folder your notes live in and try again."), chooseVault,
        step);
    m_noVault->setObjectName(QStringLiteral("exportNoVault"));
    layout->addWidget(m_noVault);

    m_vaultGroups = new QWidget(step);
    auto* groups = column(16, m_vaultGroups);

    // Scope: a two-segment control and its detail.
    auto* scope = column(6);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_scopeGroup = new QButtonGroup(this);
    m_scopeGroup->setExclusive(true);
    auto* noteSegment = new QPushButton(m_vaultGroups);
    noteSegment->setObjectName(QStringLiteral("exportScopeNote"));
    auto* vaultSegment = new QPushButton(QStringLiteral("Whole vault"), m_vaultGroups);
    vaultSegment->setObjectName(QStringLiteral("exportScopeVault"));
    for (QPushButton* segment : {noteSegment, vaultSegment}) {
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    m_noteSegment = noteSegment;
    m_vaultSegment = vaultSegment;
    // The ids are the enum values, which is what lets the click handler cast an id straight back
    // to a scope.
    m_scopeGroup->addButton(noteSegment, int(ExportScope::note));
    m_scopeGroup->addButton(vaultSegment, int(ExportScope::vault));
    connect(m_scopeGroup, &QButtonGroup::idClicked, this,
            [this](int id) { m_controller->setScope(ExportScope(id)); });
    scope->addLayout(segments);
    m_scopeDetail = SettingsLook::label({}, Size::callout, m_vaultGroups, QFont::Normal, true, true);
    m_scopeDetail->setObjectName(QStringLiteral("exportScopeDetail"));
    scope->addWidget(m_scopeDetail);
    groups->addLayout(scope);

    // Format: one row per format with its symbol, name, badge and what it carries.
    auto* formats = new FormatList(m_vaultGroups);
    m_formats = formats;
    m_formats->setObjectName(QStringLiteral("exportFormats"));
    m_formats->setAccessibleName(QStringLiteral("Export format"));
    m_formats->setFixedHeight(236);
    const QColor accent = SettingsLook::accentColor(this);
    {
        // A light selection, so the accent-coloured symbols and the texts of the chosen row stay readable.
        QPalette palette = m_formats->palette();
        QColor selection = accent;
        selection.setAlphaF(0.18);
        // Both groups are set so the chosen row looks the same while the window is inactive. The
        // highlighted text goes back to the normal text colour, as the usual one is meant for a
        // solid fill.
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Highlight, selection);
            palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
        }
        m_formats->setPalette(palette);
    }
    // Rows are added in the order of allCases(), so a row number is also an index into that list.
    // The row handler below and refresh() both count on it; sorting or filtering the rows here
    // would select the wrong format.
    for (ExportFormat format : ExportFormats::allCases()) {
        auto* entry = new QListWidgetItem(m_formats);
        entry->setData(Qt::UserRole, int(format));
        // The item has no text of its own because its widget draws everything, so assistive tools
        // get the name from here.
        entry->setData(Qt::AccessibleTextRole, ExportFormats::displayName(format));
        auto* rowWidget = new QWidget;
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(6, 4, 6, 4);
        row->setSpacing(12);
        auto* icon = new QLabel(rowWidget);
        icon->setFixedWidth(26);
        icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        icon->setPixmap(exportSymbol(formatSymbol(format), accent, symbolSize(Size::title3)));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = column(3);
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(6);
        nameRow->addWidget(SettingsLook::label(ExportFormats::displayName(format), Size::headline, rowWidget));
        if (const auto badge = formatBadge(format))
            nameRow->addWidget(SettingsLook::badge(*badge, accent, rowWidget));
        nameRow->addStretch(1);
        texts->addLayout(nameRow);
        texts->addWidget(SettingsLook::label(ExportFormats::fidelityNote(format), Size::callout, rowWidget,
                                             QFont::Normal, true, true));
        row->addLayout(texts, 1);
        // The list takes ownership of the row widget, which was created without a parent.
        m_formats->setItemWidget(entry, rowWidget);
    }
    connect(m_formats, &QListWidget::currentRowChanged, this, [this](int row) {
        // The list reports -1 when no row is current, and that must not reach the lookup.
        if (row >= 0 && row < ExportFormats::allCases().size())
            m_controller->setFormat(ExportFormats::allCases().at(row));
    });
    groups->addWidget(m_formats);

    // Options: up to three switches, each with its help under it.
    auto* options = column(10);
    // The help lines up with the label of the switch and not with its box: an indicator of 16
    // pixels and a spacing of 6 give an indent of 22.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth)
        + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    for (int i = 0; i < 3; ++i) {
        m_switchRows[i] = new QWidget(m_vaultGroups);
        auto* lines = column(2, m_switchRows[i]);
        m_switches[i] = new QCheckBox(m_switchRows[i]);
        m_switchHelp[i] = SettingsLook::label({}, Size::caption, m_switchRows[i], QFont::Normal, true, true);
        m_switchHelp[i]->setContentsMargins(indent, 0, 0, 0);
        lines->addWidget(m_switches[i]);
        lines->addWidget(m_switchHelp[i]);
        options->addWidget(m_switchRows[i]);
        // The toggled signal also fires when code sets the box, so refresh() blocks it while
        // writing. The index is captured by value, since the loop variable is gone by the time a
        // switch is used.
        connect(m_switches[i], &QCheckBox::toggled, this, [this, i](bool on) {
            switch (Option(i)) {
            case Option::resolveWikilinks: m_controller->setResolveWikilinks(on); break;
            case Option::includeFrontmatter: m_controller->setIncludeFrontmatter(on); break;
            case Option::includeAttachments: m_controller->setIncludeAttachments(on); break;
            }
        });
    }
    // Named through switchIndex() so that a name stays with the option its handler serves, even if
    // the enum is reordered.
    m_switches[switchIndex(Option::resolveWikilinks)]->setObjectName(QStringLiteral("exportResolveWikilinks"));
    m_switches[switchIndex(Option::includeFrontmatter)]->setObjectName(QStringLiteral("exportIncludeFrontmatter"));
    m_switches[switchIndex(Option::includeAttachments)]->setObjectName(QStringLiteral("exportIncludeAttachments"));
    groups->addLayout(options);
    layout->addWidget(m_vaultGroups);
    return step;
}

// Holds two looks of one step: title, value and path while progress can be measured, or a single
// sentence while it can't. The bar is shared, and refresh() switches it between the two.
QWidget* ExportView::buildRunningStep()
{
    auto* step = new QWidget(this);
    step->setObjectName(QStringLiteral("exportRunningStep"));
    auto* layout = column(16, step);

    auto* progress = column(6);
    m_determinate = new QWidget(step);
    auto* titleRow = new QHBoxLayout(m_determinate);
    titleRow->setContentsMargins(0, 0, 0, 0);
    m_progressTitle = SettingsLook::label({}, Size::body, m_determinate);
    m_progressValue = SettingsLook::label({}, Size::body, m_determinate, QFont::Normal, true);
    m_progressValue->setObjectName(QStringLiteral("exportProgressValue"));
    titleRow->addWidget(m_progressTitle);
    titleRow->addStretch(1);
    titleRow->addWidget(m_progressValue);
    progress->addWidget(m_determinate);
    m_bar = new QProgressBar(step);
    m_bar->setObjectName(QStringLiteral("exportProgress"));
    // The value has its own label above the bar, so the bar doesn't print a second one.
    m_bar->setTextVisible(false);
    progress->addWidget(m_bar);
    auto* path = new MiddleElidedLabel(step);
    path->setFont(SettingsLook::font(Size::callout));
    SettingsLook::makeSecondary(path);
    // The member has a more general type and refresh() casts it back without a check, so it must
    // go on pointing to a MiddleElidedLabel. The same holds for the result folder and the footer's
    // summary.
    m_currentPath = path;
    m_currentPath->setObjectName(QStringLiteral("exportCurrentPath"));
    progress->addWidget(m_currentPath);
    m_building = SettingsLook::label({}, Size::callout, step, QFont::Normal, true, true);
    m_building->setObjectName(QStringLiteral("exportBuilding"));
    progress->addWidget(m_building);
    layout->addLayout(progress);

    m_runningNotice = new ExportNoticeBox({}, SettingsLook::accentColor(this), {}, {}, nullptr, step);
    m_runningNotice->setObjectName(QStringLiteral("exportRunningNotice"));
    layout->addWidget(m_runningNotice);
    return step;
}

// Holds two alternatives in one step, the headline for other outcomes and the card for a written
// result; refresh() shows exactly one of them.
QWidget* ExportView::buildFinishedStep()
{
    auto* step = new QWidget(this);
    step->setObjectName(QStringLiteral("exportFinishedStep"));
    auto* layout = column(0, step);

    // Cancelled, or finished without saying where: a headline and a sentence.
    m_finishedHeadline = new QWidget(step);
    auto* headline = column(12, m_finishedHeadline);
    auto* headlineRow = new QHBoxLayout;
    headlineRow->setSpacing(6);
    m_finishedHeadlineIcon = new QLabel(m_finishedHeadline);
    m_finishedHeadlineText = SettingsLook::label({}, Size::title3, m_finishedHeadline, QFont::DemiBold);
    m_finishedHeadlineText->setObjectName(QStringLiteral("exportFinishedHeadline"));
    SettingsLook::setTextColor(m_finishedHeadlineText, SettingsLook::warningColor());
    headlineRow->addWidget(m_finishedHeadlineIcon);
    headlineRow->addWidget(m_finishedHeadlineText, 1);
    headline->addLayout(headlineRow);
    m_finishedHeadlineDetail = SettingsLook::label({}, Size::body, m_finishedHeadline, QFont::Normal, true, true);
    m_finishedHeadlineDetail->setObjectName(QStringLiteral("exportFinishedDetail"));
    headline->addWidget(m_finishedHeadlineDetail);
    layout->addWidget(m_finishedHeadline);

    // Written: what and where, and what the format carries.
    m_written = new QWidget(step);
    auto* written = column(16, m_written);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* check = new QLabel(m_written);
    check->setPixmap(exportSymbol(QStringLiteral("checkmark.circle.fill"), SettingsLook::successColor(), 34));
    top->addWidget(check, 0, Qt::AlignTop);
    auto* where = column(4);
    m_resultName = SettingsLook::label({}, Size::title3, m_written, QFont::DemiBold, false, true);
    m_resultName->setObjectName(QStringLiteral("exportResultName"));
    auto* folder = new MiddleElidedLabel(m_written);
    folder->setFont(SettingsLook::font(Size::callout));
    SettingsLook::makeSecondary(folder);
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_resultFolder = folder;
    m_resultFolder->setObjectName(QStringLiteral("exportResultFolder"));
    where->addWidget(m_resultName);
    where->addWidget(m_resultFolder);
    top->addLayout(where, 1);
    written->addLayout(top);
    // A child of the written part, so it appears and disappears together with the result's name
    // and folder.
    m_finishedNotice = new ExportNoticeBox({}, SettingsLook::accentColor(this), {}, {}, nullptr, m_written);
    m_finishedNotice->setObjectName(QStringLiteral("exportFinishedNotice"));
    written->addWidget(m_finishedNotice);
    layout->addWidget(m_written);
    return step;
}

// The reason is the one part that changes; refresh() fills it, and the other texts are fixed here.
QWidget* ExportView::buildFailedStep()
{
    auto* step = new QWidget(this);
    step->setObjectName(QStringLiteral("exportFailedStep"));
    auto* layout = column(14, step);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* icon = new QLabel(step);
    icon->setPixmap(exportSymbol(QStringLiteral("exclamationmark.triangle.fill"), SettingsLook::warningColor(), 34));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = column(6);
    texts->addWidget(
        SettingsLook::label(QStringLiteral("Vesk couldn't finish this export"), Size::title3, step, QFont::DemiBold));
    m_failure = SettingsLook::label({}, Size::callout, step, QFont::Normal, false, true);
    m_failure->setObjectName(QStringLiteral("exportFailure"));
    // Lets the user copy the reason, for example to search for it.
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(m_failure);
    top->addLayout(texts, 1);
    layout->addLayout(top);
    layout->addWidget(SettingsLook::label(QStringLiteral("Nothing was written to the destination, and nothing in your "
                                                         "vault changed \u2014 export never writes to it."),
                                          Size::callout, step, QFont::Normal, true, true));
    return step;
}

QWidget* ExportView::buildFooter()
{
    QFrame* footer = materialBar(this, QStringLiteral("exportFooter"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(10);
    auto* summary = new MiddleElidedLabel(footer);
    summary->setFont(SettingsLook::font(Size::callout));
    SettingsLook::makeSecondary(summary);
    m_summary = summary;
    m_summary->setObjectName(QStringLiteral("exportSummary"));
    // A stretch of 100 against the spacer's 1 gives the summary nearly all the spare width: of 303
    // spare pixels it gets about 300.
    row->addWidget(m_summary, 100);
    row->addStretch(1); // keeps the buttons at their size while the summary is hidden
    // The loop below stores each button at its action's value and not in footer order, so the
    // slots must exist beforehand. Every action's value has to be below five; a new action needs
    // another slot here and an entry in footerOrder.
    for (int i = 0; i < 5; ++i)
        m_buttons << nullptr;
    for (FooterAction action : footerOrder) {
        auto* button = new QPushButton(footer);
        button->setAutoDefault(false);
        button->setObjectName(QStringLiteral("exportButton%1").arg(int(action)));
        connect(button, &QPushButton::clicked, this, [this, action] { trigger(action); });
        row->addWidget(button);
        m_buttons[int(action)] = button;
    }
    return footer;
}

// An index outside the list gives a null pointer instead of failing, so a caller with an unlisted
// action has to expect null.
QPushButton* ExportView::footerButton(FooterAction action) const { return m_buttons.value(int(action)); }

// Redraws the whole sheet from one snapshot. It keeps no record of what changed and can be called
// at any time after construction; hidden steps are filled too, so they are current when shown.
void ExportView::refresh()
{
    // Taken once, so that header, steps and footer can't disagree about the phase or the vault.
    const ExportSheetState s = state();
    using Phase = ExportController::Phase;

    m_headerTitle->setText(headerTitle(s));
    m_headerSubtitle->setText(headerSubtitle(s));
    m_configureStep->setVisible(s.phase == Phase::configure);
    m_runningStep->setVisible(s.phase == Phase::running);
    m_finishedStep->setVisible(s.phase == Phase::finished);
    m_failedStep->setVisible(s.phase == Phase::failed);

    // Configure
    m_noVault->setVisible(!s.vaultName);
    m_vaultGroups->setVisible(s.vaultName.has_value());
    {
        // Writing the state into a control must not come back as a user's choice. The blocker
        // lasts to the end of its braces, which is why these blocks are scoped.
        const QSignalBlocker blockScope(m_scopeGroup);
        m_noteSegment->setText(noteScopeLabel(s));
        (s.scope == ExportScope::note ? m_noteSegment : m_vaultSegment)->setChecked(true);
    }
    m_scopeDetail->setText(scopeDetail(s));
    {
        const QSignalBlocker blockFormats(m_formats);
        // If the format were missing from the list, the index of -1 would leave no row current.
        m_formats->setCurrentRow(int(ExportFormats::allCases().indexOf(s.format)));
    }
    // Starts with all switches hidden and then shows those that optionSwitches() returns, so an
    // option that doesn't apply to the present choice disappears.
    for (QWidget* row : m_switchRows)
        row->setVisible(false);
    for (const OptionSwitch& item : optionSwitches(s)) {
        const int i = switchIndex(item.option);
        // Without this setChecked() would call back into the controller in the middle of the
        // redraw.
        const QSignalBlocker blockSwitch(m_switches[i]);
        m_switches[i]->setText(item.label);
        m_switches[i]->setChecked(item.on);
        m_switchHelp[i]->setText(item.help);
        m_switchRows[i]->setVisible(true);
    }

    // Running
    const ProgressLine line = progressLine(s);
    m_determinate->setVisible(line.determinate);
    m_currentPath->setVisible(line.determinate);
    m_building->setVisible(!line.determinate);
    if (line.determinate) {
        m_bar->setRange(0, 1000);
        // The bar counts in thousandths for smooth movement: 37 of 120 is a fraction of 0.3083 and
        // becomes 308, with the rest cut off.
        m_bar->setValue(int(line.fraction * 1000));
        m_progressTitle->setText(line.title);
        m_progressValue->setText(line.value);
        static_cast<MiddleElidedLabel*>(m_currentPath)->setFullText(line.currentPath);
    } else {
        // An empty range from 0 to 0 makes the bar show a busy animation; the other branch has to
        // set 1000 again to get out of it.
        m_bar->setRange(0, 0);
        m_building->setText(line.building);
    }
    const Notice running = runningNotice(s);
    m_runningNotice->setNotice(running.symbol, tintColor(running.tint, this), running.title, running.detail);

    // Finished
    const FinishedCase finished = finishedCase(s);
    m_finishedHeadline->setVisible(finished != FinishedCase::written);
    m_written->setVisible(finished == FinishedCase::written);
    // The result's name and folder are asked for in this case alone; the other cases take their
    // title and sentence from the headline notice.
    if (finished == FinishedCase::written) {
        m_resultName->setText(resultName(s));
        static_cast<MiddleElidedLabel*>(m_resultFolder)->setFullText(resultFolder(s));
        const Notice notice = finishedNotice(s);
        m_finishedNotice->setNotice(notice.symbol, tintColor(notice.tint, this), notice.title, notice.detail);
    } else {
        const Notice notice = finishedHeadline(s);
        m_finishedHeadlineIcon->setPixmap(exportSymbol(notice.symbol, tintColor(notice.tint, this), symbolSize(Size::title3)));
        m_finishedHeadlineText->setText(notice.title);
        m_finishedHeadlineDetail->setText(notice.detail);
    }

    // Failed
    m_failure->setText(s.failure.value_or(QString()));

    // Footer
    m_summary->setVisible(s.phase == Phase::configure && s.vaultName.has_value());
    static_cast<MiddleElidedLabel*>(m_summary)->setFullText(pendingSummary(s));
    // Clears the old set first. The default mark is removed as well, so a button that is about to
    // be hidden can't stay the one Return presses.
    for (QPushButton* button : m_buttons) {
        button->setVisible(false);
        button->setDefault(false);
    }
    for (const FooterButton& spec : footerButtons(s)) {
        QPushButton* button = footerButton(spec.action);
        button->setText(spec.label);
        // Room around the label, which the desktop's style may draw tight against the frame.
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(spec.label) + 32);
        button->setEnabled(spec.enabled);
        button->setFlat(spec.borderless);
        button->setDefault(spec.defaultAction);
        // Has to follow setText(), which replaces a button's shortcut with the mnemonic in the
        // label or clears it. An empty entry also removes a shortcut left from an earlier phase.
        button->setShortcut(spec.shortcut.isEmpty() ? QKeySequence() : QKeySequence(spec.shortcut));
        button->setVisible(true);
    }
    // A step that ends the export puts the focus on Done, the button Return presses, in place of whatever
    // the hidden step held.
    if (s.phase != m_shownPhase) {
        m_shownPhase = s.phase;
        if (s.phase == Phase::finished || s.phase == Phase::failed)
            footerButton(FooterAction::close)->setFocus(Qt::OtherFocusReason);
    }
}

// The single place where a footer action is carried out, for clicks as well as for reject().
// Except for closing, it leaves the drawing to the controller's changed signal.
void ExportView::trigger(FooterAction action)
{
    switch (action) {
    case FooterAction::close: dismiss(); return;
    case FooterAction::chooseDestination: chooseDestinationAndStart(); return;
    case FooterAction::cancelExport: m_controller->cancel(); return;
    case FooterAction::showInFileManager:
        // There may be no result, as after a cancelled export; then nothing is opened.
        if (m_controller->result())
            m_seams.showInFileManager(*m_controller->result());
        return;
    case FooterAction::startOver: m_controller->reset(); return;
    }
}

// Asks for a folder and starts the export there. The panel runs while the rest of the program goes
// on, so what was checked before it is checked again after it.
void ExportView::chooseDestinationAndStart()
{
    if (!m_workspace || !m_workspace->vault() || !canExport(state()))
        return;
    // Used for the panel's message only; the export itself works from values read after the panel
    // closes.
    const ExportSheetState before = state();
    // The panel takes the keyboard; the sheet takes it back when the panel goes, accepted or not, so that
    // Return (Done, once the export finishes) reaches the sheet even without a window manager.
    const KeyboardReturn keyboardBack(this);
    const std::optional<QString> folder =
        m_seams.chooseFolder(this, {downloadsFolder(), QStringLiteral("Export Here"), destinationMessage(before)});
    keyboardBack.restore();
    // Covers a cancelled panel, an empty path and a vault that was closed meanwhile. In each case
    // the sheet stays as it was, with no failure shown.
    if (!folder || folder->isEmpty() || !m_workspace || !m_workspace->vault())
        return;
    // The selection may have changed while the panel was open: read it again.
    const std::optional<Note> note = m_workspace->selectedNote();
    // With the note scope and no note left there is nothing to export, so the user is told instead
    // of the export being widened to the vault.
    if (m_controller->scope() == ExportScope::note && !note) {
        m_controller->reportFailure(noteGoneMessage());
        return;
    }
    m_controller->start(*m_workspace->vault(), note, *folder);
}

// Escape arrives here. Rather than closing the sheet, it presses whichever footer button the
// present phase marks as its cancel action, so its meaning follows the phase. If that button is
// disabled, or no button is marked, the key does nothing.
void ExportView::reject()
{
    for (const FooterButton& spec : footerButtons(state())) {
        if (spec.cancelAction) {
            if (spec.enabled)
                trigger(spec.action);
            return;
        }
    }
}

// Stops a running export and closes the dialog, whether asked by the footer's button or by the
// window being closed.
void ExportView::dismiss()
{
    if (m_dismissed)
        return;
    // Set before the calls below, so that a close event or signal they cause stops at the check
    // above.
    m_dismissed = true;
    m_controller->cancel();
    // The base class is called directly because reject() is overridden here and would only press a
    // footer button.
    QDialog::done(QDialog::Rejected);
}

void ExportView::showEvent(QShowEvent* event)
{
    // A sheet that was dismissed and is shown again must be closable again.
    m_dismissed = false;
    // The starting scope is picked only while the controller is unprepared, so showing the sheet
    // again doesn't undo the user's choice.
    if (!m_controller->prepared()) {
        m_controller->setPrepared(true);
        const bool noteSelected = m_workspace && m_workspace->selectedNote();
        // Starts with the single note if one is selected, otherwise with the whole vault.
        m_controller->setScope(noteSelected ? ExportScope::note : ExportScope::vault);
        // Brings the visibility of the groups up to date before the focus check that follows.
        refresh();
        // The arrow keys choose the format at once; Return still reaches the default button.
        if (m_formats->isVisibleTo(this))
            m_formats->setFocus();
    }
    QDialog::showEvent(event);
    // Row heights depend on the real width of the viewport, so they are measured again once the
    // sheet is being shown.
    static_cast<FormatList*>(m_formats)->fitRows();
}

void ExportView::closeEvent(QCloseEvent* event)
{
    // Closed by the system (the window's close button, the main window going): the sheet goes in every phase.
    dismiss();
    // QDialog's own handler closes through reject(), which here may do no more than cancel the
    // export, so this one accepts the event itself.
    event->accept();
}

} // namespace vesk
