/*
 * Assembles the assistant panel from a header, a transcript with an empty state, and the composer,
 * and ties them to the session and the workspace. Session and workspace signals lead to refresh(),
 * which gathers the current facts and lets the assistantpanel functions decide what is enabled and
 * shown. User actions go the other way, as calls on the session, whose signals then bring the
 * panel up to date. Questions from the composer and from the sample cards both pass through
 * send(), and an edit waiting for approval is presented by pendingEditChanged() once the panel is
 * visible.
 */
#include "AI/AIPanel.h"

#include "AI/AIComposer.h"
#include "AI/AnswerText.h"
#include "AI/AssistantSheets.h"
#include "AI/DiffApprovalView.h"
#include "AI/PanelCard.h"
#include "AI/TranscriptView.h"
#include "Editor/EditorBridge.h"
// BrainSession.h needs the whole VaultSession for its inline accessor.
#include "Model/Assistant/BrainSession.h"
#include "Model/Assistant/ComposerModel.h"
#include "Model/Assistant/EditorStateSampler.h"
#include "Model/Assistant/PanelModel.h"
#include "Model/Session/VaultSession.h"
#include "Model/Workspace/Workspace.h"
#include "Settings/SettingsWindow.h"
#include "Vault/UbiquityStatus.h"
#include "Support/KeyboardReturn.h"

#include <QAction>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

QString panelKeyText(QKeyCombination keys)
{
    return QKeySequence(keys).toString(QKeySequence::NativeText);
}

QFrame* panelDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Starts as plain text, so angle brackets in a title or message show as typed. A caller that sets
// HTML has to switch the format itself, as the inline note and the setup hint do. The scale
// multiplies the inherited point size: 0.9 turns 10 points into 9.
QLabel* panelLabel(const QString& text, QWidget* parent, qreal scale = 1.0, bool secondary = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (scale != 1.0) {
        QFont f = label->font();
        f.setPointSizeF(f.pointSizeF() * scale);
        label->setFont(f);
    }
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// The order of construction matters. The header and the empty state create widgets that refresh()
// uses without a null check, so the first refresh() comes at the very end. Some of the header's
// lambdas read m_sampler, which does not exist yet when they are made; they run on a key press,
// after construction.
AIPanel::AIPanel(BrainSession& brain, Workspace& workspace, ApplyEdit applyEdit, QWidget* parent)
    : QWidget(parent)
    , m_brain(brain)
    , m_workspace(workspace)
    , m_applyEdit(std::move(applyEdit))
{
    setObjectName(QStringLiteral("assistantPanel"));
    // Shows the message without blocking: open() returns at once, the box deletes itself when
    // closed, and its finished signal clears m_openProblem. That is why open() can store the
    // problem first and then call this.
    alert = [this](const QString& title, const QString& message) {
        auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, this);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        KeyboardReturn::onFinished(box);
        connect(box, &QMessageBox::finished, this, [this] { m_openProblem.reset(); });
        box->open();
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(panelDivider(this));
    m_transcript = new TranscriptView(m_brain, makeEmptyState(), {}, this);
    connect(m_transcript, &TranscriptView::openRequested, this, &AIPanel::open);
    column->addWidget(m_transcript, 1);
    column->addWidget(panelDivider(this));
    m_composer = new AIComposer(m_brain, m_workspace.session(), this);
    connect(m_composer, &AIComposer::sendRequested, this, &AIPanel::send);
    column->addWidget(m_composer);

    // The sampler calls this to learn what the editor holds. Whether the note needs a download is
    // looked up only when there is no text view; with a view present the flag keeps its default.
    m_sampler = new EditorStateSampler(
        [this] {
            EditorStateSampler::State state;
            MarkdownTextView* view = EditorBridge::textView();
            state.hasSelection = EditorBridge::selectedText(view).has_value();
            if (!view) {
                if (const auto note = m_workspace.selectedNote())
                    state.noteNeedsDownload = needsDownload(ubiquity::of(note->url));
            }
            return state;
        },
        this);
    connect(m_sampler, &EditorStateSampler::changed, this, &AIPanel::refresh);
    // Slots run in the order they were connected, so on a new selection the sampler is asked to
    // sample before the refresh() connected below reads its state. Swapping the two lines would
    // let refresh() work from the previous note's state.
    connect(&m_workspace, &Workspace::selectionChanged, m_sampler, &EditorStateSampler::sample);
    connect(&m_workspace, &Workspace::selectionChanged, this, &AIPanel::refresh);
    connect(&m_workspace, &Workspace::vaultChanged, this, [this] { m_brain.attach(m_workspace.session()); });

    // The loop variable has a single type, so the signals listed here must share one signature. A
    // change of options reaches refresh() here and rebuildProviderMenu() through the connection
    // below.
    for (auto signal : {&BrainSession::turnsChanged, &BrainSession::streamingChanged,
             &BrainSession::scopeChanged, &BrainSession::optionsChanged, &BrainSession::discoveringChanged})
        connect(&m_brain, signal, this, &AIPanel::refresh);
    connect(&m_brain, &BrainSession::optionsChanged, this, &AIPanel::rebuildProviderMenu);
    connect(&m_brain, &BrainSession::pendingEditChanged, this, &AIPanel::pendingEditChanged);
    rebuildProviderMenu();
    refresh();
}

AIPanel::~AIPanel() = default;

// Catches up with what may have happened while the panel was hidden: the session is attached to
// the current vault, providers and editor state are read again, and an edit that arrived meanwhile
// is presented, since pendingEditChanged() turns it away while the panel is not visible. Qt marks
// a widget visible before it delivers this event, so that check passes here.
void AIPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_brain.attach(m_workspace.session());
    m_brain.refreshProviders(false);
    m_sampler->sample();
    pendingEditChanged();
    // Shown to ask something: the question goes into the composer.
    m_composer->focusField();
}

