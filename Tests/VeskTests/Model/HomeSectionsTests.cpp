/*
 * Checks how HomeSections divides reminders, notes and unfiled candidates among the coming-up,
 * unfiled and recent sections. Coming-up picks first, the unfiled list gives up whatever was
 * picked there, and recent fills from the notes left over. The helpers build inputs around a fixed
 * time and reduce results to paths, so a table row can be a few short path lists. The later tests
 * query a built value: which section holds a path, which one highlights a selection given the
 * expanded folders, and whether two values are equal.
 */
#include "Model/Home/HomeSections.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// A fixed instant makes two calls with the same arguments give equal values, which the equality
// checks rely on.
const QDateTime kHomeBase(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

// A larger minutesAgo means an older note. The title is the last path segment without its
// three-character suffix, so "Projects/Plan.md" gets "Plan".
Note homeNote(const QString& path, int minutesAgo = 0)
{
    Note note;
    note.relativePath = path;
    note.url = QStringLiteral("/v/") + path;
    note.title = path.section(u'/', -1).chopped(3);
    note.modified = kHomeBase.addSecs(-60 * minutesAgo);
    note.created = note.modified;
    return note;
}

// Minutes count forward from the base time here, while homeNote counts back from it.
NoteIndexReminder homeReminder(const QString& path, int minutes = 0)
{
    return NoteIndexReminder{path, path, kHomeBase.addSecs(60 * minutes), std::nullopt, false};
}

// Notes "N1.md" ... "N<count>.md", newest first.
std::vector<Note> homeNotes(int count)
{
    std::vector<Note> notes;
    for (int i = 1; i <= count; ++i)
        notes.push_back(homeNote(QStringLiteral("N%1.md").arg(i), i));
    return notes;
}

// Candidates take the base time whatever time the listed note of the same path has, so tests that
// use this helper compare paths when the two may differ.
UnfiledNotes homeUnfiled(const QStringList& paths)
{
    UnfiledNotes unfiled;
    for (const QString& path : paths)
        unfiled.candidates.push_back(homeNote(path));
    return unfiled;
}

QStringList homePaths(const std::vector<Note>& notes)
{
    QStringList result;
    for (const Note& note : notes)
        result << note.relativePath;
    return result;
}

QStringList homeReminderPaths(const std::vector<NoteIndexReminder>& reminders)
{
    QStringList result;
    for (const NoteIndexReminder& reminder : reminders)
        result << reminder.path;
    return result;
}

// Collects the paths section by section as the expected value of drawn(). A set hides a path that
// sits in two sections, so the separate list checks are still needed.
QSet<QString> homeUnion(const HomeSections& sections)
{
    QSet<QString> all;
    for (const auto& reminder : sections.comingUp())
        all.insert(reminder.path);
    for (const Note& note : sections.unfiled().candidates)
        all.insert(note.relativePath);
    for (const Note& note : sections.recent())
        all.insert(note.relativePath);
    return all;
}

} // namespace

TEST(HomeSectionsTest, EmptyInputsGiveTheEmptyValue)
{
    const HomeSections sections({}, {}, UnfiledNotes::empty());
    EXPECT_TRUE(sections.comingUp().empty());
    EXPECT_TRUE(sections.unfiled().candidates.empty());
    EXPECT_TRUE(sections.recent().empty());
    EXPECT_TRUE(sections.drawn().isEmpty());
    EXPECT_EQ(sections, HomeSections::empty());
}

