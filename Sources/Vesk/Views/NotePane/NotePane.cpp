/*
 * Connects NotePaneModel, which holds the text, title and notice, to the widgets that show them.
 * Workspace and session signals go to the model first, and the refresh methods then read the model
 * and set the widgets. refreshBody() settles what is selected, refreshState() picks the page, and
 * pushInputs() hands the editor its text and callbacks. The editor's changes, saves and link
 * clicks return to the model through those callbacks. The model must outlive the editor, and an
 * EditorHandle shared with the editor lets the model ask for a flush and lets held text outlast
 * the pane.
 */
#include "Views/NotePane/NotePane.h"

#include "Editor/EditorBridge.h"
#include "Editor/EditorHandle.h"
#include "Editor/EditorView.h"
#include "Editor/FormattingToolbar.h"
#include "Editor/MarkdownTextView.h"
#include "Views/NotePane/Banners.h"
#include "Views/Documents/DocumentPane.h"
#include "Views/NotePane/EmptyNoteView.h"
#include "Views/PaneServices.h"
#include "Views/PhasePages.h"
#include "Views/NotePane/ReminderBell.h"
#include "Views/SymbolIcon.h"
#include "Model/Session/VaultSession.h"
#include "Model/Workspace/Workspace.h"
#include "Model/Workspace/WorkspaceNotePaneHost.h"

#include "Reminders/ReminderCenter.h"
#include "Support/OpenSafely.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

// Falls back to text where the symbol has no icon, so that the button is never blank.
QToolButton* symbolButton(const QString& symbol, const QString& fallback, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    const QIcon icon = SymbolIcon::icon(symbol);
    if (icon.isNull())
        button->setText(fallback);
    else
        button->setIcon(icon);
    return button;
}

} // namespace

NotePane::NotePane(Workspace* workspace, QWidget* parent) : NotePane(workspace, NotePaneModel::Seams{}, parent) {}

NotePane::NotePane(Workspace* workspace, NotePaneModel::Seams seams, QWidget* parent)
    : QWidget(parent),
      m_workspace(*workspace),
      m_host(WorkspaceNotePaneHost::of(*workspace)),
      m_model(std::make_unique<NotePaneModel>(m_host, std::move(seams))),
      m_handle(std::make_shared<EditorHandle>()),
      m_lastHeld(std::make_shared<QHash<QString, QString>>())
{
    m_host.setFileOpener([](const QString& file) { OpenSafely::open(file); });
    // The order matters: wire() connects widgets that build() makes, followSession() attaches the
    // session already open, and refreshBody() then shows the present selection, for which no
    // signal will come.
    build();
    wire();
    followSession();
    refreshBody();
}

NotePane::~NotePane()
{
    // The editor flushes its pending text as it goes; the model must still be there to take it.
    delete m_editor;
    // Should a late signal still reach pushInputs(), it returns at its first check.
    m_editor = nullptr;
}

void NotePane::setReminderCenter(ReminderCenter* center) { m_reminders = center; }

// Null is allowed: the microphone button then does nothing when clicked.
void NotePane::setDictation(DictationService* dictation)
{
    m_dictation = dictation;
    if (dictation)
        connect(dictation, &DictationService::dictatingChanged, this, &NotePane::refreshToolbar);
    refreshToolbar();
}

// Read from the stack itself rather than kept in a field, so it cannot disagree with what is on
// screen. Whatever matches no other page counts as empty.
NotePane::Page NotePane::page() const
{
    const QWidget* current = m_stack->currentWidget();
    if (current == m_downloadingPage)
        return Page::downloading;
    if (current == m_loadedPage)
        return Page::loaded;
    if (current == m_failedPage)
        return Page::failed;
    if (m_documentPane && current == m_documentPane)
        return Page::document;
    return Page::empty;
}