// Builds the title row, the provider row and the inline note, then registers the panel's
// shortcuts. Texts and states that depend on the session are left blank for refresh() and
// rebuildProviderMenu() to fill.
QWidget* AIPanel::makeHeader()
{
    auto* header = new QWidget(this);
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(8);

    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    auto* icon = new QLabel(header);
    icon->setPixmap(
        QIcon::fromTheme(QStringLiteral("starred"), style()->standardIcon(QStyle::SP_FileDialogInfoView))
            .pixmap(16, 16));
    title->addWidget(icon);
    auto* heading = panelLabel(QStringLiteral("Ask Vesk"), header);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    title->addWidget(heading);
    title->addStretch(1);
    m_actionsButton = new QToolButton(header);
    m_actionsButton->setAutoRaise(true);
    m_actionsButton->setPopupMode(QToolButton::InstantPopup);
    m_actionsButton->setIcon(QIcon::fromTheme(
        QStringLiteral("view-more-symbolic"), QIcon::fromTheme(QStringLiteral("open-menu"))));
    m_actionsButton->setText(QStringLiteral("…"));
    m_actionsButton->setToolTip(
        QStringLiteral("Actions over this note and the vault, and what Vesk may read"));
    m_actionsMenu = new QMenu(m_actionsButton);
    m_actionsButton->setMenu(m_actionsMenu);
    // The menu is filled each time it is about to open, so its items reflect the note, selection
    // and streaming state of that moment and refresh() need not touch it.
    connect(m_actionsMenu, &QMenu::aboutToShow, this, &AIPanel::rebuildActionsMenu);
    title->addWidget(m_actionsButton);
    m_newConversation = new QToolButton(header);
    m_newConversation->setAutoRaise(true);
    m_newConversation->setIcon(QIcon::fromTheme(QStringLiteral("document-new")));
    m_newConversation->setText(QStringLiteral("New"));
    m_newConversation->setToolTip(
        QStringLiteral("New conversation (%1)").arg(panelKeyText(assistantpanel::newConversationShortcut())));
    connect(m_newConversation, &QToolButton::clicked, this, [this] { m_brain.clear(); });
    title->addWidget(m_newConversation);
    rows->addLayout(title);

    auto* provider = new QHBoxLayout;
    provider->setSpacing(6);
    m_providerButton = new QToolButton(header);
    m_providerButton->setAutoRaise(true);
    m_providerButton->setPopupMode(QToolButton::InstantPopup);
    m_providerButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_providerButton->setToolTip(QStringLiteral("Choose which model answers, and see what it costs"));
    m_providerMenu = new QMenu(m_providerButton);
    m_providerButton->setMenu(m_providerMenu);
    provider->addWidget(m_providerButton);
    m_price = panelLabel(QString(), header, 0.85, true);
    m_price->setWordWrap(false);
    provider->addWidget(m_price);
    provider->addStretch(1);
    m_discovering = new QProgressBar(header);
    // An equal minimum and maximum of 0 makes the bar a busy indicator with no percentage;
    // refresh() shows it while providers are being discovered.
    m_discovering->setRange(0, 0);
    m_discovering->setMaximumSize(40, 6);
    m_discovering->setTextVisible(false);
    provider->addWidget(m_discovering);
    rows->addLayout(provider);

    m_inlineNote = panelLabel(QString(), header, 0.9, true);
    m_inlineNote->setTextFormat(Qt::RichText);
    rows->addWidget(m_inlineNote);

    // Shortcuts while the panel is shown: new conversation, four quick actions and the three scopes.
    const auto addShortcut = [this](QKeyCombination keys, std::function<void()> run) {
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(keys));
        // While the panel is on screen in its window, wherever the focus is there.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, std::move(run));
        // A shortcut works only once its action belongs to a widget; having the panel as its
        // parent object is not enough.
        addAction(action);
        m_shortcutActions.append(action);
    };
    // Shortcut actions are not disabled along with the buttons, so each handler checks its own
    // condition when the key is pressed. Here an empty conversation leaves nothing to clear.
    addShortcut(assistantpanel::newConversationShortcut(), [this] {
        if (!m_brain.turns().empty())
            m_brain.clear();
    });
    for (const QuickAction action : quickaction::allCases()) {
        // Quick actions without a key are skipped here and stay reachable from the actions menu.
        // For the others the facts are gathered at the key press, not when the shortcut is made,
        // and pass through the same enablement() rule that governs the menu items.
        if (const auto keys = assistantpanel::quickActionShortcut(action))
            addShortcut(*keys, [this, action] {
                assistantpanel::PanelFacts facts;
                facts.canAsk = m_brain.canAsk();
                facts.isStreaming = m_brain.isStreaming();
                facts.hasNote = m_workspace.selectedNote().has_value();
                if (assistantpanel::enablement(facts).noteActions)
                    m_brain.run(action, m_workspace);
            });
    }
    for (const QString& command : ComposerModel::scopeCommands()) {
        const AIScope scope = *aiScopeNamed(command);
        // The scope stays fixed while an answer is streaming, and the selection scope also needs
        // the sampler to have seen a selection; otherwise the key does nothing.
        addShortcut(ComposerModel::scopeShortcut(scope), [this, scope] {
            if (!m_brain.isStreaming() && (scope != AIScope::selection || m_sampler->state().hasSelection))
                m_brain.setScope(scope);
        });
    }
    return header;
}

