/*
 * Checks two pure steps of the links pane: turning an unlinked mention into a proposed wiki link,
 * and turning a link target into the folder and title of a note to create. The tests are tables of
 * rows, run in a loop that labels its failures with the row. Mentions are built in memory by
 * mentionAt() and link resolution is a map in the row, so the expectations need no vault on disk.
 * PendingLink::make() is exercised both without a resolver, for wording and preview, and with one,
 * for refusals. The LinksPaneModel functions are called statically, with the linking note's path
 * as the second argument.
 */
#include "Model/Links/LinksPaneModel.h"
#include "Model/Links/PendingLink.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Builds a mention as if its context line were the whole note, so the range in the note starts at
// the column itself. The range end is the column plus the matched length in UTF-16 units: "Project
// Alpha" at 4 gives 4 to 17. Nothing is validated, which lets rows pass a negative column or one
// past the end.
UnlinkedMention mentionAt(const QString& context, qint64 column, const QString& matched, const QString& source = QStringLiteral("b/Src.md"))
{
    UnlinkedMention mention;
    // The id joins source and column, for instance "b/Src.md#4", so two mentions on different
    // columns of a note stay distinct.
    mention.id = source + QStringLiteral("#") + QString::number(column);
    mention.sourcePath = source;
    mention.sourceTitle = QStringLiteral("Src");
    mention.context = context;
    mention.column = column;
    mention.matchedText = matched;
    mention.rangeStart = column;
    mention.rangeEnd = column + matched.size();
    return mention;
}

TEST(PendingLinkTest, ReplacementAndPreviewTable)
{
    // When preview is false, after must be the context line unchanged, while replacement is still
    // filled in.
    struct Case {
        const char* name;
        UnlinkedMention mention;
        QString target;
        QString replacement;
        QString after;
        bool preview;
    };
    // Columns count UTF-16 units: the emoji takes two and the space one, so "Plan" starts at 3. In
    // the last row "a Plan" has 6 units, and a match of 4 from column 3 would end at 7, so there
    // is no preview. A spelling that differs from the title only in case keeps the note's wording
    // as the label after the bar.
    const std::vector<Case> cases = {
        {"same spelling", mentionAt(QStringLiteral("see Project Alpha now"), 4, QStringLiteral("Project Alpha")),
         QStringLiteral("Project Alpha"), QStringLiteral("[[Project Alpha]]"), QStringLiteral("see [[Project Alpha]] now"), true},
        {"other case", mentionAt(QStringLiteral("see project alpha"), 4, QStringLiteral("project alpha")),
         QStringLiteral("Project Alpha"), QStringLiteral("[[Project Alpha|project alpha]]"),
         QStringLiteral("see [[Project Alpha|project alpha]]"), true},
        {"astral characters before", mentionAt(QStringLiteral("\U0001F600 Plan"), 3, QStringLiteral("Plan")),
         QStringLiteral("Plan"), QStringLiteral("[[Plan]]"), QStringLiteral("\U0001F600 [[Plan]]"), true},
        {"empty match", mentionAt(QStringLiteral("Plan"), 0, QString()), QStringLiteral("Plan"), QStringLiteral("[[Plan|]]"),
         QStringLiteral("Plan"), false},
        {"negative column", mentionAt(QStringLiteral("Plan"), -1, QStringLiteral("Plan")), QStringLiteral("Plan"),
         QStringLiteral("[[Plan]]"), QStringLiteral("Plan"), false},
        {"beyond the line", mentionAt(QStringLiteral("a Plan"), 3, QStringLiteral("Plan")), QStringLiteral("Plan"),
         QStringLiteral("[[Plan]]"), QStringLiteral("a Plan"), false},
    };
    for (const Case& c : cases) {
        // This form takes no path and no resolver, so there is nothing to compare the target with
        // and no row expects a refusal, not even those with an unusable column.
        const PendingLink link = PendingLink::make(c.mention, c.target);
        EXPECT_EQ(link.replacement, c.replacement) << c.name;
        EXPECT_EQ(link.after, c.after) << c.name;
        EXPECT_EQ(link.previewAvailable, c.preview) << c.name;
        EXPECT_EQ(link.id, c.mention.id) << c.name;
        EXPECT_FALSE(link.refusal) << c.name;
    }
}

