/*
 * Turns notes and reminders into the three home sections, answers which section shows a path, and
 * adapts the home digest to the sidebar's source interface. Requests go straight to the digest.
 * Results come back through its signals, are converted by fromDigest() and kept in m_sections,
 * which sections() hands out by reference. make() also ends in fromDigest(), so both ways of
 * building sections fill the lists and `drawn` alike.
 */
#include "SidebarHome.h"

#include "Model/Home/HomeDigest.h"

#include <QHash>

namespace vesk {

SidebarHomeSections SidebarHomeSections::make(const std::vector<NoteIndexReminder>& reminders,
                                              const std::vector<Note>& notes, const std::vector<Note>& unfiled)
{
    // Reminders of notes outside the list take no place; the notes behind the others come from the list.
    QHash<QString, const Note*> byPath;
    // The map holds pointers into `notes`, which must stay unchanged while they are in use. Of two
    // notes with the same path, the first wins.
    byPath.reserve(qsizetype(notes.size()));
    for (const Note& note : notes)
        if (!byPath.contains(note.relativePath))
            byPath.insert(note.relativePath, &note);
    std::vector<NoteIndexReminder> listed;
    for (const NoteIndexReminder& reminder : reminders)
        if (byPath.contains(reminder.path))
            listed.push_back(reminder);
    UnfiledNotes waiting;
    waiting.candidates = unfiled;
    const HomeSections sections(listed, notes, waiting);
    std::vector<Note> comingUp;
    // Reminders without a listed note were filtered out above, so the lookup has a note to
    // dereference.
    for (const NoteIndexReminder& reminder : sections.comingUp())
        comingUp.push_back(*byPath.value(reminder.path));
    return DigestHomeSource::fromDigest(sections, comingUp);
}

std::optional<SidebarHomeSections::Section> SidebarHomeSections::section(const QString& path) const
{
    // The set lookup spares paths that are not drawn the walks through three lists.
    if (!drawn.contains(path))
        return std::nullopt;
    const auto has = [&](const std::vector<Note>& list) {
        return std::any_of(list.begin(), list.end(), [&](const Note& n) { return n.relativePath == path; });
    };
    if (has(comingUp))
        return Section::comingUp;
    if (has(unfiled))
        return Section::unfiled;
    if (has(recent))
        return Section::recent;
    return std::nullopt;
}

std::optional<SidebarHomeSections::Section>
SidebarHomeSections::sectionHighlighting(const QString& path, const QSet<QString>& expandedFolders) const
{
    const auto found = section(path);
    if (!found)
        return std::nullopt;
    const QStringList parts = path.split(u'/');
    if (parts.size() < 2)
        return found;
    QString folder;
    // Tests the ancestors but not the note's own name: for "A/B/n.md" it looks up "A", then "A/B".
    // One collapsed ancestor hides the tree row, so the section keeps the highlight.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        folder = i == 0 ? parts[0] : folder + u'/' + parts[i];
        if (!expandedFolders.contains(folder))
            return found;
    }
    return std::nullopt;
}

// SidebarModel puts these keys before the separator in its row tags, and its sectionDraws()
// compares the same literals, so both must change together.
QString sectionKey(SidebarHomeSections::Section section)
{
    switch (section) {
    case SidebarHomeSections::Section::comingUp:
        return QStringLiteral("coming");
    case SidebarHomeSections::Section::unfiled:
        return QStringLiteral("unfiled");
    case SidebarHomeSections::Section::recent:
        return QStringLiteral("recent");
    }
    return {};
}

DigestHomeSource::DigestHomeSource(QObject* parent, HomeDigest* digest)
    : SidebarHomeSource(parent), m_digest(digest ? digest : new HomeDigest(this))
{
    if (!m_digest->parent())
        m_digest->setParent(this);
    connect(m_digest, &HomeDigest::changed, this, &DigestHomeSource::take);
    connect(m_digest, &HomeDigest::settled, this, &SidebarHomeSource::refreshed);
    // A given digest may already hold sections from before these connections, so its present value
    // is read once here.
    m_sections = fromDigest(m_digest->sections(), m_digest->comingUpNotes());
}

void DigestHomeSource::refresh(const std::optional<Vault>& vault, const std::vector<Note>& notes)
{
    m_digest->refresh(vault, notes);
}

void DigestHomeSource::setReminders(const std::vector<NoteIndexReminder>& reminders)
{
    m_digest->setReminders(reminders);
}

bool DigestHomeSource::refreshing() const { return m_digest->composing(); }

SidebarHomeSections DigestHomeSource::fromDigest(const HomeSections& sections, const std::vector<Note>& comingUpNotes)
{
    SidebarHomeSections view;
    view.comingUp = comingUpNotes;
    view.unfiled = sections.unfiled().candidates;
    view.recent = sections.recent();
    view.drawn = sections.drawn();
    return view;
}

void DigestHomeSource::take()
{
    SidebarHomeSections next = fromDigest(m_digest->sections(), m_digest->comingUpNotes());
    if (next == m_sections)
        return;
    // Stored before the signal, because listeners read sections() from inside it.
    m_sections = std::move(next);
    Q_EMIT sectionsChanged();
}

} // namespace vesk
