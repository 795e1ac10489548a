// The filing taxonomy: which folders are targets, staging or protected, and which notes wait to be filed.

#include "Brain/Filing/FilingTaxonomy.h"
#include "Brain/Filing/FilingText.h"

#include "Brain/Filing/FilingTestSupport.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using filingtest::note;

// The defaults give empty lists and the standard junk folder, so each case names only the list it
// tests. Arguments are positional: inbox, notInbox, protected, junk. Passing std::nullopt for junk
// means no junk folder at all, which is not the same input as a string that normalises to nothing.
OrganiseSettings taxonomySettings(QStringList inbox = {}, QStringList notInbox = {}, QStringList protectedList = {},
                                  std::optional<QString> junk = OrganiseSettings::defaultJunkFolder())
{
    OrganiseSettings settings;
    settings.inbox = std::move(inbox);
    settings.notInbox = std::move(notInbox);
    // The trailing underscore is there because protected is a C++ keyword.
    settings.protected_ = std::move(protectedList);
    settings.junkFolder = std::move(junk);
    return settings;
}

TEST(FilingTaxonomy, FolderNamesThatLookLikeAnInbox)
{
    // Matching goes by whole words with case ignored. Spaces, dots, hyphens and underscores
    // separate words, so "quick-notes" matches and "Quicknotes" does not. An extra word does no
    // harm ("Inbox 2024"), but "Notes" alone is too little and "notes quick" shows that word order
    // counts.
    const struct {
        const char* name;
        bool inbox;
    } cases[] = {
        {"Inbox", true},       {"_inbox", true},      {"Inbox 2024", true}, {"Quick Notes", true},
        {"quick-notes", true}, {"To File", true},     {"brain.dump", true}, {"Apple Notes", true},
        {"TMP", true},         {"Notes", false},      {"Inboxes", false},   {"ToFile", false},
        {"Quicknotes", false}, {"notes quick", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilingTaxonomy::Rules::looksLikeInbox(QString::fromUtf8(c.name)), c.inbox) << c.name;
}

TEST(FilingTaxonomy, ScopeOfFolders)
{
    // The rows pin the precedence. Protection is decided first, then the deepest listed prefix
    // wins: "Inbox/Old/x" is filed because "Inbox/Old" under notInbox lies nearer than "Inbox".
    // When both lists name the same prefix, inbox wins.
    const struct {
        const char* name;
        // The junk folder acts through settings alone: by default "junk/old" is protected whatever
        // its case, but with no junk folder, or one that normalises to nothing, "Junk" is an
        // ordinary target.
        OrganiseSettings settings;
        const char* folder;
        // In this table only the root gets excluded: it is staging by default, excluded when "/"
        // is under notInbox, and staging again when both lists hold it.
        FilingScope scope;
    } cases[] = {
        {"plain folder is a target", taxonomySettings(), "Work", FilingScope::filed},
        {"inbox name is staging", taxonomySettings(), "Inbox", FilingScope::staging},
        {"below an inbox is staging", taxonomySettings(), "Inbox/2024/May", FilingScope::staging},
        {"notInbox below an inbox is a target", taxonomySettings({}, {"Inbox/Old"}), "Inbox/Old/x", FilingScope::filed},
        {"inbox wins at the same prefix", taxonomySettings({"Archive"}, {"archive"}), "Archive", FilingScope::staging},
        {"listed inbox", taxonomySettings({"archive/"}), "Archive", FilingScope::staging},
        {"protected beats inbox", taxonomySettings({"Archive"}, {}, {"Archive"}), "Archive/a", FilingScope::protected_},
        {"hidden folder anywhere", taxonomySettings(), "Projects/.cache", FilingScope::protected_},
        {"daily and below", taxonomySettings(), "Daily/2024", FilingScope::protected_},
        {"templates at depth", taxonomySettings(), "Work/Templates/x", FilingScope::protected_},
        {"junk folder and below", taxonomySettings(), "junk/old", FilingScope::protected_},
        {"no junk folder set", taxonomySettings({}, {}, {}, std::nullopt), "Junk", FilingScope::filed},
        {"junk that normalises to nothing", taxonomySettings({}, {}, {}, QStringLiteral(" / ")), "Junk", FilingScope::filed},
        {"given in another form", taxonomySettings(), " /./Inbox/ ", FilingScope::staging},
        {"protected compared in Unicode lower case", taxonomySettings({}, {}, {QStringLiteral("ÄRCHIV")}),
         "ärchiv/sub", FilingScope::protected_},
        {"root is staging by default", taxonomySettings(), "/", FilingScope::staging},
        {"root under notInbox", taxonomySettings({}, {"/"}), "", FilingScope::excluded},
        {"root under both lists", taxonomySettings({"/"}, {"/"}), "", FilingScope::staging},
    };
    for (const auto& c : cases) {
        // No folders and no notes are passed, so the scope must follow from the settings and the
        // path itself. A folder need not have been discovered to be scoped.
        const FilingTaxonomy taxonomy = FilingTaxonomy::detect({}, {}, c.settings);
        EXPECT_EQ(taxonomy.scope(QString::fromUtf8(c.folder)), c.scope) << c.name;
    }
}

TEST(FilingTaxonomy, Refusals)
{
    // Only targets count towards the minimum of two, so "Work" with "Inbox" gives
    // tooFewFolders(1). No row has both too few folders and nothing to file, so the order of those
    // two checks is not pinned here.
    const struct {
        const char* name;
        QStringList folders;
        std::vector<Note> notes;
        std::optional<FilingRefusal> refusal;
        // A null message means that only the refusal is compared for that row.
        const char* message;
    } cases[] = {
        {"no folders", {}, {note("a.md")}, FilingRefusal::tooFewFolders(0),
         "Make two or more folders first \u2014 Vesk files notes into folders that already exist, and one folder is "
         "not a choice."},
        {"one target", {"Work", "Inbox"}, {note("a.md")}, FilingRefusal::tooFewFolders(1), nullptr},
        {"no notes", {"Work", "Home"}, {}, FilingRefusal::nothingToFile(0),
         "Nothing is waiting to be filed \u2014 the vault has no notes yet."},
        {"one filed note", {"Work", "Home"}, {note("Work/a.md")}, FilingRefusal::nothingToFile(1),
         "Nothing is waiting to be filed \u2014 all 1 note is in folders."},
        {"twelve filed notes", {"Work", "Home"},
         [] {
             // Builds Work/0.md to Work/11.md. All twelve lie in a target, so none waits, and the
             // message must use the plural where the one-note row uses the singular.
             std::vector<Note> notes;
             for (int i = 0; i < 12; ++i)
                 notes.push_back(note(QStringLiteral("Work/%1.md").arg(i)));
             return notes;
         }(),
         FilingRefusal::nothingToFile(12), "Nothing is waiting to be filed \u2014 all 12 notes are in folders."},
        {"ready", {"Work", "Home"}, {note("a.md")}, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        const auto refusal = FilingTaxonomy::detect(c.folders, c.notes, taxonomySettings()).refusal();
        // Two empty optionals compare equal, which is how the "ready" row passes.
        EXPECT_EQ(refusal, c.refusal) << c.name;
        // EXPECT_EQ does not stop the test, so refusal may still be empty here after a failed
        // comparison. The check keeps it from being dereferenced.
        if (refusal && c.message) {
            EXPECT_EQ(refusal->message(), QString::fromUtf8(c.message)) << c.name;
        }
    }
    // Having nothing left to file counts as success, while too few folders does not, because the
    // user has to make folders before filing can start.
    EXPECT_TRUE(FilingRefusal::nothingToFile(3).isSuccess());
    EXPECT_FALSE(FilingRefusal::tooFewFolders(1).isSuccess());
}

TEST(FilingTaxonomy, DiscoveryJunkFolderAndSources)
{
    const std::vector<Note> notes{note("Inbox/Old/x.md", 1), note("Projects/Deep/y.md", 2), note("z.md", 3)};
    // "work" repeats "Work" in another case and the first spelling is kept. "/Inbox/" is
    // normalised before it is listed.
    const FilingTaxonomy taxonomy = FilingTaxonomy::detect({"Work", "work", "/Inbox/", "Inbox/Old", "Templates"},
                                                           notes, taxonomySettings());
    // "Projects" and "Projects/Deep" are not in the folder list. They come from the path of
    // Projects/Deep/y.md, whose parents are each added, outer before inner.
    EXPECT_EQ(taxonomy.targets, (QStringList{"Work", "Projects", "Projects/Deep"}));
    EXPECT_EQ(taxonomy.stagingFolders, (QStringList{"Inbox", "Inbox/Old"}));
    // Sources hold only the topmost staging folders: "Inbox/Old" is dropped because "Inbox"
    // already covers it.
    EXPECT_EQ(taxonomy.stagingSources, QStringList{"Inbox"});
    // "Junk" is not among the given folders, yet it is appended so that it is protected before it
    // exists.
    EXPECT_EQ(taxonomy.protectedFolders, (QStringList{"Templates", "Junk"}));
    EXPECT_EQ(taxonomy.junkFolder, QStringLiteral("Junk"));
    // The forbidden folders are the protected ones without the junk folder.
    EXPECT_EQ(taxonomy.forbiddenFolders(), QStringList{"Templates"});
    // Newest first: z.md has minute 3 and Inbox/Old/x.md minute 1. The note in Projects/Deep is
    // already in a target and does not wait.
    EXPECT_EQ(taxonomy.candidatePaths, (QStringList{"z.md", "Inbox/Old/x.md"}));
    // Counts the filed note too, not just the two candidates.
    EXPECT_EQ(taxonomy.noteCount, 3);

    // An existing junk folder is taken in its own spelling and not appended again.
    const FilingTaxonomy withJunk = FilingTaxonomy::detect({"Work", "junk", "Home"}, {}, taxonomySettings());
    EXPECT_EQ(withJunk.junkFolder, QStringLiteral("junk"));
    EXPECT_EQ(withJunk.protectedFolders, QStringList{"junk"});
    EXPECT_TRUE(withJunk.forbiddenFolders().isEmpty());

    // Listing Inbox/Old under notInbox makes it a target again while Inbox stays staging.
    const FilingTaxonomy unlisted = FilingTaxonomy::detect({"Inbox", "Inbox/Old"}, {}, taxonomySettings({}, {"inbox/old"}));
    EXPECT_EQ(unlisted.stagingFolders, QStringList{"Inbox"});
    // The setting is in lower case, but the target keeps the spelling of the folder list.
    EXPECT_EQ(unlisted.targets, QStringList{"Inbox/Old"});
}

TEST(FilingTaxonomy, SettingsFoldersWithEmptyComponentsAreTheFoldersTheyName)
{
    // A junk folder written with a doubled slash is listed as protected and scoped as protected alike.
    const FilingTaxonomy taxonomy =
        FilingTaxonomy::detect({"Work", "Home", "Inbox"}, {}, taxonomySettings({}, {}, {"//Work//Old"}, "/Inbox//Inbox"));
    EXPECT_EQ(taxonomy.junkFolder, QStringLiteral("Inbox/Inbox"));
    EXPECT_TRUE(taxonomy.protectedFolders.contains(QStringLiteral("Inbox/Inbox")));
    // The path lies below "Inbox" and would be staging by name, so this also shows the junk
    // folder's protection being decided first.
    EXPECT_EQ(taxonomy.scope(u"Inbox/Inbox"), FilingScope::protected_);
    EXPECT_EQ(taxonomy.scope(u"Inbox/Inbox/Deeper"), FilingScope::protected_);
    // Protection reaches down from the junk folder, never up to its parent, so "Inbox" stays
    // staging and, below, "Work" stays a target beside the protected "Work/Old".
    EXPECT_EQ(taxonomy.scope(u"Inbox"), FilingScope::staging);
    EXPECT_EQ(taxonomy.scope(u"Work/Old"), FilingScope::protected_);
    EXPECT_EQ(taxonomy.scope(u"Work"), FilingScope::filed);
}

TEST(FilingTaxonomy, TargetsHashIgnoresOrderButNotCase)
{
    const QString hash = FilingTaxonomy::hash({"Work", "Home"});
    EXPECT_EQ(hash.size(), 16);
    EXPECT_EQ(FilingTaxonomy::hash({"Home", "Work"}), hash);
    // "Home" sorts first in both lists, so the only difference in the hashed text is the case of
    // one letter.
    EXPECT_NE(FilingTaxonomy::hash({"Home", "work"}), hash);
    // Sorted by code point before hashing: "Work" and "Åsa" in either order hash alike.
    EXPECT_EQ(FilingTaxonomy::hash({QStringLiteral("Åsa"), "Work"}), FilingTaxonomy::hash({"Work", QStringLiteral("Åsa")}));
    // The digest of "Home\nWork" (sha256sum of those nine bytes, first 16 digits).
    EXPECT_EQ(hash, QStringLiteral("a88b503950062f93"));
}

TEST(FilingTaxonomy, CandidatesNewestFirstThenByCodePoint)
{
    // U+FF5A (fullwidth z) sorts before U+1D49C (script A) by code point, after it in UTF-16 order; the
    // decomposed "e" + U+0301 sorts as its composed form U+00E9.
    const std::vector<Note> notes{note(QStringLiteral("\U0001D49C.md"), 5), note(QStringLiteral("\uFF5A.md"), 5),
                                  note(QStringLiteral("e\u0301.md"), 5), note("f.md", 5), note("new.md", 9),
                                  note("Work/filed.md", 20)};
    const FilingTaxonomy taxonomy = FilingTaxonomy::detect({"Work", "Home"}, notes, taxonomySettings());
    // new.md leads with minute 9. The other four share minute 5 and go by first code point: f
    // (U+0066), composed é (U+00E9), U+FF5A, U+1D49C. Compared undecomposed, "e" (U+0065) would
    // come before "f". The path itself is returned in its decomposed spelling. Work/filed.md is
    // the newest of all but sits in a target.
    EXPECT_EQ(taxonomy.candidatePaths,
              (QStringList{"new.md", "f.md", QStringLiteral("e\u0301.md"), QStringLiteral("\uFF5A.md"),
                           QStringLiteral("\U0001D49C.md")}));
    // With the root under notInbox, root notes wait no longer.
    EXPECT_TRUE(FilingTaxonomy::detect({"Work", "Home"}, notes, taxonomySettings({}, {"/"})).candidatePaths.isEmpty());
}

TEST(FilingTaxonomy, TreatedAsInboxLine)
{
    // Two entries are joined by "and", three take commas as well. The root counts as the last
    // entry unless notInbox holds "/". "Inbox/Sub" goes unnamed because "Inbox" covers it.
    const struct {
        QStringList folders;
        OrganiseSettings settings;
        const char* line;
    } cases[] = {
        {{"Work"}, taxonomySettings({}, {"/"}), "Treated as inbox: nothing \u2014 no folder looks like one"},
        {{"Work"}, taxonomySettings(), "Treated as inbox: notes at the vault root"},
        {{"Inbox"}, taxonomySettings(), "Treated as inbox: Inbox and notes at the vault root"},
        {{"Inbox", "Imports"}, taxonomySettings(), "Treated as inbox: Inbox, Imports, and notes at the vault root"},
        {{"Inbox", "Imports", "Inbox/Sub"}, taxonomySettings({}, {"/"}), "Treated as inbox: Inbox and Imports"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilingTaxonomy::detect(c.folders, {}, c.settings).treatedAsInboxLine(), QString::fromUtf8(c.line));
}

TEST(FilingTaxonomy, FolderNormalisation)
{
    // Outer whitespace and slashes go, and so does one leading "./" but not a second: "././a"
    // becomes "./a". Case is kept, so comparisons between folders have to fold it themselves.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/", ""}, {"", ""}, {" \n/Work/ ", "Work"}, {"//./a/b//", "a/b"}, {"././a", "./a"}, {"\t a \t", "a"},
        {"Case/Kept", "Case/Kept"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilingTaxonomy::normalise(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(FilingTaxonomy::folderOf(u"a/b/c.md"), QStringLiteral("a/b"));
    // The empty string stands for the vault root, the same form that normalise gives for "/".
    EXPECT_EQ(FilingTaxonomy::folderOf(u"c.md"), QString());
    // Ancestors run from the outermost inwards and leave out the note itself, so a note at the
    // root has none.
    EXPECT_EQ(filingtext::parentChain(u"a/b/c.md"), (QStringList{"a", "a/b"}));
    EXPECT_TRUE(filingtext::parentChain(u"c.md").isEmpty());
}

} // namespace
} // namespace vesk
