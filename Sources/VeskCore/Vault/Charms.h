#pragma once

// The fixed catalogue of note icons. A note's icon is the frontmatter entry "icon" whose value is a
// charm id; the ids are the symbol names as stored in notes, and the interface maps them to icons.

#include <QString>
#include <QStringView>
#include <array>
#include <vector>

namespace vesk {

struct Charm {
    enum class Group { places, home, life, food, health, sport, work, tech, leisure, practical };

    QString id;    // the stored symbol name; also the charm's identity
    QString label; // shown to the user
    Group group = Group::places;

    friend bool operator==(const Charm&, const Charm&) = default;

    // The ten groups in menu order.
    static const std::array<Group, 10>& allGroups();

    // All 90 charms, grouped, in menu order. Built once; safe to read from any thread.
    static const std::vector<Charm>& catalog();
    // The charms of one group, in catalogue order.
    static std::vector<Charm> catalog(Group group);

    // Search: the text is trimmed of spaces and tabs and lower-cased; empty matches every charm,
    // otherwise the lower-cased label, or else the lower-cased id, must contain it.
    bool matches(QStringView search) const;

    // The frontmatter key that holds a note's charm id.
    static QString frontmatterKey() { return QStringLiteral("icon"); }
};

// The raw value (also the id) of a group: its case name.
QString rawValue(Charm::Group group);
// The title a menu shows for a group ("Places & travel", ...).
QString title(Charm::Group group);

} // namespace vesk
