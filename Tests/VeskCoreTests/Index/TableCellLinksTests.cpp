// Wikilinks written in table cells with an escaped bar ("[[note\|alias]]", the way a cell gives a link an
// alias and the way the web import writes every link in a table) reach the index whole, beside code and raw
// HTML in the same cell.

#include "IndexTestSupport.h"

namespace vesk {
namespace {

class TableCellLinks : public testsupport::IndexTest {
protected:
    // "target -> resolved|alias" of the note's link rows, in the order stored.
    QStringList linksOf(const QString& path)
    {
        QStringList rows;
        index().query(QStringLiteral("SELECT target_name, target_resolved_path, alias FROM links WHERE source_path = ? "
                                     "ORDER BY rowid"),
                      {SQLValue::text(path)}, [&](const Row& row) {
                          rows << row.text(0) + QStringLiteral(" -> ") + (row.isNull(1) ? QStringLiteral("-") : row.text(1))
                                      + u'|' + (row.isNull(2) ? QString() : row.text(2));
                      });
        return rows;
    }
};

TEST_F(TableCellLinks, EscapedBarsBeforeCodeAndHTMLKeepEveryLink)
{
    const QString head = QStringLiteral("| H |\n|---|\n");
    const struct {
        const char* name;
        QString row;
        QStringList links;
    } cases[] = {
        {"a tag right after the link", QStringLiteral("| a [[y\\|A]]<br>x |"), {QStringLiteral("y -> y.md|A")}},
        {"a space before the tag", QStringLiteral("| a [[y\\|A]] <br>x |"), {QStringLiteral("y -> y.md|A")}},
        // Code is no syntax: the aliases, code only, are empty; both links are kept.
        {"code as aliases", QStringLiteral("| [[x\\|`X`]], [[y\\|`YYYY`]] |"), {QStringLiteral("x -> -|"), QStringLiteral("y -> y.md|")}},
        {"eight links and tags", u"| "_qs + QStringLiteral("[[y\\|Yi]], <br>").repeated(8) + u" |"_qs,
         QStringList(8, QStringLiteral("y -> y.md|Yi"))},
    };
    ASSERT_TRUE(reindex(QStringLiteral("y.md"), QStringLiteral("target")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(reindex(QStringLiteral("n.md"), head + c.row + u'\n'));
        EXPECT_EQ(linksOf(QStringLiteral("n.md")), c.links);
    }
}

} // namespace
} // namespace vesk
