/*
 * Fills three lists of notes in order of precedence and records each shown path in one shared set,
 * which lets a later list skip what an earlier one took. The lookups test that set before they
 * search the lists, and the choice of the highlighted row builds on the section lookup.
 */
#include "Model/Home/HomeSections.h"

#include "Brain/Filing/FilingText.h"

#include <algorithm>

namespace vesk {

HomeSections::HomeSections(const std::vector<NoteIndexReminder>& reminders, const std::vector<Note>& notesByRecency,
                           const UnfiledNotes& unfiled)
{
    for (const NoteIndexReminder& reminder : reminders) {
        if (int(m_comingUp.size()) >= comingUpLimit)
            break;
        // A second reminder of a note already coming up takes no place.
        if (m_drawn.contains(reminder.path))
            continue;
        m_drawn.insert(reminder.path);
        m_comingUp.push_back(reminder);
    }
    // The set holds just the reminder paths at this point; with none there is nothing to exclude
    // and the notes are taken as they are.
    m_unfiled = m_drawn.isEmpty() ? unfiled : unfiled.excluding(m_drawn);
    for (const Note& note : m_unfiled.candidates)
        m_drawn.insert(note.relativePath);
    for (const Note& note : notesByRecency) {
        if (int(m_recent.size()) >= recentLimit)
            break;
        if (m_drawn.contains(note.relativePath))
            continue;
        m_recent.push_back(note);
    }
    for (const Note& note : m_recent)
        m_drawn.insert(note.relativePath);
}

const HomeSections& HomeSections::empty()
{
    static const HomeSections value({}, {}, UnfiledNotes::empty());
    return value;
}

std::optional<HomeSections::Section> HomeSections::section(const QString& path) const
{
    // The set is the union of the three lists, so a miss settles the answer without walking them.
    if (!m_drawn.contains(path))
        return std::nullopt;
    if (std::any_of(m_comingUp.begin(), m_comingUp.end(), [&](const auto& r) { return r.path == path; }))
        return Section::comingUp;
    const auto shows = [&](const std::vector<Note>& notes) {
        return std::any_of(notes.begin(), notes.end(), [&](const Note& n) { return n.relativePath == path; });
    };
    if (shows(m_unfiled.candidates))
        return Section::unfiled;
    if (shows(m_recent))
        return Section::recent;
    return std::nullopt;
}

std::optional<HomeSections::Section> HomeSections::sectionHighlighting(const QString& path,
                                                                       const QSet<QString>& expandedFolders) const
{
    const std::optional<Section> found = section(path);
    if (!found)
        return std::nullopt;
    const QStringList ancestors = filingtext::parentChain(path);
    if (ancestors.isEmpty())
        return found;
    // One collapsed ancestor is enough to hide the row in the tree: with A expanded but B inside
    // it collapsed, a note in B keeps its highlight in the section.
    for (const QString& folder : ancestors)
        if (!expandedFolders.contains(folder))
            return found;
    return std::nullopt;
}

} // namespace vesk
