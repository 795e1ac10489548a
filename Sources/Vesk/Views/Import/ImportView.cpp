/*
 * Drives the import sheet as a view over an ImportController: clicks and list selections call the
 * controller, its changed signal comes back to refresh, and refresh brings the header, the step in
 * the scroll area and the footer in line with the current phase. Header and footer are redone on
 * each refresh, but the step only when a key made from what it shows differs from the last one.
 * Widgets being replaced are hidden and deleted later, since the click that caused the change may
 * have come from one of them. Escape and the window's close button have their own rules per phase,
 * so work in progress is not closed over.
 */
#include "Views/Import/ImportView.h"

#include "Model/Import/ImportTexts.h"
#include "Model/Import/WorkspaceImport.h"
#include "Model/Workspace/Workspace.h"
#include "Settings/SettingsLook.h"
#include "Support/KeyboardReturn.h"
#include "Support/OpenSafely.h"
#include "Views/Import/ImportBlocks.h"
#include "Views/Import/ImportLists.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk {

using Phase = ImportController::Phase;

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A leading-aligned column with the step's spacing, inset 24 on every side.
QVBoxLayout* stepColumn(QWidget* step, int spacing)
{
    // Constructing the layout with the step installs it there, which is how rebuildContent finds
    // it again through step->layout() to add the closing stretch.
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignTop);
    return column;
}

// Gives the gap between a step's parts. The switch has no default, so a compiler that warns about
// unhandled enumerators points here when a phase is added; the last return covers a value outside
// the enum.
int stepSpacing(Phase phase)
{
    switch (phase) {
    case Phase::choose:
    case Phase::running: return 16;
    case Phase::scanning: return 14;
    case Phase::review:
    case Phase::finished:
    case Phase::failed: return 18;
    }
    return 16;
}

// Names the symbol drawn beside a source in the choose step's list. A kind outside the cases
// yields an empty name.
QString symbolOf(ImportSourceKind kind)
{
    switch (kind) {
    case ImportSourceKind::obsidian: return QStringLiteral("square.stack.3d.up");
    case ImportSourceKind::notion: return QStringLiteral("doc.zipper");
    case ImportSourceKind::appleNotes: return QStringLiteral("note.text");
    case ImportSourceKind::oneNote: return QStringLiteral("n.square");
    }
    return {};
}

} // namespace

