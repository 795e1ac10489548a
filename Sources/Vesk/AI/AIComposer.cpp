/*
 * Connects the prompt field, the send or stop button, the scope menu and the command chips to a
 * ComposerModel that reads the session through an adapter. Typing, submitting and picking a chip
 * each ask the model for an Outcome, which apply() carries out in the widgets before it calls
 * refresh(). Session signals lead to refresh() as well, which sets the controls again from the
 * current state, so the handlers need no bookkeeping of their own.
 */
#include "AI/AIComposer.h"

#include "AI/PromptField.h"
#include "Model/Assistant/BrainSession.h"
#include "Model/Session/VaultSession.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

QString composerKeyText(QKeyCombination keys)
{
    return QKeySequence(keys).toString(QKeySequence::NativeText);
}

QIcon composerScopeIcon(AIScope scope)
{
    return QIcon::fromTheme(ComposerModel::iconName(scope));
}

} // namespace

// The adapter is built before the model because the model is constructed on it; the members are
// declared in that same order, which is what decides it. The connections come after the widgets
// they use, and the closing refresh() gives the controls their first texts, icons and enabled
// states.
AIComposer::AIComposer(BrainSession& brain, VaultSession* vault, QWidget* parent)
    : QWidget(parent)
    , m_brain(brain)
    , m_adapter(brain)
    , m_model(m_adapter)
    , m_vault(vault)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(7);

    m_chips = new QWidget(this);
    m_chipLayout = new QHBoxLayout(m_chips);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(5);
    m_chips->hide();
    column->addWidget(m_chips);

    auto* input = new QHBoxLayout;
    input->setSpacing(7);
    m_field = new PromptField(this);
    m_field->setAccessibleName(QStringLiteral("Question"));
    input->addWidget(m_field, 1, Qt::AlignBottom);
    m_action = new QToolButton(this);
    m_action->setAutoRaise(true);
    m_action->setIconSize(QSize(22, 22));
    input->addWidget(m_action, 0, Qt::AlignBottom);
    column->addLayout(input);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(4);
    m_scope = new QToolButton(this);
    m_scope->setAutoRaise(true);
    m_scope->setPopupMode(QToolButton::InstantPopup);
    m_scope->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_scopeMenu = new QMenu(m_scope);
    m_scope->setMenu(m_scopeMenu);
    bottom->addWidget(m_scope);
    bottom->addStretch(1);
    // Without a vault session there is no hint label and m_hint stays null, which refresh()
    // checks. The session is held by a QPointer, so one that is destroyed later reads as null
    // there.
    if (m_vault) {
        m_hint = new QLabel(QStringLiteral("indexing — keyword answers only"), this);
        m_hint->setTextFormat(Qt::PlainText);
        QFont small = m_hint->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        m_hint->setFont(small);
        m_hint->setForegroundRole(QPalette::PlaceholderText);
        bottom->addWidget(m_hint);
        connect(m_vault, &VaultSession::indexingChanged, this, &AIComposer::refresh);
    }
    column->addLayout(bottom);

    connect(m_field, &PromptField::submitRequested, this, &AIComposer::submit);
    connect(m_field, &QPlainTextEdit::textChanged, this, &AIComposer::textEdited);
    // One button serves both purposes, so the model is asked at the moment of the click which one
    // applies, as refresh() asks it when choosing the icon.
    connect(m_action, &QToolButton::clicked, this, [this] {
        if (m_model.showsStop())
            m_model.stop();
        else
            submit();
    });
    // Ctrl+Return also sends from the button row; Ctrl+Period stops from anywhere in the composer.
    auto* send = new QShortcut(QKeySequence(ComposerModel::sendShortcut()), this);
    send->setContext(Qt::WidgetWithChildrenShortcut);
    connect(send, &QShortcut::activated, this, &AIComposer::submit);
    auto* stop = new QShortcut(QKeySequence(ComposerModel::stopShortcut()), this);
    stop->setContext(Qt::WidgetWithChildrenShortcut);
    connect(stop, &QShortcut::activated, this, [this] {
        if (m_model.showsStop())
            m_model.stop();
    });

    connect(&m_brain, &BrainSession::streamingChanged, this, &AIComposer::refresh);
    connect(&m_brain, &BrainSession::organisingChanged, this, &AIComposer::refresh);
    connect(&m_brain, &BrainSession::optionsChanged, this, &AIComposer::refresh);
    connect(&m_brain, &BrainSession::scopeChanged, this, &AIComposer::refresh);
    refresh();
}

AIComposer::~AIComposer() = default;

void AIComposer::focusField()
{
    m_field->setFocus(Qt::OtherFocusReason);
}

