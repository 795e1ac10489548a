/*
 * Turns the composer's text, keys and clicks into two kinds of effect: scope changes and stops go
 * straight to the session through ComposerBrain, while changes to the field come back as an
 * Outcome. No draft is kept between calls, so the caller passes the current text each time. Typing
 * and sending parse the same command list, but only sending accepts a command that is not finished
 * yet.
 */
#include "Model/Assistant/ComposerModel.h"

// BrainSession.h needs the whole VaultSession for its inline accessor.
#include "Model/Assistant/BrainSession.h"
#include "Model/Session/VaultSession.h"

#include "Brain/SlashCommand.h"

namespace vesk {

// This and the forwarders below ask the session at every call and cache nothing, so the composer
// sees its current state.
bool BrainSessionComposerBrain::canAsk() const
{
    return m_brain.canAsk();
}
bool BrainSessionComposerBrain::isStreaming() const
{
    return m_brain.isStreaming();
}
bool BrainSessionComposerBrain::isOrganising() const
{
    return m_brain.isOrganising();
}
bool BrainSessionComposerBrain::organiseStopRequested() const
{
    return m_brain.organiseStopRequested();
}
AIScope BrainSessionComposerBrain::scope() const
{
    return m_brain.scope();
}
void BrainSessionComposerBrain::setScope(AIScope scope)
{
    m_brain.setScope(scope);
}
void BrainSessionComposerBrain::cancel()
{
    m_brain.cancel();
}
void BrainSessionComposerBrain::stopOrganising()
{
    m_brain.stopOrganising();
}

// The raw values serve as command words, and aiScopeNamed turns a parsed word back into its scope.
// The order matches the digits of scopeShortcut.
const QStringList& ComposerModel::scopeCommands()
{
    static const QStringList commands {
        rawValue(AIScope::vault), rawValue(AIScope::note), rawValue(AIScope::selection)};
    return commands;
}

QString ComposerModel::title(AIScope scope)
{
    switch (scope) {
    case AIScope::vault:
        return QStringLiteral("Whole vault");
    case AIScope::note:
        return QStringLiteral("This note");
    case AIScope::selection:
        return QStringLiteral("Selection");
    }
    return {};
}

QString ComposerModel::iconName(AIScope scope)
{
    // Freedesktop icon names standing for the scope's symbol.
    switch (scope) {
    case AIScope::vault:
        return QStringLiteral("folder");
    case AIScope::note:
        return QStringLiteral("text-x-generic");
    case AIScope::selection:
        return QStringLiteral("edit-select-all");
    }
    return {};
}

QString ComposerModel::placeholder(AIScope scope)
{
    switch (scope) {
    case AIScope::vault:
        return QStringLiteral("Ask about your vault…");
    case AIScope::note:
        return QStringLiteral("Ask about this note…");
    case AIScope::selection:
        return QStringLiteral("Ask about the selection…");
    }
    return {};
}

// Each text is a full sentence, because scopeMenuHelp appends another one to it.
QString ComposerModel::description(AIScope scope)
{
    switch (scope) {
    case AIScope::vault:
        return QStringLiteral("Search every note and answer from what comes back.");
    case AIScope::note:
        return QStringLiteral("Only the note open in the editor is sent.");
    case AIScope::selection:
        return QStringLiteral("Only the text you have selected in the editor is sent.");
    }
    return {};
}

QKeyCombination ComposerModel::sendShortcut()
{
    return Qt::CTRL | Qt::Key_Return;
}

QKeyCombination ComposerModel::stopShortcut()
{
    return Qt::CTRL | Qt::Key_Period;
}

// Only the digit may differ between scopes: scopeMenuHelp writes the three shortcuts as the first
// one followed by "–3".
QKeyCombination ComposerModel::scopeShortcut(AIScope scope)
{
    const Qt::Key key = scope == AIScope::vault ? Qt::Key_1 : scope == AIScope::note ? Qt::Key_2 : Qt::Key_3;
    return Qt::META | Qt::CTRL | key;
}

// For example, "/note /vault plan" sets the note scope, then the vault scope, and leaves "plan" in
// the field.
ComposerModel::Outcome ComposerModel::draftChanged(const QString& text)
{
    Outcome outcome;
    if (m_brain.isStreaming())
        return outcome;
    QString draft = text;
    // A remainder that again starts with a finished command is applied in turn; each round shortens the text,
    // so this ends.
    while (const auto parsed = SlashCommand::parse(draft, scopeCommands())) {
        // A command still being typed stays in the field and does not switch the scope yet.
        if (!parsed->tokenEnded)
            break;
        if (const auto scope = aiScopeNamed(parsed->command))
            m_brain.setScope(*scope);
        draft = parsed->remainder;
        // Set only once a command was taken, so ordinary typing returns no draft and the field is
        // left alone.
        outcome.draft = draft;
    }
    return outcome;
}

ComposerModel::Outcome ComposerModel::submit(const QString& text)
{
    Outcome outcome;
    if (!m_brain.canAsk() || m_brain.isStreaming())
        return outcome;
    QString draft = text;
    // Return finishes the command, so tokenEnded is not checked: "/note" alone switches the scope,
    // sends nothing and keeps the focus. One command is taken here, not a chain.
    if (const auto parsed = SlashCommand::parse(draft, scopeCommands())) {
        if (const auto scope = aiScopeNamed(parsed->command))
            m_brain.setScope(*scope);
        draft = parsed->remainder;
        outcome.draft = draft;
    }
    // A scope set above stays set, and outcome.draft still carries the remainder to the field.
    if (!SlashCommand::completions(draft, scopeCommands()).isEmpty())
        return outcome; // still choosing a command
    const QString trimmed = draft.trimmed();
    // Set before the check for empty text, so pressing Return on a blank field still focuses it.
    outcome.focus = true;
    if (trimmed.isEmpty() || trimmed == u'/')
        return outcome;
    // A present but empty draft clears the field; an absent one would leave the sent question
    // standing.
    outcome.draft = QString();
    outcome.send = trimmed;
    return outcome;
}

ComposerModel::Outcome ComposerModel::chooseScope(AIScope scope)
{
    m_brain.setScope(scope);
    // The empty draft removes the partly typed command that the chip completes.
    return Outcome {QString(), std::nullopt, true};
}

// Makes the same checks as stopHelp, so the help text and the action agree; change both together.
void ComposerModel::stop()
{
    if (m_brain.isOrganising() && !m_brain.organiseStopRequested())
        m_brain.stopOrganising();
    else
        m_brain.cancel();
}

// Uses the same completions as submit, which holds back a text that still has some.
QList<AIScope> ComposerModel::suggestions(const QString& draft) const
{
    QList<AIScope> scopes;
    if (m_brain.isStreaming())
        return scopes;
    for (const QString& command : SlashCommand::completions(draft, scopeCommands())) {
        if (const auto scope = aiScopeNamed(command))
            scopes.append(*scope);
    }
    return scopes;
}

// Decides only how the button looks; submit makes its own checks, and a lone "/" is not sent.
bool ComposerModel::sendEnabled(const QString& draft) const
{
    return m_brain.canAsk() && !draft.trimmed().isEmpty();
}

QString ComposerModel::sendHelp(const QString& keys)
{
    return QStringLiteral("Ask (%1)").arg(keys);
}

QString ComposerModel::stopHelp(const QString& keys) const
{
    if (m_brain.isOrganising())
        return m_brain.organiseStopRequested()
            ? QStringLiteral("Stop without reviewing (%1)").arg(keys)
            : QStringLiteral("Stop and review what's decided so far (%1)").arg(keys);
    return QStringLiteral("Stop (%1)").arg(keys);
}

// arg() applies to the literal alone, so the description is not searched for places to fill.
QString ComposerModel::scopeMenuHelp(const QString& firstScopeKeys) const
{
    // "Meta+Ctrl+1–3": the first scope's shortcut with the range of its last key.
    return description(m_brain.scope())
        + QStringLiteral(" Switch with /vault, /note or /selection, or %1–3.").arg(firstScopeKeys);
}

} // namespace vesk
