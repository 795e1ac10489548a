#pragma once

// What the home area at the top of the sidebar shows: up to three notes with reminders coming up, the notes
// waiting to be filed, and up to five recently changed notes. A note shows in at most one of them, in that
// order of precedence; `drawn` holds the path of every note the three lists show (the folder tree leaves
// those out at the vault root).
//
// A plain value: its operations only read their arguments, so any thread may build or read one.

#include "Brain/Filing/UnfiledNotes.h"
#include "Reminders/ReminderSchedule.h"
#include "Vault/Note.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace vesk {

class HomeSections {
public:
    enum class Section { comingUp, unfiled, recent };

    static constexpr int comingUpLimit = 3;
    static constexpr int recentLimit = 5;

    HomeSections() = default;
    // `reminders` in the order "Coming up" prefers them (soonest first), `notesByRecency` in the order
    // "Recently changed" prefers them (newest first; not sorted here), `unfiled` the notes waiting to be filed.
    HomeSections(const std::vector<NoteIndexReminder>& reminders, const std::vector<Note>& notesByRecency,
                 const UnfiledNotes& unfiled);

    static const HomeSections& empty();

    const std::vector<NoteIndexReminder>& comingUp() const { return m_comingUp; }
    const UnfiledNotes& unfiled() const { return m_unfiled; }
    const std::vector<Note>& recent() const { return m_recent; }
    const QSet<QString>& drawn() const { return m_drawn; }

    // The section whose list shows the note at `path`; absent when none does.
    std::optional<Section> section(const QString& path) const;
    // The section whose row carries the selection of `path`: absent when no section shows the note, or when
    // every folder enclosing it is expanded (its row in the folder tree is visible). A note at the vault root
    // keeps its section, since the tree does not list it there while a section shows it.
    std::optional<Section> sectionHighlighting(const QString& path, const QSet<QString>& expandedFolders) const;

    friend bool operator==(const HomeSections&, const HomeSections&) = default;

private:
    std::vector<NoteIndexReminder> m_comingUp;
    UnfiledNotes m_unfiled;
    std::vector<Note> m_recent;
    QSet<QString> m_drawn;
};

} // namespace vesk