// Carries out an outcome in a fixed order: the draft is replaced first, so whoever receives
// sendRequested already finds the field in its new state, then the focus moves, and refresh()
// comes last to show what the model and session now say.
void AIComposer::apply(const ComposerModel::Outcome& outcome)
{
    // An unchanged draft is left alone, since setPlainText() would reset the cursor and the undo
    // history. A changed one emits textChanged at once, inside the call; m_applying makes
    // textEdited() ignore it, or the model would be told of its own edit and apply() would run
    // inside itself.
    if (outcome.draft && *outcome.draft != m_field->toPlainText()) {
        m_applying = true;
        m_field->setPlainText(*outcome.draft);
        m_field->moveCursor(QTextCursor::End);
        m_applying = false;
    }
    if (outcome.send)
        Q_EMIT sendRequested(*outcome.send);
    if (outcome.focus)
        focusField();
    refresh();
}

void AIComposer::textEdited()
{
    if (m_applying)
        return;
    apply(m_model.draftChanged(m_field->toPlainText()));
}

void AIComposer::submit()
{
    apply(m_model.submit(m_field->toPlainText()));
}

// Reads everything anew from the model, the session and the field, so it can be called at any time
// and any number of times. It runs after each edit too, which keeps the send button and the chips
// in step with the draft.
void AIComposer::refresh()
{
    const QString draft = m_field->toPlainText();
    const AIScope scope = m_brain.scope();
    m_field->setEnabled(m_model.fieldEnabled());
    m_field->setPlaceholderText(ComposerModel::placeholder(scope));

    if (m_model.showsStop()) {
        m_action->setIcon(
            QIcon::fromTheme(QStringLiteral("process-stop"), style()->standardIcon(QStyle::SP_BrowserStop)));
        m_action->setToolTip(m_model.stopHelp(composerKeyText(ComposerModel::stopShortcut())));
        m_action->setAccessibleName(QStringLiteral("Stop"));
        m_action->setEnabled(true);
    } else {
        m_action->setIcon(
            QIcon::fromTheme(QStringLiteral("go-up"), style()->standardIcon(QStyle::SP_ArrowUp)));
        m_action->setToolTip(ComposerModel::sendHelp(composerKeyText(ComposerModel::sendShortcut())));
        m_action->setAccessibleName(QStringLiteral("Ask"));
        m_action->setEnabled(m_model.sendEnabled(draft));
    }

    m_scope->setText(ComposerModel::title(scope));
    m_scope->setIcon(composerScopeIcon(scope));
    m_scope->setToolTip(m_model.scopeMenuHelp(composerKeyText(ComposerModel::scopeShortcut(AIScope::vault))));
    m_scope->setEnabled(m_model.scopeMenuEnabled());
    rebuildScopeMenu();
    rebuildChips();
    if (m_hint)
        m_hint->setVisible(m_vault && m_vault->indexing());
}

void AIComposer::rebuildScopeMenu()
{
    m_scopeMenu->clear();
    auto* group = new QActionGroup(m_scopeMenu);
    for (const QString& command : ComposerModel::scopeCommands()) {
        // The dereference relies on each scope command naming a scope; a command added to the
        // model needs its name known to aiScopeNamed() as well.
        const AIScope scope = *aiScopeNamed(command);
        QAction* action = m_scopeMenu->addAction(composerScopeIcon(scope), ComposerModel::title(scope));
        action->setCheckable(true);
        action->setChecked(scope == m_brain.scope());
        action->setToolTip(ComposerModel::description(scope));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, scope] { m_brain.setScope(scope); });
    }
}

void AIComposer::rebuildChips()
{
    const QList<AIScope> scopes = m_model.suggestions(m_field->toPlainText());
    // refresh() comes here far more often than the suggestions change, so an equal list keeps the
    // chips on screen. The list starts empty and the row hidden, which already agree. The order of
    // the scopes counts in the comparison.
    if (scopes == m_shownChips)
        return;
    m_shownChips = scopes;
    // A chip may be the sender of the click that got here: it goes on a later turn of the event loop.
    while (QLayoutItem* item = m_chipLayout->takeAt(0)) {
        // The closing stretch is a layout item without a widget, hence the check. Deleting an item
        // does not delete its widget, so the chip is disposed of separately, and hidden at once so
        // that it does not linger beside the new ones.
        if (QWidget* chip = item->widget()) {
            chip->hide();
            chip->deleteLater();
        }
        delete item;
    }
    for (const AIScope scope : scopes) {
        auto* chip = new QToolButton(m_chips);
        chip->setAutoRaise(true);
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setIcon(composerScopeIcon(scope));
        chip->setText(u'/' + rawValue(scope) + QStringLiteral("  ") + ComposerModel::title(scope));
        chip->setToolTip(ComposerModel::description(scope));
        // The keyboard focus stays in the prompt field when a chip is clicked, so typing can go
        // on.
        chip->setFocusPolicy(Qt::NoFocus);
        connect(chip, &QToolButton::clicked, this, [this, scope] { apply(m_model.chooseScope(scope)); });
        m_chipLayout->addWidget(chip);
    }
    // The loop above took the old stretch out along with the chips, so each rebuild adds a new one
    // to keep the chips to the left.
    m_chipLayout->addStretch(1);
    m_chips->setVisible(!scopes.isEmpty());
}

} // namespace vesk
