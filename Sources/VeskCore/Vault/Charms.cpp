/*
 * Holds a fixed compile-time table of note icons and turns it into Charm values for menus and
 * search. The whole catalogue is converted from the table once, on first use, and handed out by
 * reference; the per-group call filters that shared list into a new vector, so both follow the
 * table's row order. Search tests one charm at a time on lower-cased text. Two switches translate
 * a group into its raw name and its menu title, so a new group has to be added to the enum, the
 * group array and both switches.
 */
#include "Vault/Charms.h"

#include "Markdown/UnicodeText.h"

namespace vesk {

namespace {

// Plain pointers to literals let the table be constexpr; the QStrings are built from them later,
// in catalog(). Rows are filled by position, and id and label share a type, so swapping the two in
// a row would still compile.
struct CharmEntry {
    // Must end in a null character, as a literal does, because fromUtf16 is called without a
    // length.
    const char16_t* id;
    const char16_t* label;
    // This value alone decides which catalog(group) result a row joins; the blank lines between
    // rows have no effect.
    Charm::Group group;
};

using G = Charm::Group;

// Order matters: menus show the charms in this order within their group.
constexpr CharmEntry kCatalog[] = {
    {u"airplane", u"Travel", G::places},
    {u"car", u"Car", G::places},
    {u"building.2", u"Office", G::places},
    {u"mappin", u"Place", G::places},
    {u"globe", u"World", G::places},
    {u"beach.umbrella", u"Holiday", G::places},
    {u"map", u"Map", G::places},
    {u"suitcase", u"Packing", G::places},
    {u"tent", u"Camping", G::places},

    {u"house", u"Home", G::home},
    {u"bed.double", u"Sleep", G::home},
    {u"bathtub", u"Bathroom", G::home},
    {u"sofa", u"Lounge", G::home},
    {u"hanger", u"Clothes", G::home},
    {u"eyeglasses", u"Glasses", G::home},
    {u"tree", u"Garden", G::home},
    {u"person.2", u"Friends", G::home},
    {u"figure.and.child.holdinghands", u"Family", G::home},

    {u"birthday.cake", u"Birthday", G::life},
    {u"party.popper", u"Celebration", G::life},
    {u"gift", u"Gift", G::life},
    {u"stroller", u"Baby", G::life},
    {u"pawprint", u"Pet", G::life},
    {u"heart", u"Love", G::life},
    {u"leaf", u"Nature", G::life},

    {u"cup.and.saucer", u"Coffee", G::food},
    {u"fork.knife", u"Food", G::food},
    {u"frying.pan", u"Cooking", G::food},
    {u"wineglass", u"Drinks", G::food},
    {u"cart", u"Shopping", G::food},

    {u"stethoscope", u"Doctor", G::health},
    {u"pills", u"Medication", G::health},
    {u"bandage", u"First aid", G::health},
    {u"cross.case", u"Medical", G::health},

    {u"figure.run", u"Exercise", G::sport},
    {u"figure.walk", u"Walking", G::sport},
    {u"figure.hiking", u"Hiking", G::sport},
    {u"bicycle", u"Cycling", G::sport},
    {u"figure.open.water.swim", u"Swimming", G::sport},
    {u"dumbbell", u"Gym", G::sport},
    {u"figure.strengthtraining.traditional", u"Weights", G::sport},
    {u"figure.yoga", u"Yoga", G::sport},
    {u"figure.boxing", u"Boxing", G::sport},
    {u"figure.climbing", u"Climbing", G::sport},
    {u"figure.surfing", u"Surfing", G::sport},
    {u"soccerball", u"Soccer", G::sport},
    {u"figure.basketball", u"Basketball", G::sport},
    {u"tennis.racket", u"Tennis", G::sport},
    {u"figure.cricket", u"Cricket", G::sport},
    {u"figure.rugby", u"Rugby", G::sport},
    {u"figure.golf", u"Golf", G::sport},
    {u"trophy", u"Trophy", G::sport},
    {u"medal", u"Medal", G::sport},

    {u"briefcase", u"Business", G::work},
    {u"laptopcomputer", u"Work", G::work},
    {u"dollarsign.circle", u"Money", G::work},
    {u"creditcard", u"Banking", G::work},
    {u"chart.bar", u"Finance", G::work},
    {u"building.columns", u"Legal", G::work},

    {u"desktopcomputer", u"Desktop", G::tech},
    {u"smartphone", u"Mobile", G::tech},
    {u"printer", u"Printer", G::tech},
    {u"externaldrive", u"Backup", G::tech},
    {u"cpu", u"Hardware", G::tech},
    {u"wifi", u"Wi-Fi", G::tech},
    {u"powerplug", u"Power", G::tech},
    {u"cloud", u"Cloud", G::tech},
    {u"shield", u"Privacy", G::tech},
    {u"chevron.left.forwardslash.chevron.right", u"Code", G::tech},
    {u"ladybug", u"Bug", G::tech},

    {u"book", u"Reading", G::leisure},
    {u"graduationcap", u"Study", G::leisure},
    {u"music.note", u"Music", G::leisure},
    {u"headphones", u"Podcast", G::leisure},
    {u"waveform", u"Voice", G::leisure},
    {u"gamecontroller", u"Games", G::leisure},
    {u"camera", u"Photos", G::leisure},
    {u"paintbrush", u"Art", G::leisure},

    {u"phone", u"Call", G::practical},
    {u"envelope", u"Mail", G::practical},
    {u"calendar", u"Event", G::practical},
    {u"clock", u"Reminder", G::practical},
    {u"hourglass", u"Deadline", G::practical},
    {u"wrench.and.screwdriver", u"Repair", G::practical},
    {u"lock", u"Security", G::practical},
    {u"key", u"Passwords", G::practical},
    {u"lightbulb", u"Idea", G::practical},
    {u"star", u"Favourite", G::practical},
    {u"flag", u"Flag", G::practical},
    {u"exclamationmark.triangle", u"Important", G::practical},
};

} // namespace

const std::array<Charm::Group, 10>& Charm::allGroups()
{
    // The size is part of the return type. An eleventh initialiser would not compile, but a
    // missing one would: the last slot would then be zero-initialised, which is Group::places, and
    // that group would appear twice.
    static const std::array<Group, 10> groups = {G::places, G::home,  G::life, G::food,    G::health,
                                                 G::sport,  G::work,  G::tech, G::leisure, G::practical};
    return groups;
}

const std::vector<Charm>& Charm::catalog()
{
    // The lambda runs on the first call, and C++ makes other threads that arrive meanwhile wait
    // until the list is complete. Later calls return the same vector, so references into it stay
    // valid while the program runs.
    static const std::vector<Charm> charms = [] {
        std::vector<Charm> list;
        // The final size is known from the table, so the vector allocates once and moves no
        // element while it fills.
        list.reserve(std::size(kCatalog));
        for (const CharmEntry& entry : kCatalog)
            list.push_back(Charm{QString::fromUtf16(entry.id), QString::fromUtf16(entry.label), entry.group});
        return list;
    }();
    return charms;
}

std::vector<Charm> Charm::catalog(Group group)
{
    std::vector<Charm> result;
    // Goes through the whole list, so a row would be found even if it stood apart from its group.
    // For G::health the result is Doctor, Medication, First aid, Medical.
    for (const Charm& charm : catalog()) {
        if (charm.group == group)
            result.push_back(charm);
    }
    return result;
}

bool Charm::matches(QStringView search) const
{
    // Both sides are lower-cased by the same function, so case cannot make them differ. " CAR "
    // becomes "car", which finds Car by its label, but also Shopping through the id "cart" and
    // Banking through "creditcard". Spaces inside the text are kept and must match.
    const QString needle = unicode::lowercased(unicode::trimSpaces(search));
    if (needle.isEmpty())
        return true;
    // The id is lower-cased and searched only when the label does not contain the text.
    return unicode::lowercased(label).contains(needle) || unicode::lowercased(id).contains(needle);
}

QString rawValue(Charm::Group group)
{
    // There is no default case, so a compiler that warns about unhandled enum values can point to
    // a group added without a name here.
    switch (group) {
    case G::places: return QStringLiteral("places");
    case G::home: return QStringLiteral("home");
    case G::life: return QStringLiteral("life");
    case G::food: return QStringLiteral("food");
    case G::health: return QStringLiteral("health");
    case G::sport: return QStringLiteral("sport");
    case G::work: return QStringLiteral("work");
    case G::tech: return QStringLiteral("tech");
    case G::leisure: return QStringLiteral("leisure");
    case G::practical: return QStringLiteral("practical");
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer;
    // the result is a null string.
    return {};
}

// Titles are fixed English text for display and cannot stand in for the raw value: leisure has the
// title "Learning & leisure". The ampersands are literal characters, so a Qt widget that reads &
// as a shortcut marker needs them doubled.
QString title(Charm::Group group)
{
    switch (group) {
    case G::places: return QStringLiteral("Places & travel");
    case G::home: return QStringLiteral("Home & personal");
    case G::life: return QStringLiteral("Life & occasions");
    case G::food: return QStringLiteral("Food & drink");
    case G::health: return QStringLiteral("Health");
    case G::sport: return QStringLiteral("Sport & fitness");
    case G::work: return QStringLiteral("Work & money");
    case G::tech: return QStringLiteral("Tech");
    case G::leisure: return QStringLiteral("Learning & leisure");
    case G::practical: return QStringLiteral("Practical");
    }
    return {};
}

} // namespace vesk