// A link is only proposed when it would open the note it names.
TEST(PendingLinkTest, NamesThatWouldResolveElsewhere)
{
    struct Case {
        const char* name;
        QString targetName;
        QString targetPath;
        std::map<QString, QString> resolution; // link target -> note it opens from the mention's note
        QString replacement;                   // empty: refused
    };
    // In the namesake row the bare name opens b/Plan.md, so the path form a/Plan is used and the
    // matched text becomes its label. In the row after it, both the name and the path form open
    // a/Plan.md instead of a/Plan.markdown, which leaves no link to propose.
    const std::vector<Case> cases = {
        {"resolves to it", QStringLiteral("Plan"), QStringLiteral("a/Plan.md"), {{QStringLiteral("Plan"), QStringLiteral("a/Plan.md")}},
         QStringLiteral("[[Plan]]")},
        {"a namesake beside the mention", QStringLiteral("Plan"), QStringLiteral("a/Plan.md"),
         {{QStringLiteral("Plan"), QStringLiteral("b/Plan.md")}, {QStringLiteral("a/Plan"), QStringLiteral("a/Plan.md")}},
         QStringLiteral("[[a/Plan|Plan]]")},
        {"no path form either", QStringLiteral("Plan.markdown"), QStringLiteral("a/Plan.markdown"),
         {{QStringLiteral("Plan.markdown"), QStringLiteral("a/Plan.md")}, {QStringLiteral("a/Plan"), QStringLiteral("a/Plan.md")}},
         QString()},
        {"hash", QStringLiteral("C# tips"), QStringLiteral("C# tips.md"), {}, QString()},
        {"caret", QStringLiteral("x^2"), QStringLiteral("x^2.md"), {}, QString()},
        {"bar", QStringLiteral("a|b"), QStringLiteral("a|b.md"), {}, QString()},
        {"brackets", QStringLiteral("[draft]"), QStringLiteral("[draft].md"), {}, QString()},
    };
    for (const Case& c : cases) {
        // Stands in for the vault's link resolution. The check inside it makes sure make()
        // resolves from the mention's own note, since the same name can open different notes from
        // different folders.
        const auto resolves = [&](const QString& target, const QString& source) -> std::optional<QString> {
            EXPECT_EQ(source, QStringLiteral("b/Src.md")) << c.name;
            const auto found = c.resolution.find(target);
            // The second branch is spelled as an optional because nullopt and a plain QString have
            // no common type for the conditional operator.
            return found == c.resolution.end() ? std::nullopt : std::optional<QString>(found->second);
        };
        // The prefix "x " is two units long, hence column 2. The mention therefore lies properly
        // inside its line, and a missing preview below comes from the refusal, not from a bad
        // position.
        const UnlinkedMention mention = mentionAt(QStringLiteral("x ") + c.targetName, 2, c.targetName);
        const PendingLink link = PendingLink::make(mention, c.targetName, c.targetPath, resolves);
        if (c.replacement.isEmpty()) {
            EXPECT_TRUE(link.refusal.has_value()) << c.name;
            EXPECT_FALSE(link.previewAvailable) << c.name;
        } else {
            EXPECT_EQ(link.refusal, std::nullopt) << c.name;
            EXPECT_EQ(link.replacement, c.replacement) << c.name;
        }
    }
}

TEST(LinksPaneTexts, VaultRelativeTargetTable)
{
    using Target = LinksPaneModel::CreationTarget;
    // A target is a folder and a title, with an empty folder meaning the top of the vault. The
    // last two rows differ in where the blank sits: "a/ \t" loses its trailing blanks and names
    // "a", while "a/ /" keeps a blank part between slashes and is rejected.
    const std::vector<std::pair<QString, std::optional<Target>>> cases = {
        {QStringLiteral("Projects/Plan#Goals"), Target{QStringLiteral("Projects"), QStringLiteral("Plan")}},
        {QStringLiteral(" Plan^block "), Target{QString(), QStringLiteral("Plan")}},
        {QStringLiteral("a//b/Plan"), Target{QStringLiteral("a/b"), QStringLiteral("Plan")}},
        {QStringLiteral("a:b/Plan"), Target{Vault::sanitiseFilename(u"a:b"), QStringLiteral("Plan")}},
        {QStringLiteral("/etc/Plan"), std::nullopt},
        {QStringLiteral("~/Plan"), std::nullopt},
        {QStringLiteral("../Plan"), std::nullopt},
        {QStringLiteral("a/./Plan"), std::nullopt},
        {QStringLiteral("#Heading"), std::nullopt},
        {QStringLiteral("a/..."), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("a/ /"), std::nullopt},
        {QStringLiteral("a/ \t"), Target{QString(), QStringLiteral("a")}},
    };
    // The source lies at the top of the vault, so "../Plan" has no parent folder left to climb to.
    for (const auto& [target, expected] : cases)
        EXPECT_EQ(LinksPaneModel::vaultRelativeTarget(target, QStringLiteral("Top.md")), expected) << target.toStdString();
    // The message shows the file that would be created: the heading is dropped and ".md" is added.
    EXPECT_EQ(LinksPaneModel::creationMessage(QStringLiteral("Projects/Plan#Goals"), QStringLiteral("Top.md")),
              QStringLiteral("Vesk will add Projects/Plan.md to your vault and open it. Every link waiting on that name "
                             "resolves once the file exists."));
}

