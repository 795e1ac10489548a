// Links in the body of an imported Notion page: which become wikilinks, which point at attachment copies,
// which stay as written and which are reported as unresolved.

#include "Import/NotionImporter.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Ids are written in their normal form here, 32 lower-case hex digits without dashes. The two
// linkSame ids belong to pages with the same file name in different folders, so a bare name can't
// tell those pages apart.
const QString linkPlanID = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString linkTasksID = QStringLiteral("fedcba9876543210fedcba9876543210");
const QString linkSameA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString linkSameB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");

// Builds by hand the lookup state that rewriteLinks reads, so the table needs no export on disk.
// Keys are paths inside the export, decoded and starting at "Top"; values are destinations under
// "D".
NotionImporter::Cache linkCache()
{
    NotionImporter::Cache cache;
    // The destination hangs on the id, and the export path is an alias of that id. A relative file
    // link and a Notion web address therefore end at the same destination.
    const auto page = [&cache](const QString& id, const QString& rel, const QString& destination) {
        cache.linkMap.registerPage(id, destination);
        cache.linkMap.registerAlias(rel, id);
    };
    page(linkPlanID, QStringLiteral("Top/Plan ") + linkPlanID + QStringLiteral(".md"), QStringLiteral("D/Top/Plan.md"));
    page(linkSameA, QStringLiteral("Top/A/Same ") + linkSameA + QStringLiteral(".md"), QStringLiteral("D/Top/A/Same.md"));
    page(linkSameB, QStringLiteral("Top/B/Same ") + linkSameB + QStringLiteral(".md"), QStringLiteral("D/Top/B/Same.md"));
    // A page without an id uses its export path as its id, so the alias maps the path to itself.
    page(QStringLiteral("Top/Loose.md"), QStringLiteral("Top/Loose.md"), QStringLiteral("D/Top/Loose.md"));
    // The "db:" prefix keeps database keys apart from page ids. Both the CSV path and the bare id
    // lead to this key.
    const QString db = QStringLiteral("db:") + linkTasksID;
    cache.linkMap.registerPage(db, QStringLiteral("D/Top/Tasks.base"));
    cache.linkMap.registerAlias(QStringLiteral("Top/Tasks ") + linkTasksID + QStringLiteral(".csv"), db);
    cache.linkMap.registerAlias(linkTasksID, db);
    // Both attachment names hold characters that a link target escapes. A link matches after
    // decoding and joining to the page's folder: "pics/My%20pic.png" in "Top" becomes "Top/pics/My
    // pic.png".
    cache.attachmentDestinations.insert(QStringLiteral("Top/pics/My pic.png"), QStringLiteral("D/Top/pics/My pic.png"));
    cache.attachmentDestinations.insert(QStringLiteral("Top/doc (1).pdf"), QStringLiteral("D/Top/doc (1).pdf"));
    return cache;
}

struct LinkCase {
    const char* why;
    QString body;
    QString expected; // empty: unchanged
    int rewritten;
    // A link left as written is reported by its raw target, still encoded. The database row
    // differs: its link is rewritten, and the reported entry is the name "Tasks".
    QStringList unresolved;
};

