#pragma once

// What the sidebar's assistant menu needs of the assistant: whether it can take a job, whether an answer is
// streaming, and the entry points of its one-click jobs. The assistant session implements it; until it
// exists, `UnavailableBrain` stands in: no provider is ready, so every job is greyed out, and "Ask Vesk…"
// only brings the assistant's tab of the inspector into view.
//
// GUI thread only.

#include <QObject>
#include <QString>

#include <optional>

namespace vesk {

class Workspace;

// The assistant's quick actions; the sidebar uses clarify and deepen.
enum class QuickAction { summarise, tighten, clarify, deepen, actionItems, whatAmIMissing };

// The note refinements the assistant menu offers, in this order.
enum class NoteRefinement { clarify, deepen };
inline constexpr NoteRefinement allNoteRefinements[] = {NoteRefinement::clarify, NoteRefinement::deepen};

struct NoteRefinementInfo {
    QString title;
    QString symbol;
    QString help;
    QuickAction action;
};
NoteRefinementInfo describe(NoteRefinement refinement);

class BrainEntryPoints : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A provider option is active and ready and a model is chosen.
    virtual bool canAsk() const = 0;
    virtual bool isStreaming() const = 0;

    // Brings the assistant panel into view over the workspace's session.
    virtual void askVesk(Workspace& workspace);
    // Runs the action on the editor's selection or the selected note.
    virtual void run(QuickAction action, Workspace& workspace) = 0;
    // Files the selected note.
    virtual void fileNote(Workspace& workspace) = 0;
    virtual void organiseVault() = 0;
    // The end-of-day review; the path of today's daily note, when there is one.
    virtual void reviewDay(const std::optional<QString>& dailyNotePath) = 0;
    virtual std::optional<QString> todaysDailyPath(Workspace& workspace) const = 0;

Q_SIGNALS:
    // canAsk or isStreaming changed.
    void changed();
};

// The assistant before any provider can answer.
class UnavailableBrain final : public BrainEntryPoints {
    Q_OBJECT
public:
    using BrainEntryPoints::BrainEntryPoints;
    bool canAsk() const override { return false; }
    bool isStreaming() const override { return false; }
    void run(QuickAction, Workspace&) override {}
    void fileNote(Workspace&) override {}
    void organiseVault() override {}
    void reviewDay(const std::optional<QString>&) override {}
    std::optional<QString> todaysDailyPath(Workspace&) const override { return std::nullopt; }
};

} // namespace vesk