TEST(HomeSectionsTest, SectionsFollowTheirPrecedence)
{
    struct Row {
        const char* name;
        QStringList reminders;
        int notes;
        QStringList unfiled;
        QStringList comingUp, expectedUnfiled, recent;
    };
    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve << QStringLiteral("U%1.md").arg(i);
    // Coming-up stops at three distinct notes and recent at five, while all twelve unfiled notes
    // stay. In the N1 to N8 row, N2 and N4 are already drawn, so recent takes N1, N3, N5, N6 and
    // N7, and N8 finds no place.
    const std::vector<Row> rows{
        {"five reminders keep the first three", {"A.md", "B.md", "C.md", "D.md", "E.md"}, 0, {},
         {"A.md", "B.md", "C.md"}, {}, {}},
        {"a second reminder of a note takes no place", {"A.md", "A.md", "B.md", "C.md", "D.md"}, 0, {},
         {"A.md", "B.md", "C.md"}, {}, {}},
        {"a coming-up note leaves the unfiled list", {"A.md"}, 0, {"A.md", "B.md"}, {"A.md"}, {"B.md"}, {}},
        {"a reminder beyond the first three does not draw its note", {"A.md", "B.md", "C.md", "N1.md"}, 2, {},
         {"A.md", "B.md", "C.md"}, {}, {"N1.md", "N2.md"}},
        {"twelve unfiled notes all stay and none is recent", {}, 0, twelve, {}, twelve, {}},
        {"N1 to N8 with N2 coming up and N4 unfiled", {"N2.md"}, 8, {"N4.md"}, {"N2.md"}, {"N4.md"},
         {"N1.md", "N3.md", "N5.md", "N6.md", "N7.md"}},
        {"fewer than five eligible notes are all recent", {"N1.md"}, 3, {}, {"N1.md"}, {}, {"N2.md", "N3.md"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<NoteIndexReminder> reminders;
        // Counting up gives the reminders times of 1, 2, 3 minutes and so on, so a row's order is
        // also its time order.
        int minute = 0;
        for (const QString& path : row.reminders)
            reminders.push_back(homeReminder(path, ++minute));
        std::vector<Note> notes = homeNotes(row.notes);
        // Unfiled paths starting with N are already in the list from homeNotes, and adding them
        // again would duplicate the note. The others are 100 minutes old and go at the end, which
        // keeps the list newest first: the longest N list ends at 8 minutes.
        for (const QString& path : row.unfiled)
            if (!path.startsWith(u'N'))
                notes.push_back(homeNote(path, 100));
        const HomeSections sections(reminders, notes, homeUnfiled(row.unfiled));
        EXPECT_EQ(homeReminderPaths(sections.comingUp()), row.comingUp);
        EXPECT_EQ(homePaths(sections.unfiled().candidates), row.expectedUnfiled);
        EXPECT_EQ(homePaths(sections.recent()), row.recent);
        EXPECT_EQ(sections.drawn(), homeUnion(sections));
    }
}

TEST(HomeSectionsTest, TheSecondReminderOfANoteIsSkippedNotTheFirst)
{
    const std::vector<NoteIndexReminder> reminders{homeReminder("A.md", 1), homeReminder("A.md", 2),
                                                   homeReminder("B.md", 3)};
    const HomeSections sections(reminders, {}, UnfiledNotes::empty());
    ASSERT_EQ(sections.comingUp().size(), 2u);
    // Both A.md reminders have the same path, so the whole values are compared: only the time,
    // minute 1 or minute 2, tells which one was kept.
    EXPECT_EQ(sections.comingUp()[0], reminders[0]);
    EXPECT_EQ(sections.comingUp()[1], reminders[2]);
}

TEST(HomeSectionsTest, SectionOfAPath)
{
    // A.md and U.md are not in the note list, so they can be found only through the reminder and
    // the unfiled candidate.
    const HomeSections sections({homeReminder("A.md")}, homeNotes(2), homeUnfiled({"U.md"}));
    struct Row {
        const char* path;
        std::optional<HomeSections::Section> expected;
    };
    const std::vector<Row> rows{
        {"A.md", HomeSections::Section::comingUp},
        {"U.md", HomeSections::Section::unfiled},
        {"N2.md", HomeSections::Section::recent},
        {"Other.md", std::nullopt},
        {"n1.md", std::nullopt}, // paths compare exactly
    };
    for (const Row& row : rows)
        EXPECT_EQ(sections.section(QString::fromUtf8(row.path)), row.expected) << row.path;
}

TEST(HomeSectionsTest, WhereTheSelectionShows)
{
    // Three notes stay under the limit of five, so each of them is in recent and only the expanded
    // folders change the answer.
    const std::vector<Note> notes{homeNote("Plan.md"), homeNote("Projects/Plan.md", 1),
                                  homeNote("Projects/2024/Plan.md", 2)};
    const HomeSections sections({}, notes, UnfiledNotes::empty());
    using S = HomeSections::Section;
    struct Row {
        const char* path;
        QSet<QString> expanded;
        std::optional<S> expected;
    };
    // A drawn note is highlighted in its section unless it has parent folders and each of them is
    // expanded. Projects/2024/Plan.md needs both Projects and Projects/2024; with just one of
    // them, recent still highlights it. Plan.md has no parent folder, so expanding others changes
    // nothing for it.
    const std::vector<Row> rows{
        {"Plan.md", {}, S::recent},
        {"Plan.md", {"Projects", "Projects/2024"}, S::recent},
        {"Projects/Plan.md", {"Projects"}, std::nullopt},
        {"Projects/Plan.md", {}, S::recent},
        {"Projects/Plan.md", {"Projects/2024"}, S::recent},
        {"Projects/2024/Plan.md", {"Projects"}, S::recent},
        {"Projects/2024/Plan.md", {"Projects/2024"}, S::recent},
        {"Projects/2024/Plan.md", {"Projects", "Projects/2024"}, std::nullopt},
        {"Elsewhere.md", {}, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(sections.sectionHighlighting(QString::fromUtf8(row.path), row.expanded), row.expected)
            << row.path << " with " << row.expanded.size() << " expanded";
}

TEST(HomeSectionsTest, EqualityLooksAtEveryField)
{
    const std::vector<Note> notes = homeNotes(3);
    const HomeSections a({homeReminder("N3.md")}, notes, homeUnfiled({"U.md"}));
    EXPECT_EQ(a, HomeSections({homeReminder("N3.md")}, notes, homeUnfiled({"U.md"})));

    std::vector<Note> touched = notes;
    // N3.md is coming up, so N1.md is drawn in recent and a one-second change to it must make the
    // values differ.
    touched[0].modified = touched[0].modified.addSecs(1);
    EXPECT_NE(a, HomeSections({homeReminder("N3.md")}, touched, homeUnfiled({"U.md"})));

    NoteIndexReminder flagged = homeReminder("N3.md");
    flagged.flagged = true;
    EXPECT_NE(a, HomeSections({flagged}, notes, homeUnfiled({"U.md"})));

    UnfiledNotes bigger = homeUnfiled({"U.md"});
    // The path stays the same and only the size changes, so a comparison by path alone would miss
    // it.
    bigger.candidates[0].size = 7;
    EXPECT_NE(a, HomeSections({homeReminder("N3.md")}, notes, bigger));
}
