// vesk_snippet() against FTS5's own snippet() on the same index: generated notes of every length (empty, a
// few tokens, hundreds), with sentences, accented and combining letters, CJK, symbols and tabs, searched by
// words, prefixes, phrases and several terms, must give byte for byte the same text for every argument set
// (windows of two tokens or more). Also the ranked query's stylesheet test on paths against its SQL form.

#include "IndexTestSupport.h"
#include "Index/TopRows.h"
#include "Vault/Vault.h"

#include <QRandomGenerator>

namespace vesk {
namespace {

using testsupport::IndexTest;

class SnippetFunction : public IndexTest {
protected:
    // Each row's snippet from both functions for one query and argument list, in rowid order.
    std::pair<QStringList, QStringList> both(const QString& match, const QString& arguments)
    {
        const QString sql = QStringLiteral("SELECT %1(notes_fts, %2) FROM notes_fts WHERE notes_fts MATCH ? ORDER BY rowid");
        const SQLValues values{SQLValue::text(match)};
        return {texts(sql.arg(QStringLiteral("snippet"), arguments), values),
                texts(sql.arg(QStringLiteral("vesk_snippet"), arguments), values)};
    }
};

QString generatedBody(QRandomGenerator& random, int words)
{
    static const QStringList vocabulary = {
        QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma"), QStringLiteral("delta"),
        QStringLiteral("caf\u00E9"), QStringLiteral("\u00FCber"), QStringLiteral("re\u0301sume\u0301"),
        QStringLiteral("\u65E5\u672C\u8A9E"), QStringLiteral("\u03A9mega"), QStringLiteral("x2y"), QStringLiteral("42"),
        QStringLiteral("alphabet"), QStringLiteral("\u0301alpha"), QStringLiteral("don't"), QStringLiteral("\U0001F600"),
        QStringLiteral("na\u00EFve"), QStringLiteral("ALPHA"), QStringLiteral("stra\u00DFe"), QStringLiteral("\u0661\u0662"),
    };
    static const QStringList separators = {
        QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(", "), QStringLiteral(". "),
        QStringLiteral(": "), QStringLiteral(".\n"), QStringLiteral("\n\n"), QStringLiteral("\t"), QStringLiteral(" - "),
        QStringLiteral("."), QStringLiteral(" **"), QStringLiteral("\u2014"), QStringLiteral(" :"),
    };
    QString body;
    for (int i = 0; i < words; ++i) {
        if (i)
            body += separators[int(random.bounded(separators.size()))];
        body += vocabulary[int(random.bounded(vocabulary.size()))];
    }
    if (random.bounded(3) == 0)
        body += QStringLiteral(".\n");
    return body;
}

TEST_F(SnippetFunction, SameTextAsTheBuiltInSnippet)
{
    QRandomGenerator random(20261214);
    const std::vector<int> lengths = {0, 1, 2, 5, 13, 14, 15, 16, 29, 40, 120, 400};
    int n = 0;
    for (int round = 0; round < 6; ++round)
        for (const int words : lengths)
            ASSERT_TRUE(reindex(QStringLiteral("n%1.md").arg(n++), QStringLiteral("# Title alpha %1\n").arg(round)
                                                                     + generatedBody(random, words)));
    // Matches at the very start and end of long bodies, and a word whose only match is at the end.
    ASSERT_TRUE(reindex(QStringLiteral("start.md"), QStringLiteral("zeta ") + generatedBody(random, 300)));
    ASSERT_TRUE(reindex(QStringLiteral("end.md"), generatedBody(random, 300) + QStringLiteral("\nA zeta appears here.\n")));
    ASSERT_TRUE(reindex(QStringLiteral("both.md"), QStringLiteral("zeta. ") + generatedBody(random, 300) + QStringLiteral(" zeta")));

    const QStringList matches = {
        QStringLiteral("alpha"), QStringLiteral("\"alpha\"*"), QStringLiteral("beta gamma"), QStringLiteral("\"beta gamma\""),
        QStringLiteral("cafe"), QStringLiteral("resume"), QStringLiteral("\"\u65E5\u672C\u8A9E\""), QStringLiteral("\u03C9mega*"),
        QStringLiteral("zeta"), QStringLiteral("alpha OR zeta"), QStringLiteral("alpha NOT beta"), QStringLiteral("title"),
        QStringLiteral("\"alpha beta\" delta"), QStringLiteral("42 x2y"), QStringLiteral("body: delta"), QStringLiteral("NEAR(alpha gamma, 3)"),
        QStringLiteral("al* ga*"),
    };
    const QStringList argumentSets = {
        QStringLiteral("1, char(1), char(2), '\u2026', 14"), QStringLiteral("1, '[', ']', '...', 2"),
        QStringLiteral("1, '<b>', '</b>', '', 5"),          QStringLiteral("1, '[', ']', '~', 64"),
        QStringLiteral("-1, '[', ']', '~', 6"),             QStringLiteral("0, '[', ']', '~', 3"),
    };
    for (const QString& match : matches)
        for (const QString& arguments : argumentSets) {
            SCOPED_TRACE((match + QStringLiteral(" | ") + arguments).toStdString());
            const auto [expected, actual] = both(match, arguments);
            ASSERT_FALSE(expected.isEmpty());
            ASSERT_EQ(actual.size(), expected.size());
            for (qsizetype row = 0; row < expected.size(); ++row)
                EXPECT_EQ(actual[row].toStdString(), expected[row].toStdString()) << "row " << row;
        }
}

TEST_F(SnippetFunction, KeywordHitsCarryTheBuiltInSnippet)
{
    // The ranked search hands the body it read with the path to the snippet; the hits' snippets and ranges
    // are still those of snippet() on the same rows, also for rows cut or kept late in the ranking.
    QRandomGenerator random(7);
    for (int i = 0; i < 80; ++i)
        ASSERT_TRUE(reindex(QStringLiteral("n%1.md").arg(i), QStringLiteral("# N %1\n").arg(i) + generatedBody(random, 10 + 7 * (i % 23))));
    const SearchEngine engine(std::shared_ptr<NoteIndex>(&index(), [](NoteIndex*) {}));
    for (const QString& query : {QStringLiteral("alpha"), QStringLiteral("\"beta gamma\""), QStringLiteral("caf")}) {
        SCOPED_TRACE(query.toStdString());
        const std::vector<SearchHit> hits = engine.keyword(query, 20);
        ASSERT_FALSE(hits.empty());
        const QString match = *SearchQuery::parse(query).ftsExpression();
        for (const SearchHit& hit : hits) {
            const QStringList marked = texts(
                QStringLiteral("SELECT snippet(notes_fts, 1, char(1), char(2), '\u2026', 14) FROM notes_fts "
                               "JOIN note_text t ON t.rowid = notes_fts.rowid WHERE notes_fts MATCH ? AND t.note_path = ?"),
                {SQLValue::text(match), SQLValue::text(hit.notePath)});
            ASSERT_EQ(marked.size(), 1);
            const auto [snippet, ranges] = SearchEngine::parseMarkedSnippet(marked.front());
            EXPECT_EQ(hit.snippet, snippet) << hit.notePath.toStdString();
            EXPECT_EQ(hit.matchRanges, ranges) << hit.notePath.toStdString();
        }
    }
}

TEST_F(SnippetFunction, MalformedTextFallsBackToTheTokenizer)
{
    // Bytes that are not UTF-8 are stored as they are when written straight into the text table; the
    // function then splits through the tokenizer and still agrees.
    ASSERT_TRUE(reindex(QStringLiteral("a.md"), QStringLiteral("alpha placeholder")));
    index().exec(QStringLiteral("UPDATE note_text SET body = CAST(X'616C70686120FF8020626574612E20616C706861206761' || "
                                "X'6D6D6120C3' AS TEXT)"));
    const auto [expected, actual] = both(QStringLiteral("alpha"), QStringLiteral("1, '[', ']', '~', 3"));
    ASSERT_EQ(expected.size(), 1);
    EXPECT_EQ(actual, expected);
}

TEST_F(SnippetFunction, StylesheetPathsAsTheQueryTellsThem)
{
    // The group a ranked row gets from its path is the SQL test's answer: ASCII letters without case,
    // every other character exactly.
    const QStringList paths = {
        QStringLiteral("site.css"),       QStringLiteral("Styles/SITE.CSS"), QStringLiteral("a.Css"),
        QStringLiteral("notes/a.css.md"), QStringLiteral("css"),             QStringLiteral(".css"),
        QStringLiteral("x.c\u017Fs"),     QStringLiteral("\u00E9t\u00E9.CsS"), QStringLiteral("a.csss"),
        QStringLiteral("a_css"),          QStringLiteral("a%css"),           QStringLiteral(""),
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const qint64 expected = integer(QStringLiteral("SELECT ") + Vault::sqlIsStylesheet(u"?1"), {SQLValue::text(path)});
        const QByteArray utf8 = path.toUtf8();
        EXPECT_EQ(TopRows::isStylesheetPath(utf8.constData(), int(utf8.size())), expected == 1);
    }
}

} // namespace
} // namespace vesk
