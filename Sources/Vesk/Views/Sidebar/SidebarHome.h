#pragma once

// The home area of the sidebar: the notes coming up, the notes not yet filed and the recently changed ones.
// A note shows in at most one of the three, in that order of precedence; `drawn` holds every path they show.
//
// The sidebar reads the sections through `SidebarHomeSource`, so the full home digest (with unfiled notes
// found by the filing rules in a background walk) can replace the basic one without touching the list.
// GUI thread only.

#include "Reminders/ReminderSchedule.h"
#include "Model/Home/HomeSections.h"
#include "Vault/Note.h"
#include "Vault/Vault.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace vesk {

class HomeDigest;

struct SidebarHomeSections {
    enum class Section { comingUp, unfiled, recent };

    std::vector<Note> comingUp; // the notes behind the first reminders, at most three, one per note
    std::vector<Note> unfiled;  // notes waiting to be filed
    std::vector<Note> recent;   // at most five, newest first, none of the others
    QSet<QString> drawn;        // every path of the three lists

    static constexpr int comingUpLimit = 3;
    static constexpr int recentLimit = 5;

    // Builds the sections from the reminders (soonest first), the notes (newest first) and the notes
    // waiting to be filed. A reminder whose note is not listed takes no place.
    static SidebarHomeSections make(const std::vector<NoteIndexReminder>& reminders, const std::vector<Note>& notes,
                                    const std::vector<Note>& unfiled);

    // The section that shows the path; absent when none does.
    std::optional<Section> section(const QString& path) const;
    // The section whose row should carry the selection of `path`: absent when no section shows it, or when
    // the note lies in a folder whose whole chain of ancestors is expanded (its tree row is visible). A note
    // at the vault root keeps its section: the tree leaves it out at the root.
    std::optional<Section> sectionHighlighting(const QString& path, const QSet<QString>& expandedFolders) const;

    friend bool operator==(const SidebarHomeSections&, const SidebarHomeSections&) = default;
};

// "coming", "unfiled", "recent".
QString sectionKey(SidebarHomeSections::Section section);

// Where the sidebar gets its home sections from.
class SidebarHomeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual const SidebarHomeSections& sections() const = 0;
    // A new note list of the workspace (newest first), with the open vault.
    virtual void refresh(const std::optional<Vault>& vault, const std::vector<Note>& notes) = 0;
    // A new reminder list of the session; an equal list changes nothing.
    virtual void setReminders(const std::vector<NoteIndexReminder>& reminders) = 0;
    // True while sections for the latest refresh or reminder list are still being made. The list waits
    // for them before it shows new notes, so notes and the sections made from them arrive together.
    virtual bool refreshing() const { return false; }

Q_SIGNALS:
    void sectionsChanged();
    // The sections for the latest refresh and reminder list are in place (after `sectionsChanged()` when
    // they changed); `refreshing()` is false.
    void refreshed();
};

// The home digest as the sidebar's source: coming up, the notes waiting to be filed (found by the filing
// rules in a background walk) and recently changed, all made on the thread pool.
class DigestHomeSource final : public SidebarHomeSource {
    Q_OBJECT
public:
    // Makes a digest of its own unless one is given; a given digest without a parent becomes its child.
    explicit DigestHomeSource(QObject* parent = nullptr, HomeDigest* digest = nullptr);
    const SidebarHomeSections& sections() const override { return m_sections; }
    void refresh(const std::optional<Vault>& vault, const std::vector<Note>& notes) override;
    void setReminders(const std::vector<NoteIndexReminder>& reminders) override;
    bool refreshing() const override;
    HomeDigest& digest() const { return *m_digest; }

    // The sidebar's view of a digest's value: the notes behind the reminders in place of the reminders.
    static SidebarHomeSections fromDigest(const HomeSections& sections, const std::vector<Note>& comingUpNotes);

private:
    void take();

    HomeDigest* m_digest;
    SidebarHomeSections m_sections;
};

} // namespace vesk