// Runs while the TranscriptView's arguments are being prepared, so m_transcript is still unset
// here. The widget is made without a parent and handed to the view. The review card, samples and
// setup hint are kept in members because refresh() changes them later.
QWidget* AIPanel::makeEmptyState()
{
    auto* empty = new QWidget;
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* intro = new QVBoxLayout;
    intro->setSpacing(4);
    auto* introTitle = panelLabel(emptystate::introTitle(), empty);
    QFont semibold = introTitle->font();
    semibold.setWeight(QFont::DemiBold);
    introTitle->setFont(semibold);
    intro->addWidget(introTitle);
    intro->addWidget(panelLabel(emptystate::introText(), empty, 0.9, true));
    column->addLayout(intro);

    m_reviewCard = new PanelCard(QIcon::fromTheme(QStringLiteral("weather-clear-night")),
        emptystate::reviewTitle(), emptystate::reviewText(), empty);
    m_reviewCard->setToolTip(emptystate::reviewHelp(panelKeyText(emptystate::reviewDayShortcut())));
    connect(m_reviewCard, &PanelCard::clicked, this, [this] { m_brain.reviewDay(m_workspace); });
    column->addWidget(m_reviewCard);
    // The question is captured by value, as the list it comes from is gone by the time of a click.
    // A click goes through send() and so meets the same checks as a typed question.
    for (const QString& question : emptystate::sampleQuestions()) {
        auto* card
            = new PanelCard(QIcon::fromTheme(QStringLiteral("dialog-question")), question, QString(), empty);
        connect(card, &PanelCard::clicked, this, [this, question] { send(question); });
        column->addWidget(card);
        m_samples.append(card);
    }
    m_setupHint = new QWidget(empty);
    auto* hint = new QVBoxLayout(m_setupHint);
    hint->setContentsMargins(0, 4, 0, 0);
    hint->setSpacing(8);
    m_setupText = panelLabel(QString(), m_setupHint, 0.9, true);
    m_setupText->setTextFormat(Qt::RichText);
    m_setupText->setText(inlineMarkdownHtml(brainsession::noProviderMessage(m_brain.options())));
    hint->addWidget(m_setupText);
    auto* links = new QHBoxLayout;
    auto* settings = new QToolButton(m_setupHint);
    settings->setAutoRaise(true);
    settings->setText(QStringLiteral("Open AI Settings"));
    connect(settings, &QToolButton::clicked, this, [] { SettingsOpener::open(); });
    auto* again = new QToolButton(m_setupHint);
    again->setAutoRaise(true);
    again->setText(QStringLiteral("Look Again"));
    // Passes true, as the provider menu's own search entry does, whereas showing the panel passes
    // false.
    connect(again, &QToolButton::clicked, this, [this] { m_brain.refreshProviders(true); });
    links->addWidget(settings);
    links->addWidget(again);
    links->addStretch(1);
    hint->addLayout(links);
    column->addWidget(m_setupHint);
    return empty;
}

