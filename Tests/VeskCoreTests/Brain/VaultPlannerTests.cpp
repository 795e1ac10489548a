/*
 * Pins how a model's free-text reply becomes a list of vault operations that can be shown for
 * review. The widest table sends whole replies through parse, while narrower ones cover the
 * bracket scan, the step from JSON object to operation, the path and value rules, and the cutting
 * of a plan out of the surrounding prose. Results are compared as whole values, so a row holds the
 * full plan, operation or text it expects. Where a table is a weak judge, a second opinion is
 * asked: a plain cluster-by-cluster scan, sha256sum or jq, and checks that need a tool are skipped
 * where it isn't installed.
 */
#include "Brain/VaultPlanner.h"

#include "Markdown/UnicodeText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

using Op = VaultOperation;

// Decodes as UTF-8, so a table can mix escaped line breaks, quotes and characters such as U+0301
// in one narrow literal. The text ends at the first null byte.
QString planText(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The outcome of parse() as one comparable value: the plan, or the error's kind and reason.
struct PlanParseOutcome {
    // parsedPlan sets exactly one of these two members and leaves the other empty, and
    // describePlanOutcome relies on that.
    std::optional<VaultPlan> plan;
    std::optional<VaultPlanError> error;
};

// Turns the throwing interface into a value, so that one table can hold replies that succeed and
// replies that fail. Only VaultPlanError is caught: an exception of another type leaves the helper
// and fails the test through GoogleTest.
PlanParseOutcome parsedPlan(const QString& reply)
{
    try {
        return {VaultPlanner::parse(reply), std::nullopt};
    } catch (const VaultPlanError& error) {
        return {std::nullopt, error};
    }
}

// Builds the text shown when a row fails. The content is printed beside the review sentence
// because that sentence gives at most a character count, so two plans that differ only in a note's
// text would otherwise print alike.
std::string describePlanOutcome(const PlanParseOutcome& outcome)
{
    if (outcome.error)
        return "error: " + outcome.error->description().toStdString();
    // The plan is read without a check, which holds because an outcome without an error carries a
    // plan.
    std::string text = "plan \"" + outcome.plan->summary.toStdString() + "\":";
    for (const Op& op : outcome.plan->operations)
        text += " [" + op.describedForReview().toStdString() + " | " + op.content.toStdString() + "]";
    return text;
}

// Takes the operations by value so that a row can pass a braced list, which is then moved into the
// plan. The third member of VaultPlan starts out empty.
VaultPlan planOf(const QString& summary, std::vector<Op> operations)
{
    return VaultPlan{summary, std::move(operations), {}};
}

// The summary a plan gets when the reply is a bare list, has no summary or has one that isn't a
// string. An empty string is still a string, so it is kept and doesn't fall back to this.
const QString proposedSummary = QStringLiteral("Proposed changes");

// Each reply must give either the stated plan or the stated error. The errors follow how far a
// reply gets: no balanced brackets gives noPlanFound, balanced text that doesn't parse gives
// reasonNotJSON, and JSON of the wrong shape gives one of the other reasons. For example, an
// object cut off before its closer ends as noPlanFound, while "[see below]" in the prose is
// balanced, is taken as the candidate and ends as reasonNotJSON, even though a good plan follows
// it.
TEST(VaultPlannerParseTests, RepliesToPlansOrErrors)
{
    // One of plan and error is set in each row and the other is nullopt, so a row also states what
    // must not come back.
    struct Row {
        const char* name;
        QString reply;
        std::optional<VaultPlan> plan;
        std::optional<VaultPlanError> error;
    };
    // The path has no extension and there is no content, so the matching plan below expects "A.md"
    // with empty text.
    const QString createA = QStringLiteral(R"({"summary": "Add A", "operations": [{"op": "create", "path": "A"}]})");
    const VaultPlan planA = planOf(QStringLiteral("Add A"), {Op::createNote(QStringLiteral("A.md"), {})});
    // The reasons are null-terminated UTF-16 constants of the planner. Taking them from there
    // keeps the rows tied to which reason is given, not to its wording.
    const auto malformed = [](const char16_t* reason) { return VaultPlanError::malformed(QString::fromUtf16(reason)); };

    // Two kinds of bad entry are treated differently. An object that can't be understood is
    // dropped while the rest stays: of "explode", "Rename_Note" and an "update" without content,
    // only the rename is left. An entry that isn't an object rejects the whole reply. Numbers
    // beyond a double's range must reach a property as the model spelled them, so 1e400 becomes
    // the text "1e400" and the list keeps "-1E-400".
    const Row rows[] = {
        {"fenced with json label", QStringLiteral("Adding it.\n\n```json\n") + createA + QStringLiteral("\n```\nDone."),
         planA, std::nullopt},
        {"label in capitals lands in the capture", QStringLiteral("```JSON\n") + createA + QStringLiteral("\n```"), planA,
         std::nullopt},
        {"label in another word", QStringLiteral("```js\n") + createA + QStringLiteral("```"), planA, std::nullopt},
        {"fence without label", QStringLiteral("```") + createA + QStringLiteral("```"), planA, std::nullopt},
        {"unfenced object in prose", QStringLiteral("Sure: ") + createA + QStringLiteral(" — review it."), planA,
         std::nullopt},
        {"inner fence in content: whole reply scanned",
         planText("Plan:\n```json\n{\"summary\": \"Code\", \"operations\": [{\"op\": \"create\", \"path\": \"C.md\", "
                  "\"content\": \"```python\\nx = [1]\\n```\\n\"}]}\n```"),
         planOf(QStringLiteral("Code"), {Op::createNote(QStringLiteral("C.md"), planText("```python\nx = [1]\n```\n"))}),
         std::nullopt},
        {"unfenced plan whose content holds a fenced block with braces",
         planText("Plan: {\"summary\": \"Code\", \"operations\": [{\"op\": \"create\", \"path\": \"F.md\", "
                  "\"content\": \"```js\\nfunction f() { return 1; }\\n```\\n\"}]}"),
         planOf(QStringLiteral("Code"),
                {Op::createNote(QStringLiteral("F.md"), planText("```js\nfunction f() { return 1; }\n```\n"))}),
         std::nullopt},
        // The fence stops inside the content, where what it holds is JSON but not the plan.
        {"unfenced plan whose content holds a fenced list",
         planText("Plan: {\"summary\": \"Code\", \"operations\": [{\"op\": \"create\", \"path\": \"P.md\", "
                  "\"content\": \"```python\\nx = [1]\\n```\\n\"}]}"),
         planOf(QStringLiteral("Code"), {Op::createNote(QStringLiteral("P.md"), planText("```python\nx = [1]\n```\n"))}),
         std::nullopt},
        {"unfenced plan whose content holds a fenced empty object",
         planText("Plan: {\"summary\": \"Code\", \"operations\": [{\"op\": \"create\", \"path\": \"S.md\", "
                  "\"content\": \"```c\\nstruct s {};\\n```\"}]}"),
         planOf(QStringLiteral("Code"), {Op::createNote(QStringLiteral("S.md"), planText("```c\nstruct s {};\n```"))}),
         std::nullopt},
        {"fenced code only, its list not a plan", QStringLiteral("Try:\n```python\nx = [1]\n```"), std::nullopt,
         malformed(VaultPlanner::reasonNotObjectOrList)},
        {"number beyond a double's range is JSON",
         QStringLiteral(R"({"summary": "Big", "weight": 1e400, "operations": [{"op": "trash", "path": "x.md"}]})"),
         planOf(QStringLiteral("Big"), {Op::trashNote(QStringLiteral("x.md"))}), std::nullopt},
        {"numbers beyond a double's range written as the model wrote them",
         QStringLiteral(R"({"summary": "Big", "operations": [{"op": "set_property", "path": "n", "key": "mass", "value": 1e400},)"
                        R"({"op": "set_property", "path": "n", "key": "tiny", "value": [-1E-400, 2]}]})"),
         planOf(QStringLiteral("Big"), {Op::setProperty(QStringLiteral("n.md"), QStringLiteral("mass"), QStringLiteral("1e400")),
                                        Op::setProperty(QStringLiteral("n.md"), QStringLiteral("tiny"), QStringLiteral("[-1E-400, 2]"))}),
         std::nullopt},
        {"fence holding no plan, plan outside it",
         QStringLiteral("Run `ls`:\n```\nls -la\n```\n") + createA, planA, std::nullopt},
        {"bracket in prose before an unfenced plan", QStringLiteral("Tasks [see below]: ") + createA, std::nullopt,
         malformed(VaultPlanner::reasonNotJSON)},
        {"bare list of operations",
         QStringLiteral(R"([{"op": "trash", "path": "Old"}, {"op": "create_folder", "path": "Archive"}])"),
         planOf(proposedSummary, {Op::trashNote(QStringLiteral("Old.md")), Op::createFolder(QStringLiteral("Archive"))}),
         std::nullopt},
        {"object without summary", QStringLiteral(R"({"operations": [{"op": "trash", "path": "x.md"}]})"),
         planOf(proposedSummary, {Op::trashNote(QStringLiteral("x.md"))}), std::nullopt},
        {"summary not a string", QStringLiteral(R"({"summary": 3, "operations": [{"op": "trash", "path": "x.md"}]})"),
         planOf(proposedSummary, {Op::trashNote(QStringLiteral("x.md"))}), std::nullopt},
        {"empty summary kept", QStringLiteral(R"({"summary": "", "operations": [{"op": "trash", "path": "x.md"}]})"),
         planOf(QString(), {Op::trashNote(QStringLiteral("x.md"))}), std::nullopt},
        {"operations holding a string",
         QStringLiteral(R"({"summary": "s", "operations": [{"op": "trash", "path": "x.md"}, "and more"]})"),
         std::nullopt, malformed(VaultPlanner::reasonNoOperations)},
        {"empty operations", QStringLiteral(R"({"summary": "s", "operations": []})"), std::nullopt,
         malformed(VaultPlanner::reasonNoOperations)},
        {"missing operations", QStringLiteral(R"({"summary": "s"})"), std::nullopt,
         malformed(VaultPlanner::reasonNoOperations)},
        {"operations not a list", QStringLiteral(R"({"operations": {"op": "trash", "path": "x.md"}})"), std::nullopt,
         malformed(VaultPlanner::reasonNoOperations)},
        {"bare empty list", QStringLiteral("[]"), std::nullopt, malformed(VaultPlanner::reasonNoOperations)},
        {"bare list of strings", QStringLiteral(R"(["trash x.md"])"), std::nullopt,
         malformed(VaultPlanner::reasonNotObjectOrList)},
        {"bare list mixing objects and numbers", QStringLiteral(R"([{"op": "trash", "path": "x.md"}, 1])"),
         std::nullopt, malformed(VaultPlanner::reasonNotObjectOrList)},
        {"no operation understood",
         QStringLiteral(R"({"operations": [{"op": "explode", "path": "x.md"}, {"op": "Rename-Note", "from": "a", "to": "b"}]})"),
         std::nullopt, malformed(VaultPlanner::reasonNoneUnderstood)},
        {"one understood among others",
         QStringLiteral(R"({"operations": [{"op": "explode"}, {"op": "Rename_Note", "from": "a", "to": "b"}, {"op": "update", "path": "u.md"}]})"),
         planOf(proposedSummary, {Op::renameNote(QStringLiteral("a.md"), QStringLiteral("b.md"))}), std::nullopt},
        {"trailing comma is not JSON", QStringLiteral(R"(```json
{"operations": [{"op": "trash", "path": "x.md"},]}
```)"),
         std::nullopt, malformed(VaultPlanner::reasonNotJSON)},
        {"raw line break inside a string is not JSON",
         planText("```json\n{\"operations\": [{\"op\": \"create\", \"path\": \"a\", \"content\": \"one\ntwo\"}]}\n```"),
         std::nullopt, malformed(VaultPlanner::reasonNotJSON)},
        {"no JSON at all", QStringLiteral("I can't do that."), std::nullopt, VaultPlanError::noPlanFound()},
        {"cut off before the closer", QStringLiteral(R"({"operations": [{"op": "trash")"), std::nullopt,
         VaultPlanError::noPlanFound()},
        {"empty reply", QString(), std::nullopt, VaultPlanError::noPlanFound()},
    };
    // Failures don't stop the loop, so one run reports each row that differs, by its name.
    for (const Row& row : rows) {
        const PlanParseOutcome outcome = parsedPlan(row.reply);
        // Plan and error are both compared, so an unexpected error shows up twice: as a missing
        // plan here and as a surplus error on the next line.
        EXPECT_EQ(outcome.plan, row.plan) << row.name << ": " << describePlanOutcome(outcome);
        EXPECT_EQ(outcome.error, row.error) << row.name << ": " << describePlanOutcome(outcome);
    }
}

// These sentences are compared word for word. The malformed one is a fixed opening followed by the
// reason, so a reason has to read as the end of a sentence after the colon.
TEST(VaultPlannerParseTests, ErrorSentences)
{
    EXPECT_EQ(VaultPlanError::noPlanFound().description(),
              QStringLiteral("The model didn't return a plan Vesk could act on. Ask again, or try a model with "
                             "stronger instruction-following."));
    EXPECT_EQ(VaultPlanError::malformed(QStringLiteral("it wasn't valid JSON")).description(),
              QStringLiteral("The model's plan couldn't be read: it wasn't valid JSON"));
}

// Feeds one JSON object straight to the operation step, without the search for a plan that parse
// does first.
std::optional<Op> operationFrom(const char* json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    // A typo in a row's JSON would leave an empty object, and a row that expects nullopt could
    // then pass for the wrong reason. This check makes the typo itself fail.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return VaultPlanner::operation(document.object());
}

// Covers how one object becomes an operation: the spelling of its name, the aliases of its
// arguments and the arguments it can't do without. A value of the wrong type is passed over for
// the next alias, so with "op" set to 7 the name is read from "operation", and with "path" set to
// 3 the note is read from "file".
TEST(VaultPlannerOperationTests, ObjectsToOperations)
{
    // An expected value of nullopt means that the object gives no operation at all, not an
    // operation with empty fields.
    struct Row {
        const char* object;
        std::optional<Op> expected;
    };
    const auto s = [](const char* text) { return QString::fromUtf8(text); };
    // Empty arguments need care. An empty "path" gives no operation, yet "/" for a new folder is
    // accepted and becomes the empty path, so the emptiness that counts is that of the text as
    // given. For a move, an empty "folder" means the top of the vault, so Inbox/a.md becomes a.md,
    // while an empty "to" is passed over and "to_folder" is used instead. A missing or null
    // property value gives an empty text, but a missing key gives nothing.
    const Row rows[] = {
        // Names: lower-cased, underscores removed, hyphens and spaces kept.
        {R"({"op": "SETPROPERTY", "path": "n", "key": "k", "value": "v"})", Op::setProperty(s("n.md"), s("k"), s("v"))},
        {R"({"op": "Set_Property", "path": "n", "key": "k", "value": "v"})", Op::setProperty(s("n.md"), s("k"), s("v"))},
        {R"({"op": "set-property", "path": "n", "key": "k", "value": "v"})", std::nullopt},
        {R"({"op": "set property", "path": "n", "key": "k", "value": "v"})", std::nullopt},
        {R"({"action": "mkdir", "directory": "D"})", Op::createFolder(s("D"))},
        {R"({"op": 7, "operation": "new", "file": "F"})", Op::createNote(s("F.md"), {})},
        {R"({"path": "F"})", std::nullopt},
        // Argument aliases, first present string wins.
        {R"({"op": "write", "note": "W", "body": "b"})", Op::updateNote(s("W.md"), s("b"))},
        {R"({"op": "edit", "path": 3, "file": "E", "text": "t", "content": 1})", Op::updateNote(s("E.md"), s("t"))},
        {R"({"op": "update", "path": "U.md", "content": ""})", std::nullopt},
        {R"({"op": "update", "content": "c"})", std::nullopt},
        {R"({"op": "create", "path": "./Ideas"})", Op::createNote(s("Ideas.md"), {})},
        // An absolute path stays absolute, for validation to block: it is never read as a path in the vault.
        {R"({"op": "create", "path": " /./Ideas"})", Op::createNote(s("/./Ideas"), {})},
        {R"({"op": "trash", "path": "/home/me/Notes/A.md"})", Op::trashNote(s("/home/me/Notes/A.md"))},
        {R"({"op": "rename_folder", "from": "A", "to": "/srv/B"})", Op::renameFolder(s("A"), s("/srv/B"))},
        {R"({"op": "create", "path": ""})", std::nullopt},
        // Renames: explicit destination, or a folder keeping the file name.
        {R"({"op": "rename", "from": "Old", "to": "Archive/New"})", Op::renameNote(s("Old.md"), s("Archive/New.md"))},
        {R"({"op": "move", "old": "a.md", "new": "b.md"})", Op::renameNote(s("a.md"), s("b.md"))},
        {R"({"op": "move", "path": "Inbox/a.md", "folder": "Projects/"})", Op::renameNote(s("Inbox/a.md"), s("Projects/a.md"))},
        {R"({"op": "move", "path": "Inbox/a.md", "folder": ""})", Op::renameNote(s("Inbox/a.md"), s("a.md"))},
        {R"({"op": "move", "path": "Inbox/a.md", "to": "", "to_folder": "/Done"})", Op::renameNote(s("Inbox/a.md"), s("/Done/a.md"))},
        {R"({"op": "movenote", "file": "a", "destination": "X"})", Op::renameNote(s("a.md"), s("X/a.md"))},
        {R"({"op": "move", "path": "Inbox/a.md"})", std::nullopt},
        {R"({"op": "rename", "from": "", "to": "b"})", std::nullopt},
        // Properties: keys taken as given, values through stringValue.
        {R"({"op": "set_property", "path": "n", "key": "tags", "value": ["x", "y"]})", Op::setProperty(s("n.md"), s("tags"), s("[x, y]"))},
        {R"({"op": "set_property", "path": "n", "key": "done", "value": true})", Op::setProperty(s("n.md"), s("done"), s("1"))},
        {R"({"op": "set_property", "path": "n", "key": "k", "value": null})", Op::setProperty(s("n.md"), s("k"), {})},
        {R"({"op": "set_property", "path": "n", "key": "k"})", Op::setProperty(s("n.md"), s("k"), {})},
        {R"({"op": "set_property", "path": "n", "property": "", "value": "v"})", Op::setProperty(s("n.md"), {}, s("v"))},
        {R"({"op": "set_property", "path": "n", "key": " k ", "value": " v "})", Op::setProperty(s("n.md"), s(" k "), s(" v "))},
        {R"({"op": "set_property", "path": "n", "value": "v"})", std::nullopt},
        {R"({"op": "set_property", "key": "k", "value": "v"})", std::nullopt},
        {R"({"op": "remove_tag", "path": "n", "key": "draft"})", Op::removeProperty(s("n.md"), s("draft"))},
        {R"({"op": "delete", "path": "Old"})", Op::trashNote(s("Old.md"))},
        // Folders: "path", "folder", "directory", "name", then "file" and "note".
        {R"({"op": "create_folder", "folder": " ./Archive/2024// "})", Op::createFolder(s("Archive/2024"))},
        {R"({"op": "create_folder", "note": "FromNote"})", Op::createFolder(s("FromNote"))},
        {R"({"op": "create_folder", "name": "N", "file": "F"})", Op::createFolder(s("N"))},
        {R"({"op": "create_folder", "path": ""})", std::nullopt},
        {R"({"op": "create_folder", "path": "/"})", Op::createFolder({})},
        {R"({"op": "trash_folder", "directory": "Empty Folder/"})", Op::trashFolder(s("Empty Folder"))},
        {R"({"op": "rename_folder", "from": "Old Stuff", "to": "Archive/2024/"})", Op::renameFolder(s("Old Stuff"), s("Archive/2024"))},
        {R"({"op": "movefolder", "folder": "A", "new": "B"})", Op::renameFolder(s("A"), s("B"))},
        {R"({"op": "rename_folder", "path": "A", "to": ""})", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(operationFrom(row.object), row.expected) << row.object;
}

// Fixes the text form that property values take. Booleans become 1 and 0, and numbers are written
// from their value and not from their spelling, so 1e3 gives "1000" and -0 gives "0". Null and
// objects have no text form.
TEST(VaultPlannerOperationTests, StringValues)
{
    struct Row {
        const char* json; // wrapped as {"v": ...}
        std::optional<QString> expected;
    };
    // Inside a list, items without a text form are left out and leave no gap. The mixed row has
    // five items, loses the null and the object, and gives "[x, 2, [1]]", with the inner list
    // written by the same rule.
    const Row rows[] = {
        {R"("text")", QStringLiteral("text")},
        {"3", QStringLiteral("3")},
        {"-0", QStringLiteral("0")},
        {"2.5", QStringLiteral("2.5")},
        {"0.1", QStringLiteral("0.1")},
        {"1e3", QStringLiteral("1000")},
        {"123456789012", QStringLiteral("123456789012")},
        {"1e300", QStringLiteral("1e+300")},
        {"true", QStringLiteral("1")},
        {"false", QStringLiteral("0")},
        {"null", std::nullopt},
        {R"({"a": 1})", std::nullopt},
        {R"(["x", 2, null, {"o": 1}, [true]])", QStringLiteral("[x, 2, [1]]")},
        {"[]", QStringLiteral("[]")},
    };
    for (const Row& row : rows) {
        // QJsonDocument holds an object or an array at its top, so a bare value such as 3 or true
        // has to be wrapped before it can be parsed.
        const QByteArray json = QByteArray(R"({"v": )") + row.json + '}';
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        EXPECT_EQ(VaultPlanner::stringValue(object.value(QStringLiteral("v"))), row.expected) << row.json;
    }
    // Undefined is what QJsonObject returns for a key that isn't there. It can't be written in
    // JSON, so it is checked outside the table.
    EXPECT_EQ(VaultPlanner::stringValue(QJsonValue(QJsonValue::Undefined)), std::nullopt);
}

// The results fit one order: trim white space, drop leading slashes, drop a single "./", then add
// ".md" if the last part has no extension. "///./Folder/Note" goes through "./Folder/Note" and
// "Folder/Note" to "Folder/Note.md". This rule strips a leading slash, whereas
// VaultPlanner::operation keeps absolute paths as they are, so the two must not be taken for the
// same thing.
TEST(VaultPlannerPathTests, NotePathRule)
{
    // What counts as an extension is text after a dot in the last part. "Release 2.0 notes"
    // therefore stays as it is, "Folder.v2/Note" gets ".md" because its dot belongs to the folder,
    // and "Note." has nothing after the dot and becomes "Note..md". A path with nothing left stays
    // empty and doesn't turn into ".md".
    const std::pair<const char*, const char*> rows[] = {
        {"Ideas", "Ideas.md"},
        {"  /Ideas.md\n", "Ideas.md"},
        {"///./Folder/Note", "Folder/Note.md"},
        {"././Note", "./Note.md"},
        {"Release 2.0 notes", "Release 2.0 notes"},
        {"Folder.v2/Note", "Folder.v2/Note.md"},
        {"Note.", "Note..md"},
        {"page.html", "page.html"},
        {"", ""},
        {" / ", ""},
        {"./", ""},
        {"\u3000Tokyo\u3000", "Tokyo.md"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(VaultPlanner::normalise(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// Folders share the treatment of the start of a path but lose their trailing slashes and never
// gain ".md" in these rows. White space is trimmed on both sides of that step: "Projects/ \t" must
// lose its blanks before the slash is at the end, and "Projects /" has a blank left once the slash
// is gone.
TEST(VaultPlannerPathTests, FolderPathRule)
{
    // Only one leading "./" goes, and a "." part further inside is left alone, so this is tidying
    // and not a full resolution of the path.
    const std::pair<const char*, const char*> rows[] = {
        {" ./Archive/2024// ", "Archive/2024"},
        {"/", ""},
        {"./", ""},
        {"//Projects/", "Projects"},
        {"Projects/ \t", "Projects"},
        {"\nProjects /", "Projects"},
        {"././A", "./A"},
        {"A/./B", "A/./B"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(VaultPlanner::normaliseFolder(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// The scan starts at the first opener and counts only that kind of bracket, outside strings. It
// doesn't ask for valid JSON, so "[{]" is a result. It also doesn't start again further on: "[[]"
// reaches the end with one list open and gives nothing, although "[]" lies inside it.
TEST(VaultPlannerBalancedTests, FirstBalancedObjectOrList)
{
    // The escapes are doubled, once for C++ and once for JSON. In the row with "a" followed by two
    // backslashes, the second backslash is the escaped one, so the quote after it closes the
    // string and the brace ends the object.
    const std::pair<const char*, std::optional<const char*>> rows[] = {
        {"", std::nullopt},
        {"no brackets", std::nullopt},
        {"{", std::nullopt},
        {"x [1, {2}] y {3}", "[1, {2}]"},
        {"a {\"b\": [1, 2]} c", "{\"b\": [1, 2]}"},
        {"{\"a\": \"}\"} tail", "{\"a\": \"}\"}"},
        {"{\"a\": \"\\\"}\"}", "{\"a\": \"\\\"}\"}"},
        {"{\"a\": \"\\\\\"} x", "{\"a\": \"\\\\\"}"},
        {"[{]", "[{]"},
        {"[[]", std::nullopt},
        {"{\"open\": \"no close", std::nullopt},
        // A bracket or quote that carries a combining mark is another character.
        {"{\u0301 then {}", "{}"},
        {"{\"\u0301}\"", "{\"\u0301}"},
        {"[\"\u0301]", "[\"\u0301]"},
    };
    for (const auto& [in, out] : rows) {
        // The expected text is dereferenced only when it is set, since nullopt here means that no
        // balanced text may be found, which differs from finding an empty one.
        const std::optional<QString> expected =
            out ? std::optional<QString>(QString::fromUtf8(*out)) : std::optional<QString>();
        EXPECT_EQ(VaultPlanner::balanced(QString::fromUtf8(in)), expected) << in;
    }
}

// The scan as written over characters (grapheme clusters), one cluster at a time.
std::optional<QString> balancedByClusters(const QString& text)
{
    // Stays empty until the first opener. It is an offset in UTF-16 units, as the grapheme ranges
    // are, so it can be handed to mid directly.
    std::optional<qsizetype> start;
    // Fixed by the first opener and not changed afterwards. The other kind of bracket is then
    // ordinary text, which is why "[1, {2}]" is closed by "]" alone.
    QString opener, closer;
    int depth = 0;
    // The escaped flag has a meaning only inside a string, and it lasts for exactly one cluster
    // after the backslash.
    bool inString = false, escaped = false;
    std::optional<QString> found;
    // The callback returns true to go on and false once the closing bracket has been found.
    unicode::forEachGrapheme(text, [&](TextRange range) {
        // Comparing the whole cluster is the point of this version: "{" followed by U+0301 is one
        // cluster of two units, so it equals none of the characters tested below.
        const QString c = text.mid(range.location, range.length);
        if (!start) {
            // Quotes before the first opener are skipped with the rest of the prose, so an
            // unpaired quote there can't hide the plan.
            if (c == u"{" || c == u"[") {
                start = range.location;
                opener = c;
                closer = c == u"{" ? QStringLiteral("}") : QStringLiteral("]");
                depth = 1;
            }
            return true;
        }
        // Strings are handled before brackets, so the inner brace of {"a": "}"} isn't counted and
        // the object ends at the last one.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == u"\\")
                escaped = true;
            else if (c == u"\"")
                inString = false;
            return true;
        }
        if (c == u"\"") {
            inString = true;
        } else if (c == opener) {
            ++depth;
        } else if (c == closer) {
            // Tested before the count goes down: a closer met at depth 1 belongs to the bracket
            // that started the scan. In "[1, [2]]" the first "]" takes the depth from 2 to 1 and
            // the second ends the text.
            if (depth == 1) {
                // The end of the range lies just past the closer, so the result includes both
                // outer brackets.
                found = text.mid(*start, range.end() - *start);
                return false;
            }
            --depth;
        }
        return true;
    });
    // Still empty if there was no opener or if its closer never came, which includes text that
    // ends inside a string.
    return found;
}

// Random texts over the scan's characters and the marks that join clusters: combining acute, zero-width
// joiner, an Arabic prepended mark, CR LF, a surrogate pair and a variation selector.
TEST(VaultPlannerBalancedTests, AgreesWithTheScanOverClusters)
{
    // CR and LF are separate pieces, so the pair arises only when the two happen to be drawn in a
    // row, and each also turns up alone. The prepended mark U+0600 joins what follows it, so a
    // bracket after it is no longer a bracket, just as one before U+0301 isn't.
    const QString pieces[] = {planText("{"), planText("}"), planText("["), planText("]"), planText("\""),
                              planText("\\"), planText("a"), planText(" "), planText("\u00E9"), planText("\u0301"),
                              planText("\u200D"), planText("\u0600"), planText("\r"), planText("\n"),
                              planText("\U0001F600"), planText("\uFE0F"), planText("\u1100")};
    // A fixed starting state makes each run draw the same texts, so a failure can be repeated. It
    // must not be zero, because these shifts and exclusive ors would then give zero for ever.
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    // One xorshift step, reduced to a number from 0 to bound - 1. The bound must be positive, and
    // the remainder fits an int because it is smaller than the bound.
    const auto next = [&state](int bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return int(state % std::uint64_t(bound));
    };
    int withCandidate = 0;
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // From 0 to 23 pieces, so the empty text is drawn too. The text can be longer in UTF-16
        // units, since the emoji takes two.
        const int length = next(24);
        for (int i = 0; i < length; ++i)
            text += pieces[next(int(std::size(pieces)))];
        const std::optional<QString> expected = balancedByClusters(text);
        // Adds 1 for each text that has a balanced part, for the check after the loop.
        withCandidate += expected.has_value();
        // An assertion, so the first disagreement ends the test and prints its text instead of
        // burying it under thousands of others.
        ASSERT_EQ(VaultPlanner::balanced(text), expected) << text.toStdString();
    }
    EXPECT_GT(withCandidate, 1000); // the texts exercise the scan, not only its "nothing found" end
}

// The first balanced plan text is cut out together with its fences, and the ends of what is left
// are trimmed. The inside isn't tidied: "Before {"a": 1} after {"a": 1}" keeps two spaces where
// the object stood, and the second, equal object stays. A fenced block without a plan is part of
// the prose and is kept.
TEST(VaultPlannerTextTests, RemovingPlanJSON)
{
    const std::pair<const char*, const char*> rows[] = {
        {"Filing it.\n\n```json\n{\"operations\": []}\n```", "Filing it."},
        {"  Nothing to do here.  \n", "Nothing to do here."},
        {"Before {\"a\": 1} after {\"a\": 1}", "Before  after {\"a\": 1}"},
        {"Intro\n```\nno plan\n```\nOutro", "Intro\n```\nno plan\n```\nOutro"},
        // A plan whose fence stopped at a fence inside it goes with both of its own fences.
        {"Plan:\n```json\n{\"c\": \"```x```\"}\n```\nDone.", "Plan:\n\nDone."},
        {"Plan:\n```JSON\n{\"c\": \"```x```\"}```", "Plan:"},
        // The plan, not the code its content holds, is what goes.
        {"Plan: {\"operations\": [{\"op\": \"create\", \"path\": \"P\", \"content\": \"```py\\nx = [1]\\n```\"}]} Done.",
         "Plan:  Done."},
        // Fences are taken only in pairs.
        {"Plan: ```{\"c\": \"```x```\"} after", "Plan: ``` after"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(VaultPlanner::removingPlanJSON(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// Fixes the sentence, the risk note and the destructive flag that go with each operation. The verb
// for a path change depends on the folder: Inbox/a.md to Inbox/b.md is "Rename", Inbox/a.md to
// Projects/a.md is "Move", and folders follow the same rule with their parent folder.
TEST(VaultOperationTests, ReviewSentencesAndRisks)
{
    struct Row {
        Op op;
        const char* sentence;
        // In this table a risk note is present exactly where destructive is true. An operation
        // added here has to settle both.
        std::optional<const char*> risk;
        bool destructive;
    };
    const auto s = [](const char* text) { return QString::fromUtf8(text); };
    // Characters are counted as a reader sees them. The first content is e with an accent, a
    // joined emoji and "!": eight UTF-16 units, but 3 characters. Large counts are printed without
    // separators, as 12345 shows.
    const Row rows[] = {
        {Op::createNote(s("Folder/New.md"), s("e\u0301\U0001F469\u200D\U0001F4BB!")), "Create Folder/New.md (3 characters)",
         std::nullopt, false},
        {Op::createNote(s("Big.md"), QString(12345, u'x')), "Create Big.md (12345 characters)", std::nullopt, false},
        {Op::updateNote(s("A.md"), s("x")), "Rewrite A.md", "Replaces the whole note.", true},
        {Op::renameNote(s("Inbox/a.md"), s("Inbox/b.md")), "Rename Inbox/a.md \u2192 Inbox/b.md",
         "Changes the note's path, so links by path need updating.", true},
        {Op::renameNote(s("Inbox/a.md"), s("Projects/a.md")), "Move Inbox/a.md \u2192 Projects/a.md",
         "Changes the note's path, so links by path need updating.", true},
        {Op::renameNote(s("a.md"), s("b.md")), "Rename a.md \u2192 b.md",
         "Changes the note's path, so links by path need updating.", true},
        {Op::setProperty(s("N.md"), s("status"), s("done")), "Set status: done on N.md", std::nullopt, false},
        {Op::removeProperty(s("N.md"), s("draft")), "Remove draft from N.md", std::nullopt, false},
        {Op::trashNote(s("Old.md")), "Move Old.md to the vault's trash", "Recoverable from the vault's .trash folder.",
         true},
        {Op::createFolder(s("Archive")), "Create the folder Archive/", std::nullopt, false},
        {Op::renameFolder(s("Old Stuff"), s("Archive/2024")), "Move the folder Old Stuff/ \u2192 Archive/2024/",
         "Moves every note inside the folder with it.", true},
        {Op::renameFolder(s("A/Old"), s("A/New")), "Rename the folder A/Old/ \u2192 A/New/",
         "Moves every note inside the folder with it.", true},
        {Op::trashFolder(s("Empty")), "Move the folder Empty/ and everything in it to the vault's trash",
         "Takes the folder and every note inside it. Recoverable from the vault's .trash folder.", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.op.describedForReview(), s(row.sentence));
        EXPECT_EQ(row.op.riskNote(), row.risk ? std::optional<QString>(s(*row.risk)) : std::nullopt) << row.sentence;
        EXPECT_EQ(row.op.isDestructive(), row.destructive) << row.sentence;
    }
}

// For a rename the target is the old path, and the note paths are the old one followed by the new
// one. Folder operations name no notes, so code that relies on notePaths learns nothing from them
// about the notes inside the folder.
TEST(VaultOperationTests, TargetAndNotePaths)
{
    const auto s = [](const char* text) { return QString::fromUtf8(text); };
    EXPECT_EQ(Op::renameNote(s("a.md"), s("b.md")).targetPath(), s("a.md"));
    EXPECT_EQ(Op::renameNote(s("a.md"), s("b.md")).notePaths(), QStringList({s("a.md"), s("b.md")}));
    EXPECT_EQ(Op::renameFolder(s("A"), s("B")).targetPath(), s("A"));
    EXPECT_TRUE(Op::renameFolder(s("A"), s("B")).notePaths().isEmpty());
    EXPECT_TRUE(Op::trashFolder(s("A")).notePaths().isEmpty());
    EXPECT_EQ(Op::setProperty(s("n.md"), s("k"), s("v")).notePaths(), QStringList({s("n.md")}));
    EXPECT_EQ(Op::createFolder(s("F")).targetPath(), s("F"));
    // Equality needs the same kind as well as the same payload.
    EXPECT_NE(Op::trashNote(s("x")), Op::createFolder(s("x")));
    // Both sides carry the same two paths, so the kind is the only thing that tells them apart.
    EXPECT_NE(Op::renameNote(s("a"), s("b")), Op::renameFolder(s("a"), s("b")));
}

// Group names are matched with their case, so "Move" isn't "move". An unknown or empty name gives
// nullopt and not a default group.
TEST(PlanAnnotationTests, GroupRawValues)
{
    EXPECT_EQ(PlanAnnotation::groupNamed(u"move"), PlanAnnotation::Group::move);
    EXPECT_EQ(PlanAnnotation::groupNamed(u"junk"), PlanAnnotation::Group::junk);
    EXPECT_EQ(PlanAnnotation::groupNamed(u"Move"), std::nullopt);
    EXPECT_EQ(PlanAnnotation::groupNamed(u""), std::nullopt);
    EXPECT_EQ(PlanAnnotation::rawValue(PlanAnnotation::Group::junk), QStringLiteral("junk"));
}

} // namespace

namespace {

// The planning prompt, rebuilt here line by line so that a stray edit of the resource shows as a failing line.
TEST(VaultPlannerPromptTests, PlanningInstructionsShape)
{
    const QString text = VaultPlanner::planningInstructions();
    const QStringList lines = text.split(u'\n');
    // An assertion, because the checks below index into the list and would read past its end if
    // lines were missing.
    ASSERT_EQ(lines.size(), 33);
    // The text opens with a line break, which makes the first line empty and shifts the numbers of
    // all the others by one.
    EXPECT_TRUE(lines[0].isEmpty());
    EXPECT_TRUE(text.endsWith(QStringLiteral("buries your explanation.")));
    EXPECT_EQ(lines[5], QStringLiteral("```json"));
    EXPECT_EQ(lines[9], QStringLiteral(R"(    {"op": "create", "path": "Folder/New Note.md", "content": "# Title\n\nBody"},)"));
    EXPECT_EQ(lines[18], QStringLiteral("  ]"));
    // Counts lines from 1, as an editor does, hence the subtraction. It covers indices 9 to 17,
    // the nine sample operations, and index 18 is the closing bracket checked above.
    for (int line = 10; line <= 18; ++line)
        EXPECT_TRUE(lines[line - 1].startsWith(QStringLiteral("    {\"op\": \""))) << line;
    // The three spaces before "guess" belong to the text and must survive any tidying of the
    // resource.
    EXPECT_EQ(lines[23], QStringLiteral("- Use the exact note paths you were given. Do not invent paths, and do not   "
                                        "guess at notes you have not seen."));
    EXPECT_EQ(text.count(QChar(0x2014)), 4);
    // Line ends must be plain LF. A resource file saved with CR LF would fail here, with a clearer
    // message than a changed digest gives.
    EXPECT_FALSE(text.contains(u'\r'));
}

// The digest pins every byte; the sha256sum oracle checks that the library serves the resource file as it is.
TEST(VaultPlannerPromptTests, PlanningInstructionsDigest)
{
    const QByteArray bytes = VaultPlanner::planningInstructions().toUtf8();
    // Lower-case hexadecimal, the form that both toHex and sha256sum produce. Any wanted change to
    // the prompt has to come with a new digest.
    const QByteArray expected = "636c6af841cd6dc227aab37e9eec874221e199caca0708488164a8e3c0d8cdc9";
    EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), expected);

    // Looked up only after the digest has been compared, so that check also runs where the tool is
    // missing.
    const QString sha256sum = QStandardPaths::findExecutable(QStringLiteral("sha256sum"));
    if (sha256sum.isEmpty())
        GTEST_SKIP() << "sha256sum is not installed";
    // Adjacent literals are joined at compile time, so the fixtures macro has to expand to a
    // string literal. The path climbs from the fixtures folder to the resource in the source tree.
    const QString resource =
        QStringLiteral(VESK_FIXTURES_DIR "/../../Sources/VeskCore/Resources/Brain/PlanningInstructions.txt");
    QProcess process;
    process.start(sha256sum, {resource});
    // Also fails if the process couldn't be started, so the output below is read only after a
    // finished run.
    ASSERT_TRUE(process.waitForFinished());
    // sha256sum prints the digest, then the file name. A SHA-256 digest is 64 hexadecimal digits,
    // so the first 64 bytes are the part to compare.
    EXPECT_EQ(process.readAllStandardOutput().left(64), expected);
}

// jq decides, as an outside judge, which candidate texts are JSON; the parser must agree on each. jq 1.6 is
// laxer than the JSON grammar about numbers (it reads NaN, Infinity, 01, 1., .5 and +1) and stricter about
// lone surrogate escapes, so those are left out of the table.
TEST(VaultPlannerOracleTests, JqAgreesOnWhichCandidatesAreJSON)
{
    const QString jq = QStandardPaths::findExecutable(QStringLiteral("jq"));
    if (jq.isEmpty())
        GTEST_SKIP() << "jq is not installed";
    // Each candidate has to be balanced by the planner's count, even when it isn't JSON. The last
    // one, {"a": [}, qualifies because only braces are counted once a brace has started the scan.
    const char* candidates[] = {
        R"({"operations": [{"op": "trash", "path": "x.md"}]})",
        R"([{"op": "trash", "path": "x.md"}])",
        R"({"a": "\u00e9\n\t\"\\\/", "b": "\ud83d\ude00"})",
        R"([{"a": [1, 2.5e-3, -0, 1E+2, true, false, null]}])",
        "{\"\xC3\xA9\": \"\xE6\x97\xA5\xE6\x9C\xAC\"}",
        R"({ "a" : { "b" : { "c" : [ ] } } })",
        R"({"a": 1, "a": 2})",
        "{\"a\":\r\n1}",
        R"({"operations": [{"op": "trash", "path": "x.md"},]})",
        R"([1, 2,])",
        R"({'op': 'trash'})",
        R"({op: "trash"})",
        R"({"a": 1 /* note */})",
        "{\"a\": 1 // note\n}",
        "{\"content\": \"line one\nline two\"}",
        "{\"content\": \"a\tb\"}",
        R"({"a": True})",
        R"({"a": None})",
        R"({"a": undefined})",
        R"({"a": 1 "b": 2})",
        R"({"a" 1})",
        R"({"a"})",
        R"({,})",
        R"([1,,2])",
        R"({"a": "\x41"})",
        R"({"a": "\u12G4"})",
        R"({"a": 0x10})",
        R"({"a": -})",
        R"({"a": 1e})",
        ("{\xE2\x80\x9C" "a\xE2\x80\x9D: 1}"), // split so that "\x9Ca" is not read as one escape
        R"({"a": [})",
    };
    for (const char* candidate : candidates) {
        const QString text = QString::fromUtf8(candidate);
        // Makes sure that the parser judges the whole candidate. If the scan found nothing, the
        // error would be noPlanFound, which the comparison below would wrongly count as readable
        // JSON.
        ASSERT_EQ(VaultPlanner::balanced(text), text) << candidate;
        QProcess process;
        // The filter "." passes its input through unchanged, so a failing exit code speaks of the
        // input and not of the filter.
        process.start(jq, {QStringLiteral(".")});
        process.write(QByteArray(candidate));
        // jq reads until its input ends. With the channel left open it would go on waiting, and
        // waitForFinished would run into its time limit.
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished());
        // The exit code means something only after a normal exit, so a crash must not be read as a
        // verdict.
        const bool jqReadsJSON = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;

        const PlanParseOutcome outcome = parsedPlan(text);
        // Only reasonNotJSON means that the text couldn't be read. {"a": 1, "a": 2} has no
        // operations and is an error too, but it did parse, so it counts as JSON here.
        const bool parserReadsJSON =
            !outcome.error || *outcome.error != VaultPlanError::malformed(QString::fromUtf16(VaultPlanner::reasonNotJSON));
        EXPECT_EQ(parserReadsJSON, jqReadsJSON) << candidate;
    }
}

} // namespace