void NotePane::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    // Nothing selected: the mark, the run's quotation and how to pick a note.
    m_emptyPage = new EmptyNoteView(m_workspace.settingsFile(), m_stack);
    m_stack->addWidget(m_emptyPage);

    // The helper hands back its title label through the last argument; refreshBody() fills it with
    // the note's title.
    m_downloadingPage = phasepages::downloadingPage(m_stack, QString(), false, &m_downloadingTitle);
    m_stack->addWidget(m_downloadingPage);

    m_loadedPage = new QWidget(m_stack);
    {
        auto* layout = new QVBoxLayout(m_loadedPage);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* titleRow = new QHBoxLayout;
        titleRow->setContentsMargins(28, 16, 28, 4);
        titleRow->setSpacing(8);
        m_titleField = new QLineEdit(m_loadedPage);
        m_titleField->setFrame(false);
        m_titleField->setPlaceholderText(Vault::untitledName());
        QFont titleFont = m_titleField->font();
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
        titleFont.setWeight(QFont::DemiBold);
        m_titleField->setFont(titleFont);
        // Focus changes reach the model through eventFilter().
        m_titleField->installEventFilter(this);
        titleRow->addWidget(m_titleField, 1);
        m_olderCopy = phasepages::secondaryLabel(tr("Newer version downloading"), m_loadedPage, true);
        m_olderCopy->setToolTip(tr("The sync service has a newer version of this note than the copy shown here. It "
                                   "replaces this copy when it arrives, and anything you type is saved against it, "
                                   "never over it."));
        m_olderCopy->hide();
        titleRow->addWidget(m_olderCopy);
        layout->addLayout(titleRow);
        layout->addWidget(new FormattingToolbar(m_loadedPage));
        auto* divider = new QFrame(m_loadedPage);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        layout->addWidget(divider);
        // Starts with empty inputs; the first pushInputs() brings the real text and callbacks.
        m_editor = new EditorView(EditorInputs{}, m_loadedPage);
        layout->addWidget(m_editor, 1);
        // A new note or a new reminder asks for the editor's keyboard focus once it shows.
        connect(&m_workspace, &Workspace::focusEditorRequested, m_editor, [this] {
            // The request is dropped while another page covers the editor, since a hidden view
            // should not take the keyboard.
            if (m_editor && m_editor->textView() && m_editor->isVisible())
                m_editor->textView()->setFocus(Qt::OtherFocusReason);
        });
    }
    m_stack->addWidget(m_loadedPage);

    m_failedPage = new QWidget(m_stack);
    {
        auto* layout = new QVBoxLayout(m_failedPage);
        layout->addStretch(1);
        auto* symbol = new QLabel(m_failedPage);
        const QIcon icon = SymbolIcon::icon(QStringLiteral("exclamationmark.icloud"));
        if (!icon.isNull())
            symbol->setPixmap(icon.pixmap(32, 32));
        layout->addWidget(symbol, 0, Qt::AlignHCenter);
        auto* heading = new QLabel(tr("Can't open this note"), m_failedPage);
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
        layout->addWidget(heading, 0, Qt::AlignHCenter);
        m_failedMessage = phasepages::secondaryLabel(QString(), m_failedPage);
        m_failedMessage->setWordWrap(true);
        m_failedMessage->setAlignment(Qt::AlignHCenter);
        layout->addWidget(m_failedMessage);
        m_tryAgain = new QPushButton(tr("Try Again"), m_failedPage);
        layout->addWidget(m_tryAgain, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }
    m_stack->addWidget(m_failedPage);

    // The callbacks below keep a plain pointer, which is enough because the pane owns both the
    // model and the banner.
    NotePaneModel* model = m_model.get();
    // The banner's strip keeps it off the pane's edges and shows only with it (see eventFilter), so no empty
    // band lies under the editor.
    auto* bannerStrip = new QWidget(this);
    // The callbacks are filled by position: open, retry, dismiss. The last two have the same type,
    // so swapping those fields in the struct would compile and exchange what the buttons do.
    m_banner = new SaveNoticeBanner(
        {[model](const QString& path) { model->openFromNotice(path); }, [model] { model->retrySave(); },
         [model] { model->dismissNotice(); }},
        bannerStrip);
    m_banner->hide();
    bannerStrip->hide();
    // Installed after the first hide, so the strip is hidden by hand above; from here on it
    // follows the banner.
    m_banner->installEventFilter(this);
    auto* bannerRow = new QHBoxLayout(bannerStrip);
    bannerRow->setContentsMargins(10, 10, 10, 10);
    bannerRow->addWidget(m_banner);
    column->addWidget(bannerStrip);

    m_toolbar = buildToolbar();
}