// Collects the facts once and derives every label and state from them, so the controls agree with
// each other within one pass. It changes widgets only and leaves the session and the workspace as
// they are.
void AIPanel::refresh()
{
    const std::optional<Note> note = m_workspace.selectedNote();
    assistantpanel::PanelFacts facts;
    facts.canAsk = m_brain.canAsk();
    facts.isStreaming = m_brain.isStreaming();
    facts.hasNote = note.has_value();
    facts.hasSelection = m_sampler && m_sampler->state().hasSelection;
    facts.noteNeedsDownload = m_sampler && m_sampler->state().noteNeedsDownload;
    facts.noteTitle = note ? note->title : QString();
    // The vault may be null, so it is tested before its provider is read; without a vault the fact
    // is false.
    facts.iCloudVault = m_workspace.vault() && m_workspace.vault()->provider() == SyncProvider::iCloudDrive;
    facts.hasTurns = !m_brain.turns().empty();
    facts.scope = m_brain.scope();
    const assistantpanel::Enablement enabled = assistantpanel::enablement(facts);

    m_newConversation->setEnabled(enabled.newConversation);
    const assistantpanel::ProviderLabel label = assistantpanel::providerLabel(
        facts.canAsk, m_brain.discovering(), m_brain.activeSummary(), m_brain.activeModel());
    // Provider and model names are data, so the text goes through plainMenuText() before it
    // becomes the button's label, as it does for the menu entries.
    m_providerButton->setText(plainMenuText(label.text));
    m_providerButton->setIcon(label.ready
            ? QIcon::fromTheme(QStringLiteral("cpu"), QIcon::fromTheme(QStringLiteral("computer")))
            : style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_price->setText(label.price);
    m_price->setVisible(label.ready);
    m_discovering->setVisible(m_brain.discovering());
    // No note means the label is emptied and hidden, so it takes no room in the header. Otherwise
    // the text is converted from Markdown to HTML, which the label's rich text format expects.
    const auto note_ = assistantpanel::inlineNote(facts);
    m_inlineNote->setText(note_ ? inlineMarkdownHtml(u"ⓘ "_qs + *note_) : QString());
    m_inlineNote->setVisible(note_.has_value());

    m_reviewCard->setEnabled(facts.canAsk);
    for (PanelCard* sample : m_samples)
        sample->setEnabled(facts.canAsk);
    m_setupHint->setVisible(emptystate::showsSetupHint(facts.canAsk, m_brain.discovering()));
    // The message depends on the provider options, which can change after the empty state was
    // built, so it is set again on each refresh.
    m_setupText->setText(inlineMarkdownHtml(brainsession::noProviderMessage(m_brain.options())));
}

// Limits a menu row to about 44 average characters in the menu's own font: at an average width of
// 7 pixels that is 308 pixels. Scaling with the font keeps the cut at a similar place for larger
// text.
int AIPanel::providerMenuTextWidth(const QFontMetrics& metrics)
{
    return metrics.averageCharWidth() * 44;
}

// Rebuilds the whole menu from the session's options. An entry with a submenu offers its models,
// and a choice there passes both provider and model; a plain entry passes the provider with no
// model.
void AIPanel::rebuildProviderMenu()
{
    // Qt menus do not show their actions' tooltips by default, and the full text of a shortened
    // entry is found only there.
    m_providerMenu->setToolTipsVisible(true);
    m_providerMenu->clear();
    const auto entries = assistantpanel::providerMenu(
        m_brain.options(), m_brain.activeProviderID(), m_brain.activeModelID());
    for (const assistantpanel::ProviderMenuEntry& entry : entries) {
        const QIcon icon = QIcon::fromTheme(entry.iconName);
        const BrainProviderID provider = entry.provider;
        if (entry.isSubmenu) {
            QMenu* sub = m_providerMenu->addMenu(icon, plainMenuText(entry.text));
            for (const auto& model : entry.models) {
                // Copied for the lambda to keep, since the entries are local to this function and
                // are gone when the user picks a model.
                const QString id = model.id;
                sub->addAction(
                    plainMenuText(model.text), this, [this, provider, id] { m_brain.choose(provider, id); });
            }
        } else {
            // A provider that is not ready says why after its name; a long reason is cut to keep the menu
            // narrow, and its whole sentence is the row's tooltip.
            // A menu shows plain text only: the reason's Markdown markers ("`ollama serve`") are taken out.
            const QString whole = inlineMarkdownPlain(entry.text);
            const QString text = m_providerMenu->fontMetrics().elidedText(
                whole, Qt::ElideRight, providerMenuTextWidth(m_providerMenu->fontMetrics()));
            QAction* action = m_providerMenu->addAction(icon, plainMenuText(text), this,
                [this, provider] { m_brain.choose(provider, std::nullopt); });
            action->setEnabled(entry.enabled);
            // Set only when the text was really cut, as a tooltip that repeats the visible row
            // would add nothing.
            if (text != whole)
                action->setToolTip(plainToolTip(whole));
        }
    }
    m_providerMenu->addSeparator();
    m_providerMenu->addAction(
        QStringLiteral("Look for Local Servers Again"), this, [this] { m_brain.refreshProviders(true); });
    m_providerMenu->addAction(QStringLiteral("AI Settings…"), this, [] { SettingsOpener::open(); });
}

// Gathers its own facts instead of reusing those of the last refresh(). The ones left at their
// defaults here, such as the note's title or the download flag, serve the inline note and the
// labels that refresh() sets.
void AIPanel::rebuildActionsMenu()
{
    m_actionsMenu->clear();
    assistantpanel::PanelFacts facts;
    facts.canAsk = m_brain.canAsk();
    facts.isStreaming = m_brain.isStreaming();
    facts.hasNote = m_workspace.selectedNote().has_value();
    facts.hasSelection = m_sampler->state().hasSelection;
    const assistantpanel::Enablement enabled = assistantpanel::enablement(facts);

    m_actionsMenu->addSection(QStringLiteral("This note"));
    for (const QuickAction action : quickaction::allCases()) {
        QAction* item
            = m_actionsMenu->addAction(QIcon::fromTheme(assistantpanel::quickActionIconName(action)),
                quickaction::title(action), this, [this, action] { m_brain.run(action, m_workspace); });
        if (const auto keys = assistantpanel::quickActionShortcut(action))
            item->setShortcut(QKeySequence(*keys));
        item->setEnabled(enabled.noteActions);
    }
    m_actionsMenu
        ->addAction(QIcon::fromTheme(QStringLiteral("folder-new")), QStringLiteral("File This Note"), this,
            [this] { m_brain.fileNote(m_workspace); })
        ->setEnabled(enabled.noteActions);

    m_actionsMenu->addSection(QStringLiteral("Vault"));
    m_actionsMenu
        ->addAction(QIcon::fromTheme(QStringLiteral("folder")), QStringLiteral("Organise My Notes"), this,
            [this] {
                m_brain.askVesk(m_workspace);
                m_brain.organiseVault();
            })
        ->setEnabled(enabled.vaultActions);
    m_actionsMenu
        ->addAction(QIcon::fromTheme(QStringLiteral("weather-clear-night")), QStringLiteral("Review My Day"),
            this, [this] { m_brain.reviewDay(m_workspace); })
        ->setEnabled(enabled.vaultActions);

    m_actionsMenu->addSection(QStringLiteral("Scope"));
    const QStringList titles {
        QStringLiteral("Whole Vault"), QStringLiteral("This Note"), QStringLiteral("Selection")};
    // Titles and commands are paired by position: the commands must come in the order vault, note,
    // selection, and a fourth command would need a fourth title, or at(i) would run past the list.
    for (int i = 0; i < ComposerModel::scopeCommands().size(); ++i) {
        const AIScope scope = *aiScopeNamed(ComposerModel::scopeCommands().at(i));
        QAction* item
            = m_actionsMenu->addAction(titles.at(i), this, [this, scope] { m_brain.setScope(scope); });
        item->setShortcut(QKeySequence(ComposerModel::scopeShortcut(scope)));
        // Selection has a flag of its own because it depends on there being selected text; the
        // other two scopes share one.
        item->setEnabled(scope == AIScope::selection ? enabled.selectionScope : enabled.scopeItems);
    }
}

// The one way a question typed in the composer or picked from a sample card reaches the session.
// The check on the text and on streaming is made here, so a sample card clicked during an answer
// is covered too.
void AIPanel::send(const QString& text)
{
    if (!assistantpanel::shouldSend(text, m_brain.isStreaming()))
        return;
    const std::optional<Note> note = m_workspace.selectedNote();
    // With the selection scope the session receives the selected text, its UTF-16 position and the
    // full text around it, and no separate note text. If the editor has no selection by now, the
    // question still goes out with an empty selection. In the other scopes the note's text is
    // passed and the selection is left out.
    if (m_brain.scope() == AIScope::selection) {
        std::optional<AssistantSelection> selection;
        if (const auto snapshot = EditorBridge::selectionSnapshot())
            selection = AssistantSelection {snapshot->text, snapshot->utf16Location, snapshot->fullText};
        m_brain.ask(text, note, std::nullopt, selection, false);
    } else {
        m_brain.ask(text, note, m_brain.noteText(note), std::nullopt, false);
    }
}

// Hands openCitation() the workspace operations it may need as callbacks, which keeps the
// decisions out of the widget. It returns a message when the citation could not be opened, and
// nothing when it could.
void AIPanel::open(const QString& path)
{
    assistantpanel::CitationTarget target;
    target.isListed = [this](const QString& p) {
        const auto& notes = m_workspace.notes();
        // Compares relative paths exactly, letter case included, over the whole note list, so its
        // cost grows with the vault.
        return std::any_of(notes.begin(), notes.end(), [&](const Note& n) { return n.relativePath == p; });
    };
    // Reloads with just this path, so the list can pick up one note that it does not hold yet.
    target.relist = [this](const QString& p) { m_workspace.reload({p}); };
    target.select = [this](const QString& p) { m_workspace.setSelection(p); };
    target.openDocument = [this](const QString& p) { return m_workspace.openDocument(p); };
    m_openProblem = assistantpanel::openCitation(path, target);
    if (m_openProblem)
        alert(assistantpanel::citationGoneTitle(), *m_openProblem);
}

// Called when the session's pending edit changes and again when the panel is shown. A sheet that
// is already up is kept, so repeated calls do not stack a second one.
void AIPanel::pendingEditChanged()
{
    // The sheet follows the session by itself (a new pending edit replaces the shown one, a cleared one
    // closes it); the panel only presents it while an edit waits and the panel is on screen.
    if (!m_brain.pendingEdit() || m_sheet || !isVisible())
        return;
    m_sheet = presentPendingEdit(this, m_brain, m_applyEdit);
}

} // namespace vesk