// The order matters here: the options must be complete before they are moved into the controller,
// and the header labels, scroll area and footer layout must exist before the closing refresh,
// which writes to all three.
ImportView::ImportView(Workspace* workspace, ImportController::Options options, Seams seams, QWidget* parent)
    : QDialog(parent)
    , m_workspace(workspace)
    , m_importWorkspace(std::make_shared<WorkspaceImport>(workspace))
    , m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("importSheet"));
    setWindowTitle(QStringLiteral("Import Notes"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(minimumWidth, minimumHeight);
    setMaximumSize(maximumWidth, maximumHeight);
    resize(idealWidth, idealHeight);
    // The default is filled in only when the caller gave no reveal function, so a caller can put
    // its own in place of the file manager.
    if (!m_seams.reveal)
        m_seams.reveal = [](const QString& path) { OpenSafely::revealInFileManager({path}); };
    // The lambda holds a bare this. The controller it is handed to is a child of this dialog, so
    // it is deleted along with it.
    if (!options.pickSource)
        options.pickSource = [this](ImportSourceKind kind, const importsource::SourceChoice& choice) {
            return pickSource(kind, choice);
        };
    // The options are moved from here on; anything that sets a field of them has to come earlier.
    m_controller = new ImportController(std::move(options), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("importHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 20, 14);
    headerRow->setSpacing(12);
    headerRow->addWidget(importlook::symbolLabel(QStringLiteral("square.and.arrow.down"), 28, importlook::accent(this),
                                                 30, header),
                         0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_headerTitle = importlook::textLabel(QString(), header, 1.1, QFont::DemiBold, false, false);
    m_headerTitle->setObjectName(QStringLiteral("headerTitle"));
    titles->addWidget(m_headerTitle);
    m_headerSubtitle = importlook::textLabel(QString(), header, 0.95, -1, true);
    m_headerSubtitle->setObjectName(QStringLiteral("headerSubtitle"));
    titles->addWidget(m_headerSubtitle);
    headerRow->addLayout(titles, 1);
    layout->addWidget(header);
    layout->addWidget(divider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("importContent"));
    // The step is resized to the viewport. With the horizontal bar off as well, its width follows
    // the sheet's, so long texts wrap or are cut and the step scrolls only up and down.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The stretch of 1 gives the scroll area all height that the header, dividers and footer leave
    // over, which keeps the footer at the bottom edge.
    layout->addWidget(m_scroll, 1);
    layout->addWidget(divider(this));

    m_footerBar = new QWidget(this);
    m_footerBar->setObjectName(QStringLiteral("importFooter"));
    m_footer = new QHBoxLayout(m_footerBar);
    m_footer->setContentsMargins(20, 14, 20, 14);
    m_footer->setSpacing(10);
    layout->addWidget(m_footerBar);

    // The two signals are kept apart so that progress ticks during a run do not go through
    // refresh, which would throw away and remake the footer's buttons each time.
    connect(m_controller, &ImportController::changed, this, &ImportView::refresh);
    connect(m_controller, &ImportController::progressChanged, this, &ImportView::refreshProgress);
    if (workspace)
        connect(workspace, &Workspace::vaultChanged, this, &ImportView::refresh);
    // Builds the first step: the joined key contains separators even when its fields are empty, so
    // it cannot equal an empty stored key.
    refresh();
}

// The controller goes with the sheet; work it started keeps running and finds it gone.
ImportView::~ImportView() = default;

// Gives nullopt both when there is no workspace and when the workspace has no vault open. Callers
// treat the two alike, as having nowhere to copy to.
std::optional<QString> ImportView::vaultRoot() const
{
    if (m_workspace && m_workspace->vault())
        return m_workspace->vault()->root();
    return std::nullopt;
}

// May run many times within one phase, so it has to be repeatable: the key decides between
// building a new step, updating the choose step's notices, and leaving the step alone.
void ImportView::refresh()
{
    rebuildHeader();
    // The step is built again only when what it shows changed: the kind and the vault change only the choose
    // step's notices, and progress only the running step's bar.
    const ImportController& c = *m_controller;
    QStringList key{QString::number(int(c.phase())),
                    QString::number(quintptr(c.plan().get())),
                    QString::number(quintptr(c.report().get())),
                    c.failure() ? c.failure()->title + c.failure()->detail : QString(),
                    QString::number(c.stopRequested()),
                    QString::number(c.didBeginWriting()),
                    c.quarantineFolder().value_or(QStringLiteral("\u0001")),
                    QString::number(c.cleanupDone()),
                    c.cleanupResult().value_or(QStringLiteral("\u0001"))};
    // Outside the choose step these three do force a rebuild, as the plan step shows texts that
    // depend on them. In the choose step, moving from one source to another leaves the key equal,
    // so the list being navigated survives and keeps the keyboard.
    if (c.phase() != Phase::choose)
        key << QString::number(int(c.kind())) << vaultRoot().value_or(QString())
            << QString::number(int(c.obsidianMode()));
    // The separator keeps neighbouring fields apart: without it "1" and "23" would join to the
    // same text as "12" and "3".
    const QString joined = key.join(QChar(0x1F));
    if (joined != m_contentKey) {
        m_contentKey = joined;
        rebuildContent();
    } else if (c.phase() == Phase::choose) {
        refreshChooseNotices();
    }
    rebuildFooter();
    // The controller's flag stays set while the question is on screen, and refresh can run again
    // in that time. The second condition stops another box from being stacked on the first.
    if (c.confirmingCleanup() && !m_askingCleanup)
        askCleanup();
}

void ImportView::rebuildHeader()
{
    const ImportController& c = *m_controller;
    m_headerTitle->setText(importtexts::headerTitle(c.phase(), c.kind(), c.stopRequested()));
    m_headerSubtitle->setText(importtexts::headerSubtitle(c.phase(), c.stopRequested()));
}

// Makes the widget for the current phase and swaps it into the scroll area. The step builders
// return widgets without a parent; setWidget takes ownership at the end.
void ImportView::rebuildContent()
{
    const ImportController& c = *m_controller;
    QWidget* step = nullptr;
    switch (c.phase()) {
    case Phase::choose: step = chooseStep(); break;
    case Phase::scanning: step = scanningStep(); break;
    case Phase::review: step = c.plan() ? planStep(c.plan()) : nullptr; break;
    case Phase::running: step = runningStep(); break;
    case Phase::finished: step = c.report() ? reportStep(c.report()) : nullptr; break;
    case Phase::failed: step = c.failure() ? failureStep(*c.failure()) : nullptr; break;
    }
    // Reached when a phase lacks the object it shows, such as review without a plan. An empty step
    // takes its place, so the code below can rely on a widget.
    if (!step) {
        step = new QWidget;
        stepColumn(step, stepSpacing(c.phase()));
    }
    step->setObjectName(QStringLiteral("importStep"));
    // The step's parts sit at the top at their own heights; what is left of the area stays empty below them.
    if (auto* column = qobject_cast<QVBoxLayout*>(step->layout()))
        column->addStretch(1);
    // The old step may hold the button whose click led here: it goes once the click has been handled.
    if (QWidget* old = m_scroll->takeWidget()) {
        // takeWidget hands ownership back to this method. Had the old step been left in place,
        // setWidget would delete it at once, in the middle of its own click.
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(step);
    // The keyboard starts in the source list, on the current source: the arrow keys move between sources, and
    // Return presses the footer's default button for the source chosen. (Set once the step is in the sheet: a
    // focus set inside a step not yet placed never reaches the window.)
    if (c.phase() == Phase::choose && m_sourceList)
        m_sourceList->setFocus(Qt::OtherFocusReason);
    // The step can be rebuilt during a run, because stopRequested is part of the key: pressing
    // Stop makes a new one. Calling this by hand avoids waiting for the next progressChanged.
    if (c.phase() == Phase::running)
        refreshProgress();
}

// Appends at the trailing end, so the order of calls is the order on screen. Push buttons in a
// dialog are auto-default unless told otherwise, and a focused one would then take Return from the
// button meant to have it; hence the explicit false.
QPushButton* ImportView::addFooterButton(const QString& title, const QString& name)
{
    auto* button = new QPushButton(title, m_footerBar);
    button->setObjectName(name);
    button->setAutoDefault(false);
    SettingsLook::giveTitleRoom(button);
    m_footer->addWidget(button);
    return button;
}

// Finds a button by its exact title, or returns null. Only the layout is searched, so old buttons
// that are still waiting for deletion are not found. Stretches have no widget, and the cast turns
// that null into a skip.
QPushButton* ImportView::footerButton(const QString& title) const
{
    for (int i = 0; i < m_footer->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(m_footer->itemAt(i)->widget()); button && button->text() == title)
            return button;
    return nullptr;
}

// Clears the bar and fills it again for the current phase, so enabled states are set once at
// creation and need no updating: a change in the controller or the vault brings new buttons.
void ImportView::rebuildFooter()
{
    // takeAt gives up the layout item but not the widget, which still belongs to the footer bar.
    // Both have to be released, and the widget is hidden because it would otherwise stay visible
    // until the event loop deletes it.
    while (QLayoutItem* item = m_footer->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    ImportController& c = *m_controller;
    const auto prominent = SettingsLook::makeProminent;
    // Review is the only phase with something at the leading edge: Back, which drops the plan but
    // leaves the sheet open, and the summary, which takes the free width.
    if (c.phase() == Phase::review) {
        QPushButton* back = addFooterButton(QStringLiteral("Back"), QStringLiteral("backButton"));
        back->setFlat(true);
        connect(back, &QPushButton::clicked, m_controller, &ImportController::discardPlan);
        if (c.plan()) {
            auto* summary = new ImportElidedLabel(c.plan()->summary(), m_footerBar);
            summary->setObjectName(QStringLiteral("planSummary"));
            summary->setForegroundRole(QPalette::PlaceholderText);
            QFont font = summary->font();
            font.setPointSizeF(font.pointSizeF() * 0.95);
            summary->setFont(font);
            m_footer->addWidget(summary, 1);
        }
    }
    // Pushes the buttons to the trailing edge. With a plan in review the summary's stretch of 1
    // already does that, and a second stretch would halve its room.
    if (c.phase() != Phase::review || !c.plan())
        m_footer->addStretch(1);

    switch (c.phase()) {
    case Phase::choose: {
        QPushButton* cancel = addFooterButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
        connect(cancel, &QPushButton::clicked, this, [this] { QDialog::reject(); });
        // A source normally needs an open vault to import into. Obsidian is let through without
        // one, since its vault can be opened where it is.
        const bool canScan = vaultRoot() || c.kind() == ImportSourceKind::obsidian;
        const std::vector<importsource::SourceChoice> ways = importsource::choices(c.kind());
        // The default way last, at the trailing edge where Return's button sits.
        for (int i = int(ways.size()) - 1; i >= 0; --i) {
            // With two ways the loop runs i = 1, then i = 0, so way 0 ends up last and is the
            // prominent one. Name and click both carry the original index, not the position on
            // screen. The size is cast to int before 1 is taken off, so an empty list starts at -1
            // and adds nothing.
            QPushButton* source = addFooterButton(ways[size_t(i)].buttonTitle, QStringLiteral("sourceButton") + QString::number(i));
            source->setEnabled(canScan && importsource::isAvailable(c.kind()));
            if (i == 0)
                prominent(source);
            connect(source, &QPushButton::clicked, m_controller, [this, i] { m_controller->chooseSource(i); });
        }
        break;
    }
    case Phase::scanning: {
        QPushButton* cancel = addFooterButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
        connect(cancel, &QPushButton::clicked, m_controller, &ImportController::discardPlan);
        break;
    }
    case Phase::review: {
        QPushButton* cancel = addFooterButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
        // Unlike Back, this also closes the sheet. The base class's reject is called directly
        // because the override here decides by phase, and discarding the plan may already have
        // changed it.
        connect(cancel, &QPushButton::clicked, this, [this] {
            m_controller->discardPlan();
            QDialog::reject();
        });
        const ImportPlan* plan = c.plan().get();
        QPushButton* confirm = addFooterButton(importtexts::confirmTitle(plan), QStringLiteral("confirmButton"));
        // Blocked plans cannot be started, and a plan that copies files needs a vault to copy
        // into. A plan with copiesFiles false can be confirmed with no vault open.
        confirm->setEnabled(plan && !plan->isBlocked() && (!plan->copiesFiles || vaultRoot()));
        prominent(confirm);
        // The workspace adapter goes over as a shared pointer, so a run that keeps hold of it does
        // not depend on this dialog staying alive.
        connect(confirm, &QPushButton::clicked, this, [this] { m_controller->start(m_importWorkspace); });
        break;
    }
    case Phase::running: {
        QPushButton* stop = addFooterButton(QStringLiteral("Stop"), QStringLiteral("stopButton"));
        // Once a stop has been asked for, the next refresh makes this button disabled, which shows
        // that the request was taken while the run winds down.
        stop->setEnabled(!c.stopRequested());
        connect(stop, &QPushButton::clicked, m_controller, &ImportController::requestStop);
        break;
    }
    case Phase::finished: {
        if (c.resultFolder()) {
            QPushButton* reveal = addFooterButton(QStringLiteral("Show in File Manager"), QStringLiteral("revealButton"));
            reveal->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
            connect(reveal, &QPushButton::clicked, this, [this] {
                // Checked again at the time of the click, as the button was made from the state at
                // the last refresh.
                if (m_controller->resultFolder())
                    m_seams.reveal(*m_controller->resultFolder());
            });
        }
        QPushButton* done = addFooterButton(QStringLiteral("Done"), QStringLiteral("doneButton"));
        prominent(done);
        connect(done, &QPushButton::clicked, this, &QDialog::accept);
        break;
    }
    case Phase::failed: {
        QPushButton* over = addFooterButton(QStringLiteral("Start Over"), QStringLiteral("startOverButton"));
        connect(over, &QPushButton::clicked, m_controller, &ImportController::discardPlan);
        QPushButton* done = addFooterButton(QStringLiteral("Done"), QStringLiteral("doneButton"));
        prominent(done);
        connect(done, &QPushButton::clicked, this, &QDialog::accept);
        break;
    }
    }
}

// QDialog sends Escape here. Only choose and review close the sheet: scanning and failed go
// through discardPlan, running asks for a stop, and finished ignores the key because it has no
// cancel button. Code that really means to close calls QDialog::reject and so goes round this
// override.
void ImportView::reject()
{
    // Escape presses the phase's cancel button.
    switch (m_controller->phase()) {
    case Phase::choose: QDialog::reject(); return;
    case Phase::scanning: m_controller->discardPlan(); return;
    case Phase::review:
        m_controller->discardPlan();
        QDialog::reject();
        return;
    case Phase::running: m_controller->requestStop(); return;
    case Phase::finished: return;
    case Phase::failed: m_controller->discardPlan(); return;
    }
}

// Handles the window's own close button, which is stricter than Escape during work and looser
// after it: scanning and running refuse to close, while finished and failed do close. A plan under
// review is discarded first.
void ImportView::closeEvent(QCloseEvent* event)
{
    switch (m_controller->phase()) {
    case Phase::scanning:
    case Phase::running:
        // Only the sheet's own buttons act until the work has ended.
        event->ignore();
        return;
    case Phase::review: m_controller->discardPlan(); break;
    case Phase::choose:
    case Phase::finished:
    case Phase::failed: break;
    }
    event->accept();
    // Calls done instead of reject, because the override of reject does nothing in the finished
    // phase and does not close the sheet in the failed one.
    done(QDialog::Rejected);
}

// Asks for the source with a file dialog and blocks until it is answered. The choice carries all
// that the dialog needs, so the kind goes unused. Cancelling, or accepting with nothing selected,
// gives nullopt.
std::optional<QString> ImportView::pickSource(ImportSourceKind kind, const importsource::SourceChoice& choice)
{
    Q_UNUSED(kind);
    QFileDialog dialog(this, choice.buttonTitle.chopped(1), QDir::homePath());
    // Set before the other properties, because the message added further down needs Qt's own
    // dialog: a native one has no grid layout to put a label in.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(choice.folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (choice.folder)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!choice.nameFilter.isEmpty())
        dialog.setNameFilter(choice.nameFilter);
    if (!choice.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, choice.prompt);
    // This reaches into the layout Qt gives its dialog. If that is ever not a grid, the cast fails
    // and the dialog merely opens without the message.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* message = new QLabel(choice.message, &dialog);
        message->setWordWrap(true);
        // rowCount() is the index just past the last row, so the message gets a new row at the
        // bottom: with rows 0 to 3 it goes into row 4, across all columns.
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // The sheet takes the keyboard back when the dialog goes, even without a window manager.
    const bool accepted = KeyboardReturn::exec(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (!accepted)
        return std::nullopt;
    // Both file modes used above allow a single selection, and the check for an empty list has
    // already passed, so the first entry is the answer.
    return dialog.selectedFiles().front();
}

// Opens the question and returns at once; the answer arrives later in the finished handler. The
// flag is set before the box exists, so a refresh during the setup cannot open another.
void ImportView::askCleanup()
{
    m_askingCleanup = true;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("cleanupPrompt"));
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(QStringLiteral("Move the imported folder to the Trash?"));
    box->setInformativeText(m_controller->cleanupPrompt());
    QPushButton* move = box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(QStringLiteral("Keep It"), QMessageBox::RejectRole);
    // Keep It is both the default and the escape button, so pressing Return or Escape out of habit
    // leaves the folder where it is.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    box->setAttribute(Qt::WA_DeleteOnClose);
    KeyboardReturn::onFinished(box);
    connect(box, &QMessageBox::finished, this, [this, box, move] {
        // Only a click on the move button counts as consent. Closing the box in some other way is
        // taken as keeping the folder.
        const bool moving = box->clickedButton() == move;
        m_askingCleanup = false;
        if (moving) {
            // The vault is read when the question is answered, not when it was asked. Without a
            // workspace nullopt is passed on.
            m_controller->moveImportToTrash(m_workspace ? m_workspace->vault() : std::nullopt);
            // The workspace is reloaded only when the controller reports the cleanup as done, so a
            // move that did not succeed leaves it as it was.
            if (m_controller->cleanupDone() && m_workspace)
                m_workspace->reload();
        }
        // Cleared for either answer, since refresh asks again for as long as it is set with no box
        // open.
        m_controller->setConfirmingCleanup(false);
    });
    box->open();
}

// Returns a button without a parent, which the caller has to place. Clicking it moves nothing: it
// only sets the controller's confirming flag, which refresh answers by opening the question.
QWidget* ImportView::moveOffer()
{
    const QString folder = m_controller->quarantineFolder().value_or(QString());
    auto* button = new QPushButton(QStringLiteral("Move ") + folder + QStringLiteral(" to Trash\u2026"));
    button->setObjectName(QStringLiteral("moveOffer"));
    button->setAutoDefault(false);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, importlook::red());
    button->setPalette(palette);
    connect(button, &QPushButton::clicked, m_controller, [this] { m_controller->setConfirmingCleanup(true); });
    return button;
}

// ---- Choose step ----

QWidget* ImportView::chooseStep()
{
    auto* step = new QWidget;
    QVBoxLayout* column = stepColumn(step, stepSpacing(Phase::choose));
    column->addWidget(importlook::textLabel(QStringLiteral("Where are your notes now?"), step, 1.2, QFont::DemiBold));

    auto* list = new QListWidget(step);
    // Kept in a member because two methods outside this one need the list: rebuildContent gives it
    // the keyboard, and refreshChooseNotices keeps its current row in step with the kind.
    m_sourceList = list;
    list->setObjectName(QStringLiteral("importSourceList"));
    list->setAccessibleName(QStringLiteral("Import source"));
    list->setFixedHeight(260);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The chosen row is tinted, not filled with the highlight: the rows' symbols are drawn in the highlight
    // colour and would vanish into a full fill, and their labels keep the text colour they are readable in.
    const QColor tint = importlook::accent(this);
    // The accent colour is used at an alpha of 46 out of 255, about 18 percent. The :!active
    // selector is there so the tint stays the same when the window is not active.
    list->setStyleSheet(QStringLiteral("QListWidget::item:selected, QListWidget::item:selected:!active "
                                       "{ background-color: rgba(%1, %2, %3, 46); }")
                            .arg(tint.red())
                            .arg(tint.green())
                            .arg(tint.blue()));
    for (ImportSourceKind kind : importsource::allKinds) {
        auto* item = new QListWidgetItem(list);
        // The raw value is the row's identity. The selection handler turns it back into a kind,
        // and refreshChooseNotices compares it to find the current row, so neither depends on the
        // order of the rows.
        item->setData(Qt::UserRole, importsource::rawValue(kind));
        // Without flags the row can be neither selected nor reached with the arrow keys. The flags
        // do not affect the widget laid over the item, which is why that is disabled separately
        // below.
        if (!importsource::isAvailable(kind))
            item->setFlags(Qt::NoItemFlags);
        auto* row = new QWidget(list);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 5, 8, 5);
        rowLayout->setSpacing(12);
        QLabel* symbol = importlook::symbolLabel(symbolOf(kind), 24, importlook::accent(this), 30, row);
        rowLayout->addWidget(symbol, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(importlook::textLabel(importsource::name(kind), row, 1.0, QFont::DemiBold));
        texts->addWidget(importlook::textLabel(importtexts::sourceHint(kind), row, 0.95, -1, true));
        rowLayout->addLayout(texts, 1);
        row->setEnabled(importsource::isAvailable(kind));
        // Clicks pass through the row's widget to the list underneath, which does the selecting.
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        list->setItemWidget(item, row);
        // The list does not measure widgets placed on its items, so the height has to be passed on
        // by hand, with 4 pixels to spare. The width of 0 makes no demand and leaves that to the
        // list.
        item->setSizeHint(QSize(0, row->sizeHint().height() + 4));
        // Runs before the selection signal is connected, so showing the current kind does not set
        // it on the controller again.
        if (kind == m_controller->kind())
            list->setCurrentItem(item);
    }
    // The rows' heights follow the list's width once it is laid out: hints wrap.
    connect(list, &QListWidget::itemSelectionChanged, m_controller, [this, list] {
        const QList<QListWidgetItem*> selected = list->selectedItems();
        if (selected.isEmpty())
            return; // a selection of no row leaves the kind as it is
        if (const auto kind = importsource::fromRawValue(selected.front()->data(Qt::UserRole).toString()))
            m_controller->setKind(*kind);
    });
    column->addWidget(list);

    // The notices live in a container of their own, so they can be emptied and refilled while the
    // list above keeps its selection, scroll position and focus. The member must be set before
    // refreshChooseNotices is called, as that returns early without it.
    auto* notices = new QWidget(step);
    m_chooseNotices = notices;
    auto* noticeColumn = new QVBoxLayout(notices);
    noticeColumn->setContentsMargins(0, 0, 0, 0);
    noticeColumn->setSpacing(stepSpacing(Phase::choose));
    column->addWidget(notices);
    refreshChooseNotices();
    return step;
}

// Called when the choose step is built and again from refresh while the step stays. It starts from
// an empty column each time, so notices do not pile up, and does nothing when there is no
// container.
void ImportView::refreshChooseNotices()
{
    QWidget* notices = m_chooseNotices;
    if (!notices)
        return;
    // The static cast relies on chooseStep having installed a QVBoxLayout on this widget; the two
    // must be changed together.
    auto* column = static_cast<QVBoxLayout*>(notices->layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const ImportController& c = *m_controller;
    if (m_sourceList) {
        // The list follows the kind without answering its own change.
        const QSignalBlocker blocker(m_sourceList.data());
        for (int i = 0; i < m_sourceList->count(); ++i) {
            QListWidgetItem* item = m_sourceList->item(i);
            const bool current = item->data(Qt::UserRole).toString() == importsource::rawValue(c.kind());
            if (current && m_sourceList->currentItem() != item)
                m_sourceList->setCurrentItem(item);
        }
    }
    if (c.kind() == ImportSourceKind::obsidian) {
        column->addWidget(new ImportNoticeBox(
            QStringLiteral("lightbulb"), importlook::accent(this), QStringLiteral("Obsidian vaults don't need converting"),
            QStringLiteral("They are already folders of Markdown. Vesk can open yours where it sits \u2014 no copy, no "
                           "second version of the truth. You'll get that choice on the next screen."),
            nullptr, notices));
    }
    // This matches the footer's rule: for an available kind it appears in just the case where the
    // source buttons are disabled for want of a vault, and so explains them. It never appears
    // together with the Obsidian notice.
    if (!vaultRoot() && c.kind() != ImportSourceKind::obsidian && importsource::isAvailable(c.kind())) {
        auto* choose = new QPushButton(QStringLiteral("Choose a Vault Folder\u2026"));
        choose->setObjectName(QStringLiteral("chooseVaultButton"));
        choose->setAutoDefault(false);
        // Nothing is updated here directly. The workspace's vaultChanged signal leads to refresh,
        // which works out the notices and buttons from the new root.
        connect(choose, &QPushButton::clicked, this, [this] {
            if (m_workspace)
                m_workspace->chooseVault(Workspace::VaultLocationPreference::noPreference);
        });
        auto* box = new ImportNoticeBox(QStringLiteral("exclamationmark.triangle.fill"), importlook::orange(),
                                        QStringLiteral("No vault is open"), importtexts::noVaultDetail(c.kind()), choose,
                                        notices);
        box->setObjectName(QStringLiteral("noVaultNotice"));
        column->addWidget(box);
    }
    // All three must hold: something was written, the folder is known, and it has not been cleaned
    // up yet. A run that ended before its first write therefore makes no offer.
    if (c.didBeginWriting() && c.quarantineFolder() && !c.cleanupDone()) {
        column->addWidget(new ImportNoticeBox(
            QStringLiteral("trash"), importlook::orange(),
            QStringLiteral("The last import left \"") + *c.quarantineFolder() + QStringLiteral("\" in your vault"),
            QStringLiteral("It didn't finish. Move that folder to the Trash if you don't want what it wrote \u2014 "
                           "nothing outside it was touched, and the Trash is recoverable."),
            moveOffer(), notices));
    }
    // Shown independently of the offer above: after a completed cleanup it stands alone, and if
    // there is a result but the folder was not removed, both are visible.
    if (c.cleanupResult())
        column->addWidget(importlook::textLabel(*c.cleanupResult(), notices, 0.95, -1, true));
}

// ---- Scanning step ----

QWidget* ImportView::scanningStep()
{
    auto* step = new QWidget;
    QVBoxLayout* column = stepColumn(step, stepSpacing(Phase::scanning));
    auto* bar = new QProgressBar(step);
    // Equal bounds of 0 turn the bar into a busy indicator, as no total is given during a scan.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    column->addWidget(bar);
    column->addWidget(importlook::textLabel(importtexts::scanningText(m_controller->kind()), step, 1.0, -1, true));
    return step;
}

// ---- Plan step ----

QWidget* ImportView::planStep(const std::shared_ptr<const ImportPlan>& plan)
{
    auto* step = new QWidget;
    QVBoxLayout* column = stepColumn(step, stepSpacing(Phase::review));
    const ImportController& c = *m_controller;

    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(importlook::textLabel(plan->detectedFormat, step, 1.2, QFont::DemiBold));
    if (c.kind() != ImportSourceKind::appleNotes) {
        auto* source = new ImportElidedLabel(plan->source, step);
        source->setObjectName(QStringLiteral("planSource"));
        source->setForegroundRole(QPalette::PlaceholderText);
        source->setTextInteractionFlags(Qt::TextSelectableByMouse);
        heading->addWidget(source);
    }
    column->addLayout(heading);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    // Captures by reference, which is fine only because it is called within this method and not
    // stored. The count selects the singular or plural noun.
    const auto tile = [&](qint64 count, const QString& singular, const QString& plural) {
        tiles->addWidget(new ImportStatTile(QString::number(count), importtexts::noun(count, singular, plural), step));
    };
    // The note tile appears even at zero, while the others need at least 1: a plan with 12 notes,
    // 1 attachment and no databases gets two count tiles.
    tile(plan->noteCount(), QStringLiteral("note"), QStringLiteral("notes"));
    if (plan->attachmentCount() >= 1)
        tile(plan->attachmentCount(), QStringLiteral("attachment"), QStringLiteral("attachments"));
    if (plan->databaseCount() >= 1)
        tile(plan->databaseCount(), QStringLiteral("database"), QStringLiteral("databases"));
    if (plan->totalBytes() >= 1)
        tiles->addWidget(new ImportStatTile(importtexts::byteSize(plan->totalBytes()), QStringLiteral("on disk"), step));
    tiles->addStretch(1);
    column->addLayout(tiles);

    if (c.kind() == ImportSourceKind::obsidian)
        column->addWidget(obsidianModeChoice());

    // The detail text depends on the vault root, which is one reason the root is part of the
    // content key in this phase.
    auto* destination = new ImportNoticeBox(plan->copiesFiles ? QStringLiteral("folder") : QStringLiteral("arrow.right.circle"),
                                            importlook::accent(this), importtexts::destinationTitle(*plan),
                                            importtexts::destinationDetail(*plan, vaultRoot()), nullptr, step);
    destination->setObjectName(QStringLiteral("destinationBox"));
    column->addWidget(destination);

    if (!plan->unconvertible.empty())
        column->addWidget(new ImportIssueSection(
            QStringLiteral("Won't come across"),
            QStringLiteral("Listed one by one on purpose. \"3 items skipped\" tells you nothing you can act on."),
            plan->unconvertible, step));
    if (!plan->issues.empty())
        column->addWidget(new ImportIssueSection(QStringLiteral("Worth knowing"), std::nullopt, plan->issues, step));

    // The list of files starts closed, and a plan without items gets no toggle at all.
    if (!plan->items.empty()) {
        auto* disclosure = new QToolButton(step);
        disclosure->setObjectName(QStringLiteral("showFiles"));
        disclosure->setText(QStringLiteral("Show every file this would write (") + QString::number(plan->items.size())
                            + u')');
        disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        disclosure->setArrowType(Qt::RightArrow);
        disclosure->setCheckable(true);
        disclosure->setAutoRaise(true);
        column->addWidget(disclosure);
        auto* holder = new QWidget(step);
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        holder->hide();
        column->addWidget(holder);
        // The plan is captured as a shared pointer, so it stays alive for a late first opening
        // even if the controller has let go of it. An empty holder layout means the list has not
        // been made; closing only hides it, so opening again shows the same list.
        connect(disclosure, &QToolButton::toggled, holder, [disclosure, holder, plan](bool open) {
            disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            // The list is made when first opened.
            if (open && holder->layout()->count() == 0)
                holder->layout()->addWidget(new ImportItemList(plan, holder));
            holder->setVisible(open);
        });
    }

    // Stays below the issue sections, because its text points to the problem "above". The same
    // isBlocked check keeps the footer's confirm button disabled.
    if (plan->isBlocked()) {
        auto* blocked = new ImportNoticeBox(QStringLiteral("xmark.octagon.fill"), importlook::red(),
                                            QStringLiteral("Vesk won't import this"),
                                            QStringLiteral("The blocking problem above has to be fixed at the source "
                                                           "first. Nothing has been written."),
                                            nullptr, step);
        blocked->setObjectName(QStringLiteral("blockedNotice"));
        column->addWidget(blocked);
    }
    return step;
}

// Builds the switch between opening an Obsidian vault in place and copying it. The box has no
// parent until planStep adds it to its column.
QWidget* ImportView::obsidianModeChoice()
{
    auto* box = new ImportBox(10, 0.4);
    box->setObjectName(QStringLiteral("modeBox"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    // A segmented control: the two choices sit in one rounded track, the chosen one raised on it as a button.
    // (A fill in the highlight colour read as selected text, not as a choice.)
    auto* track = new QFrame(box);
    track->setObjectName(QStringLiteral("modeSegments"));
    // The rules are tied to the track's object name, so they reach only the buttons inside it.
    // Renaming the track without changing the selectors would leave plain buttons.
    track->setStyleSheet(QStringLiteral(
        "#modeSegments { background-color: rgba(128, 128, 128, 38); border-radius: 7px; }"
        "#modeSegments QPushButton { border: 1px solid transparent; border-radius: 5px; padding: 4px 14px; "
        "background: transparent; color: palette(text); }"
        "#modeSegments QPushButton:checked { background-color: palette(base); border: 1px solid palette(mid); }"
        "#modeSegments QPushButton:focus { border: 1px solid palette(highlight); }"));
    auto* trackLayout = new QHBoxLayout(track);
    trackLayout->setContentsMargins(2, 2, 2, 2);
    trackLayout->setSpacing(2);
    // An outer row holds the track and, after the loop, a stretch, so the track stays as wide as
    // its two buttons and does not fill the box.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    segments->addWidget(track);
    // A button group is exclusive by default, which makes the two checkable buttons act as one
    // choice; without it both could be checked at once.
    auto* group = new QButtonGroup(box);
    const ObsidianImporter::Mode current = m_controller->obsidianMode();
    for (const auto& [mode, title] : {std::pair{ObsidianImporter::Mode::openInPlace, QStringLiteral("Open in place")},
                                      std::pair{ObsidianImporter::Mode::copyIntoVault, QStringLiteral("Copy into Vesk")}}) {
        auto* segment = new QPushButton(title, box);
        segment->setObjectName(mode == ObsidianImporter::Mode::openInPlace ? QStringLiteral("openInPlaceSegment")
                                                                           : QStringLiteral("copySegment"));
        segment->setCheckable(true);
        segment->setChecked(mode == current);
        segment->setAutoDefault(false);
        group->addButton(segment);
        trackLayout->addWidget(segment);
        // The mode is copied into the lambda because the loop's pairs are gone by the time of a
        // click. The inner lambda likewise copies the controller pointer and the mode, so it does
        // not need this when it runs.
        connect(segment, &QPushButton::clicked, m_controller, [this, mode = mode] {
            // Queued: the scan it starts rebuilds this step, which holds the button being clicked.
            QMetaObject::invokeMethod(
                m_controller, [controller = m_controller, mode] { controller->setObsidianMode(mode); },
                Qt::QueuedConnection);
        });
    }
    segments->addStretch(1);
    column->addLayout(segments);
    column->addWidget(importlook::textLabel(importtexts::modeExplanation(current), box, 0.95, -1, true));
    // Open in place needs no vault, so the warning is limited to copying. The footer's confirm
    // button follows the plan's copiesFiles with the same vault check.
    if (current == ObsidianImporter::Mode::copyIntoVault && !vaultRoot()) {
        auto* warning = new QHBoxLayout;
        warning->setContentsMargins(0, 2, 0, 0);
        warning->setSpacing(10);
        warning->addWidget(importlook::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 16,
                                                   importlook::orange(), 18, box));
        QLabel* text = importlook::textLabel(QStringLiteral("Copying needs a vault to copy into. Open one, or switch to "
                                                            "\"Open in place\" and let this folder be the vault."),
                                             box, 0.95);
        text->setObjectName(QStringLiteral("copyNeedsVault"));
        warning->addWidget(text, 1);
        auto* choose = new QPushButton(QStringLiteral("Choose a Vault Folder\u2026"), box);
        choose->setAutoDefault(false);
        connect(choose, &QPushButton::clicked, this, [this] {
            if (m_workspace)
                m_workspace->chooseVault(Workspace::VaultLocationPreference::noPreference);
        });
        warning->addWidget(choose);
        column->addLayout(warning);
    }
    return box;
}

} // namespace vesk