QWidget* NotePane::buildToolbar()
{
    auto* bar = new QWidget(this);
    bar->hide(); // the window reparents it into its toolbar
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    m_bell = new ReminderBell(*m_model, bar);
    row->addWidget(m_bell);
    m_dictate = symbolButton(QStringLiteral("mic"), QStringLiteral("🎤"), bar);
    row->addWidget(m_dictate);
    m_linksTab = symbolButton(QStringLiteral("link"), tr("Links"), bar);
    m_aiTab = symbolButton(QStringLiteral("sparkles"), tr("AI"), bar);
    for (QToolButton* tab : {m_linksTab, m_aiTab}) {
        tab->setCheckable(true);
        tab->setToolTip(tr("Links and AI"));
        row->addWidget(tab);
    }
    // The two tabs exclude each other, so clicking the checked one leaves it checked. The panel
    // toggle stays outside the group and switches independently.
    m_tabs = new QButtonGroup(bar);
    m_tabs->setExclusive(true);
    m_tabs->addButton(m_linksTab);
    m_tabs->addButton(m_aiTab);
    m_toggle = symbolButton(QStringLiteral("sidebar.right"), tr("Panel"), bar);
    m_toggle->setCheckable(true);
    row->addWidget(m_toggle);
    return bar;
}

void NotePane::wire()
{
    NotePaneModel* model = m_model.get();
    // The model gets two functions, one that tells whether an edit is pending and one that saves
    // it at once. Both check the coordinator on every call, because the handle may not have one.
    model->setEditor({[this] {
                          return m_handle->coordinator && m_handle->coordinator->isEditing;
                      },
                      [this] {
                          if (m_handle->coordinator)
                              m_handle->coordinator->flushSave(nullptr);
                      }});
    model->onReminderSet = [this] {
        if (!m_reminders)
            return;
        // Asking for permission waits for the next turn of the event loop, so that it does not run
        // inside the model's callback. The pane and the center are checked again by then.
        QPointer<NotePane> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_reminders)
                self->m_reminders->requestPermissionIfNeeded();
        });
    };

    connect(&m_workspace, &Workspace::selectionChanged, this, [this] {
        // The model takes in the new selection first, because refreshBody() reads the note back
        // from it.
        m_model->selectionChanged();
        refreshBody();
    });
    connect(&m_workspace, &Workspace::notesChanged, this, [this] {
        // As with a selection, the model must know the new list before anything is drawn. The
        // inputs carry the note names as link targets, so the editor needs them too.
        m_model->notesListed();
        refreshBody();
        pushInputs();
    });
    connect(&m_workspace, &Workspace::documentsChanged, this, &NotePane::refreshBody);
    connect(&m_workspace, &Workspace::sessionChanged, this, &NotePane::followSession);
    // The store is watched besides the session, because a vault whose index cannot be opened has a
    // store but no session, and the editor takes its attachment folder from the store.
    connect(&m_host, &WorkspaceNotePaneHost::storeChanged, this, &NotePane::followSession);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_model->applicationActivated();
    });

    connect(model, &NotePaneModel::textReplaced, this, &NotePane::pushInputs);
    connect(model, &NotePaneModel::stateChanged, this, &NotePane::refreshState);
    connect(model, &NotePaneModel::noticeChanged, this, &NotePane::refreshNotice);
    connect(model, &NotePaneModel::titleChanged, this, &NotePane::refreshTitle);
    // refreshTitle() sets both the title and the mark for an older copy, so one slot serves both
    // signals.
    connect(model, &NotePaneModel::olderCopyChanged, this, &NotePane::refreshTitle);
    connect(model, &NotePaneModel::holding, this, [this] {
        *m_lastHeld = m_model->ledger().unsaved;
        // The closures below share the hash with the pane and watch the model through a QPointer.
        // While the model lives they ask it; afterwards they answer from the hash, which their own
        // reference keeps alive.
        QPointer<NotePaneModel> target(m_model.get());
        std::shared_ptr<QHash<QString, QString>> last = m_lastHeld;
        // The registry keeps the handle past the pane's life; once the pane is gone its held text is what the
        // held-text store keeps on disk, and the names are the last ones it held.
        m_handle->hold(
            [target, last] { return target ? target->retryHeldPaths() : QStringList(last->keys()); },
            [target, last] { return target ? target->ledger().unsaved : *last; });
    });
    connect(model, &NotePaneModel::released, this, [this] {
        // The hash is emptied in place rather than replaced, so that a copy of the closures still
        // held elsewhere sees nothing held either.
        m_lastHeld->clear();
        m_handle->retryHeld = nullptr;
        m_handle->heldText = nullptr;
    });

    // textEdited fires only for the user's typing; textChanged would also send back the titles
    // that refreshTitle() sets.
    connect(m_titleField, &QLineEdit::textEdited, model, &NotePaneModel::setTitle);
    connect(m_titleField, &QLineEdit::returnPressed, this, [this] {
        // Return finishes the title and moves on to the text. The focus leaving the field then
        // reaches the model through eventFilter().
        m_model->commitTitle();
        if (MarkdownTextView* view = m_editor->textView())
            view->setFocus();
    });
    connect(m_tryAgain, &QPushButton::clicked, model, &NotePaneModel::tryAgain);

    connect(m_dictate, &QToolButton::clicked, this, [this] {
        if (!m_dictation)
            return;
        // Looked up at the click, so that dictation goes to the text view the bridge names at that
        // moment.
        MarkdownTextView* view = EditorBridge::textView();
        if (m_dictation->isDictating())
            m_dictation->stop(view);
        else
            m_dictation->start(view);
    });
    // buttonClicked reports only clicks, so refreshToolbar() can check a tab without coming back
    // here. It also fires for a tab already checked, which lets a click on it open a hidden
    // inspector.
    connect(m_tabs, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        m_workspace.setInspectorTab(button == m_aiTab ? Workspace::InspectorTab::ai : Workspace::InspectorTab::links);
        m_workspace.setProperty("showInspector", true);
    });
    connect(m_toggle, &QToolButton::toggled, this, [this](bool on) { m_workspace.setProperty("showInspector", on); });
    connect(&m_workspace, &Workspace::inspectorTabChanged, this, &NotePane::refreshToolbar);
    connect(&m_workspace, &Workspace::showInspectorChanged, this, &NotePane::refreshToolbar);
}