// A path from the linking note's folder ("./", "../") names the note at that path; only one that climbs out of
// the vault folder is refused as leading outside it.
TEST(LinksPaneTexts, RelativeTargetsAreReadFromTheNotesFolder)
{
    using Target = LinksPaneModel::CreationTarget;
    // leaves is kept apart from expected because a target can be unusable without pointing
    // outside: "a/./Plan" and "#Heading" yield no note, yet leavesVault() must be false for them.
    struct Case {
        QString target;
        QString source;
        std::optional<Target> expected;
        bool leaves;
    };
    // From A/B/x.md, "../../y.md" climbs from A/B to the top and names y there, without its
    // extension. "Later.md" has no leading dots, so it is read from the top of the vault and not
    // from folder A.
    const std::vector<Case> cases = {
        {QStringLiteral("../C/y"), QStringLiteral("A/x.md"), Target{QStringLiteral("C"), QStringLiteral("y")}, false},
        {QStringLiteral("../C/y#Part"), QStringLiteral("A/x.md"), Target{QStringLiteral("C"), QStringLiteral("y")}, false},
        {QStringLiteral("./y"), QStringLiteral("A/B/x.md"), Target{QStringLiteral("A/B"), QStringLiteral("y")}, false},
        {QStringLiteral("../../y.md"), QStringLiteral("A/B/x.md"), Target{QString(), QStringLiteral("y")}, false},
        {QStringLiteral("Later.md"), QStringLiteral("A/x.md"), Target{QString(), QStringLiteral("Later")}, false},
        {QStringLiteral("../C/y"), QStringLiteral("x.md"), std::nullopt, true},
        {QStringLiteral("../../C/y"), QStringLiteral("A/x.md"), std::nullopt, true},
        {QStringLiteral("/etc/Plan"), QStringLiteral("A/x.md"), std::nullopt, true},
        {QStringLiteral("~/Plan"), QStringLiteral("A/x.md"), std::nullopt, true},
        {QStringLiteral("a/./Plan"), QStringLiteral("A/x.md"), std::nullopt, false},
        {QStringLiteral("#Heading"), QStringLiteral("A/x.md"), std::nullopt, false},
    };
    for (const Case& c : cases) {
        // These rows carry no name, so the trace puts target and source into the failure message
        // of both checks.
        SCOPED_TRACE((c.target + QStringLiteral(" from ") + c.source).toStdString());
        EXPECT_EQ(LinksPaneModel::vaultRelativeTarget(c.target, c.source), c.expected);
        EXPECT_EQ(LinksPaneModel::leavesVault(c.target, c.source), c.leaves);
    }
}

// Terms get curly quotes and are joined by commas, except the last pair, which is joined by "or"
// with no comma before it. An empty list gives an empty string.
TEST(LinksPaneTexts, QuotedTerms)
{
    EXPECT_EQ(LinksPaneModel::quoted({}), QString());
    EXPECT_EQ(LinksPaneModel::quoted({QStringLiteral("A")}), QStringLiteral("\u201CA\u201D"));
    EXPECT_EQ(LinksPaneModel::quoted({QStringLiteral("A"), QStringLiteral("B")}), QStringLiteral("\u201CA\u201D or \u201CB\u201D"));
    EXPECT_EQ(LinksPaneModel::quoted({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}),
              QStringLiteral("\u201CA\u201D, \u201CB\u201D or \u201CC\u201D"));
}

} // namespace
