#include "Import/ImportTables.h"

#include <gtest/gtest.h>

using namespace vesk;

// The link rewriting escapes the "|" of a wikilink only on the rows of a table: those are the lines CommonMark
// reads as a table's rows, not pipe lines inside HTML or code, and every row of a table it does read.
TEST(ImportTableRows, TheRowsOfTheTablesCommonMarkReads)
{
    const QString table = u"| Page | See |\n|---|---|\n| one | [x](x.html) |\n"_qs;
    const struct {
        const char* name;
        QString before;
        QString after;
        bool rows;
    } cases[] = {
        {"a table", u"Intro\n\n"_qs, u""_qs, true},
        {"in an HTML block", u"<div>\n"_qs, u"</div>\n"_qs, false},
        {"in an HTML comment", u"<!--\n"_qs, u"-->\n"_qs, false},
        {"in a fence of four backticks holding three", u"````\n```\n"_qs, u"````\n"_qs, false},
        {"after a tilde fence holding backticks", u"~~~\n```\n~~~\n"_qs, u""_qs, true},
        {"after backticks that open no fence", u"``` a ` b\n\n"_qs, u""_qs, true},
    };
    for (const auto& c : cases) {
        const QString text = c.before + table + c.after;
        const importtables::TableRows rows(text);
        const qsizetype start = c.before.size();
        for (const qsizetype offset : {start, start + 3, text.indexOf(u"|---"), text.indexOf(u"[x]")})
            EXPECT_EQ(rows.contains(offset), c.rows) << c.name << " at " << offset;
        EXPECT_FALSE(rows.contains(0)) << c.name;
        if (!c.after.isEmpty())
            EXPECT_FALSE(rows.contains(text.size() - 2)) << c.name;
    }
}