// Runs for a new session and also for a new store under the same session. The old connections are
// dropped each time, since otherwise a second run would deliver each signal to the model twice.
void NotePane::followSession()
{
    if (m_revisionConnection)
        disconnect(m_revisionConnection);
    // Compared before m_session is overwritten on the next line; afterwards the two would be
    // equal.
    const bool another = m_session != m_workspace.session();
    m_session = m_workspace.session();
    if (m_typedTextConnection)
        disconnect(m_typedTextConnection);
    if (m_typedTextReplacedConnection)
        disconnect(m_typedTextReplacedConnection);
    if (m_session) {
        m_revisionConnection =
            connect(m_session, &VaultSession::diskRevisionChanged, m_model.get(), &NotePaneModel::diskRevisionChanged);
        m_typedTextConnection =
            connect(m_session, &VaultSession::typedTextKept, m_model.get(), &NotePaneModel::typedTextKept);
        // Direct, so that the model has dealt with the replaced text before the session's emit
        // returns.
        m_typedTextReplacedConnection = connect(m_session, &VaultSession::typedTextReplaced, m_model.get(),
                                                &NotePaneModel::typedTextReplaced, Qt::DirectConnection);
    }
    if (another && m_documentPane) {
        // A document pane works over the session it was made with.
        m_stack->removeWidget(m_documentPane);
        // The QPointer becomes null with the delete, so refreshBody() finds no pane and makes a
        // new one over the new session if a document is still selected.
        delete m_documentPane.data();
        refreshBody();
    }
    pushInputs();
}