TEST(NotionLinks, RewriteTable)
{
    // The target as it stands in a page body, with the space escaped. Seen from "Top" it decodes
    // to the alias registered for the Plan page.
    const QString plan = QStringLiteral("Plan%20") + linkPlanID + QStringLiteral(".md");
    // Wikilinks use the bare name while it is unique, as in "[[Plan]]", and the destination path
    // without ".md" when it isn't, as in "[[D/Top/A/Same|s]]". A page link keeps its fragment,
    // decoded; an attachment link loses it, and its parentheses are encoded so they can't be taken
    // for the end of the target. The count covers changed links: the table row has three in cells
    // and one below, so 4.
    const std::vector<LinkCase> cases = {
        {"page, text equal to its name", QStringLiteral("[Plan](") + plan + u')', QStringLiteral("[[Plan]]"), 1, {}},
        {"page with other text", QStringLiteral("[ The plan ](") + plan + u')', QStringLiteral("[[Plan|The plan]]"), 1, {}},
        {"page with a fragment", QStringLiteral("[Plan](") + plan + QStringLiteral("#Goals%20two)"),
         QStringLiteral("[[Plan#Goals two|Plan]]"), 1, {}},
        {"image of a page", QStringLiteral("![Plan](") + plan + u')', QStringLiteral("![[Plan]]"), 1, {}},
        {"exactly one ! removed", QStringLiteral("!![p](pics/My%20pic.png)"),
         QStringLiteral("!![p](D/Top/pics/My%20pic.png)"), 1, {}},
        {"attachment with a fragment and parentheses", QStringLiteral("[doc](doc%20(1).pdf#page=2)"),
         QStringLiteral("[doc](D/Top/doc%20%281%29.pdf)"), 1, {}},
        // The view file a database becomes is no note the vault resolves a link to.
        {"database by its CSV", QStringLiteral("[t](Tasks%20") + linkTasksID + QStringLiteral(".csv)"), QStringLiteral("[[Tasks|t]]"), 1,
         {QStringLiteral("Tasks")}},
        {"Notion web page with a view query", QStringLiteral("[w](https://www.notion.so/team/Plan-") + linkPlanID + QStringLiteral("?v=") + linkSameA + u')',
         QStringLiteral("[[Plan|w]]"), 1, {}},
        {"published Notion page", QStringLiteral("[Plan](https://acme.notion.site/Plan-") + linkPlanID + u')', QStringLiteral("[[Plan]]"), 1, {}},
        {"unknown Notion page", QStringLiteral("[w](https://www.notion.so/Other-") + QString(32, u'9') + u')', QString(), 0, {}},
        {"other addresses", QStringLiteral("[e](https://example.org/") + linkPlanID + QStringLiteral(") [m](mailto:a@b.c)"), QString(), 0, {}},
        {"heading of the page", QStringLiteral("[h](#Heading)"), QString(), 0, {}},
        {"missing page", QStringLiteral("[x](Missing%20page.md)"), QString(), 0, {QStringLiteral("Missing%20page.md")}},
        {"title after the target", QStringLiteral("[x](") + plan + QStringLiteral(" \"Title\")"), QString(), 0,
         {plan + QStringLiteral(" \"Title\"")}},
        {"malformed escape is kept", QStringLiteral("[x](100%zz.md)"), QString(), 0, {QStringLiteral("100%zz.md")}},
        {"no link", QStringLiteral("[a] (b) and [c]d and [e]("), QString(), 0, {}},
        {"line break in the text", QStringLiteral("[a\nb](") + plan + u')', QString(), 0, {}},
        {"line break in the target", QStringLiteral("[a](Plan\n.md)"), QString(), 0, {}},
        {"shared base name", QStringLiteral("[s](A/Same%20") + linkSameA + QStringLiteral(".md)"), QStringLiteral("[[D/Top/A/Same|s]]"), 1, {}},
        {"page without id, climbing above the top", QStringLiteral("[l](../../../Top/Loose.md)"), QStringLiteral("[[Loose|l]]"), 1, {}},
        {"two links, one unresolved", QStringLiteral("a [Plan](") + plan + QStringLiteral(") b [y](y.md) c"),
         QStringLiteral("a [[Plan]] b [y](y.md) c"), 1, {QStringLiteral("y.md")}},
        // In a table's cell the alias bar is escaped: a bare "|" would split the cell, and in the header the table.
        {"links in a table's cells",
         QStringLiteral("| [The plan](") + plan + QStringLiteral(") | b |\n| --- | --- |\n| [p](") + plan + QStringLiteral("#Goals) | [doc](doc%20(1).pdf) |\n\n[The plan](")
             + plan + u')',
         QStringLiteral("| [[Plan\\|The plan]] | b |\n| --- | --- |\n| [[Plan#Goals\\|p]] | [doc](D/Top/doc%20%281%29.pdf) |\n\n[[Plan|The plan]]"),
         4, {}},
    };
    const NotionImporter::Cache cache = linkCache();
    for (const LinkCase& c : cases) {
        // "Top" is the folder of the page that holds the body. From there "../../../Top/Loose.md"
        // drops "Top", has nothing left to drop for the other two steps, and ends at
        // "Top/Loose.md".
        const NotionImporter::RewriteResult result = NotionImporter::rewriteLinks(c.body, QStringLiteral("Top"), cache);
        // An empty expectation stands for the body itself, so a row can't use this field to expect
        // an empty result.
        EXPECT_EQ(result.text, c.expected.isEmpty() ? c.body : c.expected) << c.why;
        EXPECT_EQ(result.rewritten, c.rewritten) << c.why;
        EXPECT_EQ(result.unresolved, c.unresolved) << c.why;
    }
}

} // namespace
