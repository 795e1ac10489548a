#pragma once

// The decisions of the assistant's composer, without widgets: scope commands typed at the start of the prompt
// ("/vault", "/note", "/selection", any unambiguous prefix, any case), what Return sends, which command chips
// show, what the stop button does and says, and the texts of each scope. The composer widget hands every
// change of its text and every key or click here and applies what comes back. GUI thread only.

#include "Brain/ChatPrompts.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk {

class BrainSession;

// What the composer reads and changes of the assistant session. The application's adapter forwards to the
// BrainSession; tests script it.
class ComposerBrain {
public:
    virtual ~ComposerBrain() = default;
    virtual bool canAsk() const = 0;
    virtual bool isStreaming() const = 0;
    virtual bool isOrganising() const = 0;
    virtual bool organiseStopRequested() const = 0;
    virtual AIScope scope() const = 0;
    virtual void setScope(AIScope scope) = 0;
    virtual void cancel() = 0;
    virtual void stopOrganising() = 0;
};

// The adapter over the application's session (which must outlive it).
class BrainSessionComposerBrain final : public ComposerBrain {
public:
    explicit BrainSessionComposerBrain(BrainSession& brain)
        : m_brain(brain)
    {
    }
    bool canAsk() const override;
    bool isStreaming() const override;
    bool isOrganising() const override;
    bool organiseStopRequested() const override;
    AIScope scope() const override;
    void setScope(AIScope scope) override;
    void cancel() override;
    void stopOrganising() override;

private:
    BrainSession& m_brain;
};

class ComposerModel {
public:
    // What the widget does after an event: replace the field's text (absent: leave it), send a question
    // (absent: nothing is sent), and put the keyboard focus into the field.
    struct Outcome {
        std::optional<QString> draft;
        std::optional<QString> send;
        bool focus = false;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    explicit ComposerModel(ComposerBrain& brain)
        : m_brain(brain)
    {
    }

    // The field's text changed (typed or pasted): a finished scope command switches the scope and leaves the
    // rest in the field, again and again while the rest starts with one. Nothing while an answer streams.
    Outcome draftChanged(const QString& text);
    // Return in the field, Ctrl+Return or the send button.
    Outcome submit(const QString& draft);
    // A command chip was clicked.
    Outcome chooseScope(AIScope scope);
    // The stop button or Ctrl+Period: stops an organising pass after its current note, or, once that was
    // asked for (or when nothing is being organised), cancels what runs.
    void stop();

    // The command chips to show for this text, as scopes, in the commands' order; none while streaming.
    QList<AIScope> suggestions(const QString& draft) const;
    bool sendEnabled(const QString& draft) const;
    bool fieldEnabled() const { return m_brain.canAsk(); }
    bool scopeMenuEnabled() const { return !m_brain.isStreaming(); }
    // The button of the input row: stop while streaming, else send.
    bool showsStop() const { return m_brain.isStreaming(); }
    // Help texts; `keys` is the shortcut as the desktop writes it (QKeySequence's native text), made by the
    // widget from the shortcuts below.
    static QString sendHelp(const QString& keys);
    QString stopHelp(const QString& keys) const;
    // `firstScopeKeys`: the shortcut of the first scope; the others differ only in their last key.
    QString scopeMenuHelp(const QString& firstScopeKeys) const;

    static const QStringList& scopeCommands();
    static QString title(AIScope scope);
    static QString iconName(AIScope scope);
    static QString placeholder(AIScope scope);
    static QString description(AIScope scope);

    // Ctrl+Return sends, Ctrl+Period stops; the panel's scope shortcuts are Ctrl+Meta+1 to 3.
    static QKeyCombination sendShortcut();
    static QKeyCombination stopShortcut();
    static QKeyCombination scopeShortcut(AIScope scope);

private:
    ComposerBrain& m_brain;
};

} // namespace vesk