// A selected note takes precedence over a document, which is looked up only when there is no note.
// Safe to call repeatedly: loading happens on the step from no note to a note, while a switch
// between notes reaches the model through selectionChanged().
void NotePane::refreshBody()
{
    const std::optional<Note> note = m_model->selectedNote();
    // The window shows the pane's title, with the folder (none at the top of the vault) as its subtitle.
    const std::optional<VaultDocument> document = note ? std::nullopt : m_workspace.selectedDocument();
    const QString folder = note ? note->folder() : document ? document->folder() : QString();
    setWindowTitle(note ? note->title : document ? document->fileName() : QString());
    setProperty("subtitle", folder == u"/" ? QString() : folder);
    if (note) {
        if (!m_showingNote) {
            // The note's view comes on screen: load it (a note already loaded returns at once).
            m_showingNote = true;
            if (!m_model->renaming())
                m_model->load(*note);
        }
        // Set on each refresh, so that a renamed note shows its new title while it downloads.
        m_downloadingTitle->setText(note->title);
    } else {
        m_showingNote = false;
    }
    // A document selected without a session gets no pane, and the empty page is shown in its
    // place. Its children are hidden then, so that it does not ask the user to pick a note.
    for (QWidget* child : m_emptyPage->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setVisible(!document);
    // Must come before refreshState(), which shows the document pane if there is one.
    refreshDocument(document);
    refreshState();
    refreshToolbar();
}

void NotePane::refreshDocument(const std::optional<VaultDocument>& document)
{
    // The pane's identity is the document's path: another document, or none, ends the pane shown.
    VaultSession* session = m_workspace.session();
    // Only the path is compared, so a document list that changes elsewhere leaves the open pane
    // and its state alone. Losing the session ends the pane even if the document is still
    // selected.
    const bool keeps = m_documentPane && document && session
        && m_documentPane->document().relativePath == document->relativePath;
    if (keeps)
        return;
    if (m_documentPane) {
        m_stack->removeWidget(m_documentPane);
        // Deleting clears the QPointer, which is how refreshState() learns that no document is
        // shown if none is made below.
        delete m_documentPane.data();
    }
    if (document && session) {
        m_documentPane = new DocumentPane(*document, *session, m_workspace, m_stack);
        m_stack->addWidget(m_documentPane);
    }
}

void NotePane::refreshState()
{
    const LoadState& state = m_model->state();
    // Without a note the model's load state does not count; the page depends only on whether a
    // document pane exists.
    if (!m_showingNote) {
        m_stack->setCurrentWidget(m_documentPane ? static_cast<QWidget*>(m_documentPane) : m_emptyPage);
    } else {
        switch (state.kind) {
        // A selected note whose load has not begun shows the empty page.
        case LoadState::Kind::idle: m_stack->setCurrentWidget(m_emptyPage); break;
        case LoadState::Kind::downloading: m_stack->setCurrentWidget(m_downloadingPage); break;
        case LoadState::Kind::loaded: m_stack->setCurrentWidget(m_loadedPage); break;
        case LoadState::Kind::failed:
            m_failedMessage->setText(state.message);
            m_stack->setCurrentWidget(m_failedPage);
            break;
        }
    }
    // The title, notice, toolbar and editor all depend on the state as well, so each state change
    // brings them along.
    refreshTitle();
    refreshNotice();
    refreshToolbar();
    pushInputs();
}

void NotePane::refreshNotice()
{
    const std::optional<SaveNotice>& notice = m_model->notice();
    if (!notice) {
        // Hiding the banner also closes its strip, through eventFilter().
        m_banner->hide();
        return;
    }
    // This is the banner's own show(), which takes the notice, not the plain QWidget one. The two
    // flags tell it whether the text is still in the editor and whether the note still exists.
    m_banner->show(*notice, m_model->textStillOnScreen(), m_model->noticeNoteExists());
}

void NotePane::refreshTitle()
{
    // setText moves the cursor to the end. Each typed letter comes back here by way of the model,
    // so setting an equal text would throw the cursor out of the middle of a word.
    if (m_titleField->text() != m_model->title())
        m_titleField->setText(m_model->title());
    // The first test is needed because two empty optionals compare equal: with no older copy and
    // nothing loaded, the label would otherwise show.
    m_olderCopy->setVisible(m_model->olderCopyPath() && m_model->olderCopyPath() == m_model->loadedPath());
}

void NotePane::refreshToolbar()
{
    const bool noteSelected = m_model->selectedNote().has_value();
    m_bell->setVisible(noteSelected);
    m_bell->refresh();
    const bool dictating = m_dictation && m_dictation->isDictating();
    const QIcon mic = SymbolIcon::icon(dictating ? QStringLiteral("mic.fill") : QStringLiteral("mic"));
    // Without an icon the button keeps the one it has, or its fallback text.
    if (!mic.isNull())
        m_dictate->setIcon(mic);
    m_dictate->setToolTip(dictating ? tr("Stop dictating (Esc stops it too)")
                                    : tr("Dictate into this note — speech becomes text at the cursor"));
    // Stays enabled while dictating even if no note is selected any more, so that dictation can
    // still be stopped here.
    m_dictate->setEnabled(noteSelected || dictating);
    const bool ai = m_workspace.inspectorTab() == Workspace::InspectorTab::ai;
    // In an exclusive group the call with true does the work, as it unchecks the other tab;
    // unchecking the checked tab directly is ignored. The pair therefore works in either order.
    m_aiTab->setChecked(ai);
    m_linksTab->setChecked(!ai);
    const bool shown = m_workspace.property("showInspector").toBool();
    {
        // Without the blocker, setChecked would emit toggled and write the value straight back to
        // the workspace.
        const QSignalBlocker blocker(m_toggle);
        m_toggle->setChecked(shown);
    }
    m_toggle->setToolTip(shown ? tr("Hide panel") : tr("Show panel"));
}

// Builds the editor's whole set of inputs anew from the model. It is called after nearly every
// change, so it must stay cheap and harmless to repeat.
void NotePane::pushInputs()
{
    if (!m_editor)
        return;
    NotePaneModel* model = m_model.get();
    EditorInputs inputs;
    inputs.text = model->text();
    inputs.notePath = model->loadedPath().value_or(QString());
    // The names are rebuilt only when the workspace's version of the note list has moved on; in a
    // large vault, collecting them on each call would be wasteful.
    if (m_linkTargetsVersion != m_workspace.notesVersion()) {
        QStringList names;
        names.reserve(qsizetype(m_workspace.notes().size()));
        for (const Note& note : m_workspace.notes())
            names << note.name();
        m_linkTargets = std::move(names);
        m_linkTargetsVersion = m_workspace.notesVersion();
    }
    inputs.linkTargets = m_linkTargets;
    // The callbacks hold the model as a plain pointer. The destructor deletes the editor first, so
    // they are not called on a model that is gone.
    inputs.onTextChanged = [model](const QString& text) { model->setText(text); };
    inputs.onOpenLink = [model](const QString& target) { model->openOrCreate(target); };
    // Copied into the save callback, so that a save names the note its text was loaded from. If
    // the model has moved on from one note to another, a late save from the first still carries
    // the first path.
    const QString path = inputs.notePath;
    inputs.onSave = [model, path](const QString& text) { model->editorSaved(text, path); };
    inputs.onAttachImage = [model](const PastedImage& image) { return model->attach(image.data, image.ext, image.stem); };
    if (NoteStore* store = m_host.store())
        inputs.attachmentBase = store->vault().root();
    inputs.handle = m_handle;
    inputs.loadGeneration = model->loadGeneration();
    m_editor->setInputs(inputs);
    // A text replaced while the editor still marks an edit pending (a merge handed back by the very save that
    // clears that mark) is taken once the mark is gone.
    if (m_handle->coordinator && m_handle->coordinator->isEditing && m_editor->textView()
        && m_editor->textView()->string() != model->text()) {
        // The repeated call makes the same check, so it tries again on each turn of the event loop
        // until the edit is no longer pending or the texts agree.
        QPointer<NotePane> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->pushInputs();
        });
    }
}

bool NotePane::eventFilter(QObject* watched, QEvent* event)
{
    // The ToParent events come with an explicit show or hide even while the strip itself is
    // hidden. A plain Show event would not arrive then, and the strip would never open.
    if (watched == m_banner && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        m_banner->parentWidget()->setVisible(event->type() == QEvent::ShowToParent);
    // The model is told when the title field gains or loses the keyboard, whichever way the focus
    // moved.
    if (watched == m_titleField) {
        if (event->type() == QEvent::FocusIn)
            m_model->setTitleFocused(true);
        else if (event->type() == QEvent::FocusOut)
            m_model->setTitleFocused(false);
    }
    // The events are only observed; passing them on lets the banner and the field handle them as
    // usual.
    return QWidget::eventFilter(watched, event);
}

} // namespace vesk
