// One note into the index and out again; link keys and resolution; the read queries.

#include "Index/ChunkVector.h"
#include "Index/Chunker.h"
#include "IndexTestSupport.h"
#include "Vault/Vault.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace vesk {
namespace {

using testsupport::IndexTest;

// Checks what one note leaves in the index tables when it is indexed, edited and removed, which
// note each link then goes to, and what the read queries answer. Most tests feed text through the
// inherited reindex() and compare the stored rows as strings with integer(), texts() or row(). The
// link tests further down use a second fixture that plants bare note rows, indexes one linking
// note and compares its answer with a fresh resolution of every link. Tables are also edited by
// direct SQL between calls, to set up a state or to prove that the next call restores it. Within a
// test the order of reindex() calls matters, since links wait for notes not yet indexed.
class NoteReindex : public IndexTest {
protected:
    // Runs `sql` with `path` bound to its one placeholder and returns one string per result row,
    // its columns joined by "|". A NULL column becomes "<null>", so it can't be mistaken for an
    // empty text. The rows keep the order of the query, so callers that expect several rows state
    // an ORDER BY.
    QStringList row(const QString& sql, const QString& path)
    {
        QStringList values;
        index().query(sql, {SQLValue::text(path)}, [&](const Row& r) {
            QStringList fields;
            for (int i = 0; i < sqlite3ColumnCount(sql); ++i)
                fields << (r.isNull(i) ? QStringLiteral("<null>") : r.text(i));
            values << fields.join(u'|');
        });
        return values;
    }
    // Counts the commas before the first " FROM " and adds one: "SELECT name, folder, title FROM
    // notes" has two commas, so three columns. A comma inside a function call would count as well,
    // so a query given to row() must not write IFNULL(x, '-') in its select list; joining values
    // with || keeps it at one column.
    static int sqlite3ColumnCount(const QString& sql)
    {
        return int(sql.section(QStringLiteral(" FROM "), 0, 0).count(u',')) + 1;
    }
};

TEST_F(NoteReindex, NameFolderAndTitleOfTheNoteRow)
{
    struct Case {
        const char* path;
        const char* text;
        const char* name;
        const char* folder;
        const char* title;
    };
    const Case cases[] = {
        {"Ideas.md", "body", "Ideas", "/", "Ideas"},
        {"Work/Plan.md", "# Heading title\nx", "Plan", "Work", "Heading title"},
        {"Work/Spaces.md", "---\ntitle: '   '\n---\n# From scan\n", "Spaces", "Work", "From scan"},
        {"Work/Front.md", "---\ntitle: Front title\n---\n# Scan\n", "Front", "Work", "Front title"},
        // Only a final ".md" goes: other note extensions and inner ".md" stay part of the name.
        {"Plan.mdown", "x", "Plan.mdown", "/", "Plan.mdown"},
        {"a.md.txt", "x", "a.md.txt", "/", "a.md.txt"},
        {"Plan.txt", "x", "Plan.txt", "/", "Plan.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(reindex(c.path, c.text));
        EXPECT_EQ(row(QStringLiteral("SELECT name, folder, title FROM notes WHERE relative_path = ?"), c.path),
                  QStringList{QString::fromUtf8(c.name) + u'|' + c.folder + u'|' + QString::fromUtf8(c.title)});
    }
    // The file filter finds a note by its whole name.
    SearchQuery query = SearchQuery::parse(QStringLiteral("file:Plan.mdown"));
    // The filter's SQL is appended to a WHERE that already holds a condition, so "WHERE 1" is
    // needed for the statement to parse. The alias "n" given to filterClause must be the one the
    // FROM names. SQL and values come from two calls with the same query, so the placeholders and
    // the bound values agree.
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM notes n WHERE 1") + SearchEngine::filterClause(query, QStringLiteral("n")).sql,
                      SearchEngine::filterClause(query, QStringLiteral("n")).values),
              1);
}

// A re-index compares the text and nothing else: the same text with another size and date returns
// false and writes no note row. The pending row must go all the same, or a note that failed to be
// read once would stay listed as pending although the index holds its current text.
TEST_F(NoteReindex, UnchangedTextIsSkippedAndDropsThePendingRow)
{
    const QString text = QStringLiteral("# T\nbody");
    ASSERT_TRUE(reindex(QStringLiteral("a.md"), text));
    index().recordPending(QStringLiteral("a.md"), NoteIndex::placeholderReason());
    const FrontmatterDoc doc(text);
    // A new modification date alone changes nothing.
    EXPECT_FALSE(index().reindex(note(QStringLiteral("a.md"), 99, QDateTime::fromSecsSinceEpoch(1'800'000'000)),
                                 MarkdownScanner::scan(doc.body, true), doc));
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM pending_notes")), 0);
    // The row keeps the size it was first written with, not the 99 passed with the second call,
    // which shows that the row was not written again.
    EXPECT_EQ(integer(QStringLiteral("SELECT size FROM notes")), 10);
    // The stored hash is the lower-case hex SHA-256 of the note's UTF-8 text, the value an
    // unchanged note is recognised by.
    EXPECT_EQ(texts(QStringLiteral("SELECT content_hash FROM notes")),
              QStringList{QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex())});
}

TEST_F(NoteReindex, PropertiesTagsTasksHeadings)
{
    ASSERT_TRUE(reindex(QStringLiteral("n.md"),
                        QStringLiteral("---\ntags: [work, '#ideas/']\ntag: Ideas\ndone: true\nlist: [a, b]\nempty: []\ncount: 3\n"
                                       "nothing:\n---\n# Top\nText #Work here.\n- [ ] open task\n- [x] done task\n## Sub\n")));
    // Four spellings become two rows, since letter case does not make another tag. "Work" from the
    // body stands for the frontmatter's "work" too, and "#ideas/" loses its mark and trailing
    // slash and then covers "Ideas".
    EXPECT_EQ(texts(QStringLiteral("SELECT tag FROM tags ORDER BY rowid")), (QStringList{"Work", "ideas"}));
    QStringList properties;
    // A list gives one row per item, so the empty list gives none, while a key without a value
    // keeps one row of kind null. A bool is stored both as text and as the number 1, a number both
    // as "3" and 3. The ordering by value puts "#ideas/" before "work".
    index().query(QStringLiteral("SELECT key, value_text, value_num, value_kind FROM properties ORDER BY key, value_text"), {},
                  [&](const Row& r) {
                      properties << r.text(0) + u'|' + (r.isNull(1) ? "<null>" : r.text(1)) + u'|'
                              + (r.isNull(2) ? "<null>" : QString::number(r.real(2))) + u'|' + r.text(3);
                  });
    EXPECT_EQ(properties, (QStringList{"count|3|3|number", "done|true|1|bool", "list|a|<null>|list", "list|b|<null>|list",
                                       "nothing|<null>|<null>|null", "tag|Ideas|<null>|string", "tags|#ideas/|<null>|list",
                                       "tags|work|<null>|list"}));
    EXPECT_EQ(texts(QStringLiteral("SELECT text || ':' || done || ':' || line FROM tasks ORDER BY rowid")),
              (QStringList{"open task:0:2", "done task:1:3"}));
    EXPECT_EQ(texts(QStringLiteral("SELECT level || ':' || text || ':' || line FROM headings ORDER BY rowid")),
              (QStringList{"1:Top:0", "2:Sub:4"}));
}

// A wiki link of only a heading is stored as a link to the note's own file name, so [[#Summary]]
// becomes Plan.md with heading Summary, but the Markdown anchor (#top) is dropped. Images go too,
// as do targets with a scheme (mailto:, file:). A Markdown link's text is stored as its alias, an
// image link to a note counts as an embed, and %20 is decoded before storing.
TEST_F(NoteReindex, LinksKeptAndDropped)
{
    ASSERT_TRUE(reindex(QStringLiteral("Work/Plan.md"),
                        QStringLiteral("[[#Summary]] ![[photo.png]] [[Budget.md]] [[Other|alias]]\n"
                                       "[mail](mailto:a@b) [file](file:///x) [anchor](#top) [img](pic.png)\n"
                                       "[sub](./Sub/Other%20Note.md#Part) ![shot](Notes/Shot.md)\n")));
    EXPECT_EQ(texts(QStringLiteral("SELECT target_name || '|' || IFNULL(heading, '-') || '|' || IFNULL(alias, '-') || '|' || is_embed "
                                   "FROM links ORDER BY rowid")),
              (QStringList{"Plan.md|Summary|-|0", "Budget.md|-|-|0", "Other|-|alias|0", "./Sub/Other Note.md|Part|sub|0",
                           "Notes/Shot.md|-|shot|1"}));
}

// The alias column takes the link's text, also for a reference link, whose target and heading come
// from its definition: [r][def] is stored as "Ref Note.md", heading Part, alias r. The
// definition's quoted title appears in none of these columns.
TEST_F(NoteReindex, LinkDestinationsReachTheIndexAsCommonMarkReadsThem)
{
    // Angle brackets, balanced parentheses, escapes, percent escapes and reference definitions name their
    // target as its plain spelling would; links in comments and code are none.
    ASSERT_TRUE(reindex(QStringLiteral("Imported/Index.md"),
                        QStringLiteral("[m](<Meeting (draft).md>) [x one](x%281%29.md) [p](Plain.md) [e](a\\(b\\).md)\n"
                                       "[r][def] <!-- [hidden](Hidden.md) --> `[code](Code.md)`\n"
                                       "\n"
                                       "[def]: <Ref Note.md#Part> \"title\"\n")));
    EXPECT_EQ(texts(QStringLiteral("SELECT target_name || '|' || IFNULL(heading, '-') || '|' || IFNULL(alias, '-') "
                                   "FROM links ORDER BY rowid")),
              (QStringList{"Meeting (draft).md|-|m", "x(1).md|-|x one", "Plain.md|-|p", "a(b).md|-|e", "Ref Note.md|Part|r"}));
}

// A re-index carries a vector over to the new chunk row when that chunk's text is the same, so an
// edit costs a new embedding only for the passages it touched. Here the edit changes the middle
// section, and the chunks on both sides keep provider and vector.
TEST_F(NoteReindex, ChunkVectorsSurviveEditsOfOtherChunks)
{
    const QString first = QStringLiteral("# One\nalpha\n# Two\nbeta\n# Three\ngamma\n");
    ASSERT_TRUE(reindex(QStringLiteral("v.md"), first));
    index().run(QStringLiteral("UPDATE chunks SET vector = ?, embed_provider = 'p'"), {SQLValue::blob(chunkvector::encode({1, 2}))});
    ASSERT_TRUE(reindex(QStringLiteral("v.md"), QStringLiteral("# One\nalpha\n# Two\nbeta changed\n# Three\ngamma\n")));
    // The middle row reads "<null>" and not "-:", because length(NULL) is NULL and makes the whole
    // || expression NULL, whatever IFNULL gave for the provider. The 6 is the byte length of the
    // encoded two-value vector.
    EXPECT_EQ(texts(QStringLiteral("SELECT IFNULL(embed_provider, '-') || ':' || length(vector) FROM chunks ORDER BY ordinal")),
              (QStringList{"p:6", "<null>", "p:6"}));
}

// The chunk texts read back are cut out of the stored body: they equal the chunker's own output whatever the
// body's line breaks and characters, through every reader of chunk texts, and follow the body when it changes.
TEST_F(NoteReindex, ChunkTextsReadBackEqualTheChunkersOutput)
{
    struct Case {
        const char* name;
        QString text;
    };
    // The four code points take 7 UTF-16 units in a QString (three surrogate pairs and the joiner)
    // but 15 bytes in UTF-8. A chunk position counted in one unit and applied in another would
    // therefore shift every text after them.
    const QString emoji = QStringLiteral("\U0001F600\U0001F469\u200D\U0001F4BB");
    // Two visible letters made of 5 UTF-16 units: e with one mark, a with two. Repeated 700 times
    // they give one unbroken line of 3500 units, in which letters, code points and bytes all count
    // differently.
    const QString combining = QStringLiteral("e\u0301a\u0308\u0323");
    const std::vector<Case> cases = {
        {"CRLF", QStringLiteral("# One\r\nalpha\r\n\r\n## Two\r\nbeta\r\ngamma\r\n")},
        {"emoji before and inside", emoji + QStringLiteral(" lead\n# H ") + emoji + QStringLiteral("\nafter ") + emoji + QStringLiteral(" end\n")},
        {"combining marks", combining.repeated(700) + u'\n' + combining + QStringLiteral(" x\n# ") + combining + u'\n' + combining},
        {"trimmed edges", QStringLiteral("\n\n \t  text with space around \t \n\n# T\n\n\n  body  \n\n")},
        {"no headings", QStringLiteral("plain\nlines\n")},
        {"fence", QStringLiteral("# T\n```\n# not a heading \U0001F600\n```\ntail")},
        {"many passages", (QStringLiteral("\U0001F600 word\n")).repeated(1000)},
        {"frontmatter", QStringLiteral("---\ntitle: x \U0001F600\n---\n\U0001F600 body\n# H\nrest")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a note path of its own, spaces replaced by hyphens, so the notes of
        // earlier cases stay in the index beside it.
        const QString path = QStringLiteral("%1.md").arg(QString::fromLatin1(c.name).replace(u' ', u'-'));
        ASSERT_TRUE(reindex(path, c.text));
        // The expected texts come from the body without its frontmatter, since that is what gets
        // chunked. The frontmatter case has an emoji in its title as well, so a position counted
        // from the start of the file would show.
        const QStringList expected
            = Chunker::chunks(FrontmatterDoc(c.text).body, Chunker::defaultMaxCharacters, Chunker::maxChunksPerNote);
        // Without this check two empty lists would compare equal and the case would prove nothing.
        ASSERT_FALSE(expected.isEmpty());
        QStringList stored;
        for (const IndexedChunk& chunk : index().chunks(path))
            stored << chunk.text;
        EXPECT_EQ(stored, expected);
        // The second reader of chunk texts goes over the whole index and not one note. The notes
        // of earlier cases have no vectors either, so the result is narrowed to this case's path.
        QStringList needing;
        for (const IndexedChunk& chunk : index().chunksNeedingEmbedding(QStringLiteral("p"), 1000))
            if (chunk.notePath == path)
                needing << chunk.text;
        EXPECT_EQ(needing, expected);
    }

    // An edit that moves every passage: the texts follow the new body, and a vector stays only on the text it
    // was computed from.
    ASSERT_TRUE(reindex(QStringLiteral("e.md"), QStringLiteral("# A\nfirst\n# B\nsecond")));
    const std::vector<IndexedChunk> before = index().chunks(QStringLiteral("e.md"));
    ASSERT_EQ(before.size(), 2u);
    // storeEmbeddings takes the text each vector was computed from along with path and ordinal,
    // and returns how many it stored. Here the vector goes to ordinal 1, the passage
    // "B\n\nsecond".
    EXPECT_EQ(index().storeEmbeddings({{QStringLiteral("e.md"), 1, {1, 0}, before[1].text}}, QStringLiteral("p")), 1);
    // The new opening becomes a chunk of its own and pushes the others down by one: A moves from
    // ordinal 0 to 1 and B from 1 to 2. The line breaks are mixed on purpose of the comparison,
    // CRLF before the last heading and LF after it.
    const QString edited = emoji + QStringLiteral(" new opening\r\n# A\r\nfirst changed\r\n# B\nsecond");
    ASSERT_TRUE(reindex(QStringLiteral("e.md"), edited));
    QStringList after;
    for (const IndexedChunk& chunk : index().chunks(QStringLiteral("e.md")))
        after << chunk.text;
    EXPECT_EQ(after, Chunker::chunks(edited, Chunker::defaultMaxCharacters, Chunker::maxChunksPerNote));
    EXPECT_EQ(after.last(), QStringLiteral("B\n\nsecond"));
    // The vector stored at ordinal 1 is now at ordinal 2, because it is matched by text and not by
    // position. Ordinal 1 holds "first changed", which has never been embedded, and must not
    // inherit what stood at that number before.
    EXPECT_EQ(texts(QStringLiteral("SELECT ordinal || ':' || IFNULL(embed_provider, '-') FROM chunks WHERE note_path = 'e.md' "
                                   "ORDER BY ordinal")),
              (QStringList{QStringLiteral("0:-"), QStringLiteral("1:-"), QStringLiteral("2:p")}));
    // A vector computed from a text the chunk no longer holds is not stored.
    EXPECT_EQ(index().storeEmbeddings({{QStringLiteral("e.md"), 1, {1, 0}, QStringLiteral("A\n\nfirst")}}, QStringLiteral("p")), 0);
    EXPECT_EQ(index().storeEmbeddings({{QStringLiteral("e.md"), 1, {1, 0}, after[1]}}, QStringLiteral("p")), 1);
}

TEST_F(NoteReindex, ManyRowsOfATableKeepTheirOrderAndValues)
{
    // Counts around the sizes of the statements that write several rows at once.
    for (const int count : {1, 2, 3, 31, 32, 33, 63, 64, 70}) {
        SCOPED_TRACE(count);
        QString text;
        QStringList links, tags, tasks, headings;
        for (int i = 0; i < count; ++i) {
            text += QStringLiteral("## H%1\n[[T%1|a%1]] #t%1\n- [%2] task %1\n").arg(i).arg(i % 2 ? QStringLiteral("x") : QStringLiteral(" "));
            links << QStringLiteral("T%1|a%1").arg(i);
            tags << QStringLiteral("t%1").arg(i);
            tasks << QStringLiteral("task %1:%2:%3").arg(i).arg(i % 2).arg(3 * i + 2);
            headings << QStringLiteral("2:H%1:%2").arg(i).arg(3 * i);
        }
        // One note per count, so each round writes all its rows afresh, and the queries pick out
        // its rows by this path.
        const QString path = QStringLiteral("n%1.md").arg(count);
        ASSERT_TRUE(reindex(path, text));
        EXPECT_EQ(row(QStringLiteral("SELECT target_name || '|' || alias FROM links WHERE source_path = ? ORDER BY rowid"), path), links);
        EXPECT_EQ(row(QStringLiteral("SELECT tag FROM tags WHERE note_path = ? ORDER BY rowid"), path), tags);
        EXPECT_EQ(row(QStringLiteral("SELECT text || ':' || done || ':' || line FROM tasks WHERE note_path = ? ORDER BY rowid"), path),
                  tasks);
        EXPECT_EQ(row(QStringLiteral("SELECT level || ':' || text || ':' || line FROM headings WHERE note_path = ? ORDER BY rowid"),
                      path),
                  headings);
        // Both sides list the same ordinals, once in the order of writing and once sorted. They
        // are equal only if the chunk rows were written in ordinal order.
        EXPECT_EQ(row(QStringLiteral("SELECT group_concat(ordinal) FROM (SELECT ordinal FROM chunks WHERE note_path = ? "
                                     "ORDER BY rowid)"),
                      path)
                      .join(QString()),
                  row(QStringLiteral("SELECT group_concat(ordinal) FROM (SELECT ordinal FROM chunks WHERE note_path = ? "
                                     "ORDER BY ordinal)"),
                      path)
                      .join(QString()));
    }
    // This insert is a command of FTS5, not a row: it checks the full-text index and fails with an
    // SQL error when its structure is damaged, which exec would throw.
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
}

// Each chunk gets a provider and a vector length found on no other: ordinal 7 has "p7" and 4 * 8 =
// 32 bytes. If a re-index that writes many chunks at once gave one chunk its neighbour's vector,
// the pair would no longer fit the ordinal.
TEST_F(NoteReindex, ManyChunksKeepEachTheirOwnVectorAndProvider)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("# Part %1\npassage %1\n").arg(i);
    ASSERT_TRUE(reindex(QStringLiteral("v.md"), text));
    const int chunks = int(integer(QStringLiteral("SELECT COUNT(*) FROM chunks")));
    // More than 33 chunks, so their number passes the row counts around which the test above looks
    // for statement boundaries.
    ASSERT_GT(chunks, 33);
    // Each chunk its own vector and provider, then an edit of one chunk's text.
    index().run(QStringLiteral("UPDATE chunks SET vector = CAST(zeroblob(4 * (ordinal + 1)) AS BLOB), "
                               "embed_provider = 'p' || ordinal"));
    // The text is copied first because QString::replace changes the string it is called on.
    ASSERT_TRUE(reindex(QStringLiteral("v.md"), QString(text).replace(QStringLiteral("passage 7\n"), QStringLiteral("passage seven\n"))));
    QStringList expected;
    // The expectation is built from the chunks as they read after the edit: the chunk holding
    // "passage seven" has lost its vector, and each other one still has what its ordinal was
    // given. The count at the end makes sure that exactly one chunk was touched.
    for (int i = 0; i < chunks; ++i)
        expected << (index().chunks(QStringLiteral("v.md"))[std::size_t(i)].text.contains(QStringLiteral("passage seven"))
                         ? QStringLiteral("<null>")
                         : QStringLiteral("p%1:%2").arg(i).arg(4 * (i + 1)));
    EXPECT_EQ(texts(QStringLiteral("SELECT IFNULL(embed_provider || ':' || length(vector), '<null>') FROM chunks ORDER BY ordinal")),
              expected);
    EXPECT_EQ(expected.count(QStringLiteral("<null>")), 1);
}

// Each of the 600 headings starts a passage of its own, so the note would give more than 500
// chunks. The surplus is left out, and the re-index still succeeds.
TEST_F(NoteReindex, ChunksAreCappedAt500)
{
    QString body;
    for (int i = 0; i < 600; ++i)
        body += QStringLiteral("# H%1\npassage %1\n").arg(i);
    ASSERT_TRUE(reindex(QStringLiteral("big.md"), body));
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM chunks")), 500);
}

// A failure in the middle of a re-index must leave the note's old rows, full text included, as if
// the call had never been made. By the time the headings are written, other tables may already
// hold new rows, so the check covers title, tags, body and full-text index.
TEST_F(NoteReindex, FailingStatementRollsTheWholeNoteBack)
{
    ASSERT_TRUE(reindex(QStringLiteral("a.md"), QStringLiteral("# Old\nold body #old\n")));
    // RAISE(ABORT) undoes the failing statement but leaves SQLite's transaction open with the
    // changes made before it. The old rows can thus come back only if the re-index itself rolls
    // the transaction back.
    index().exec(QStringLiteral("CREATE TRIGGER boom BEFORE INSERT ON headings WHEN new.text = 'Boom' "
                                "BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
    // The failing heading is the second row of a statement that writes several.
    EXPECT_THROW(reindex(QStringLiteral("a.md"), QStringLiteral("# Fine\n## Boom\nnew body #new\n")), IndexError);
    EXPECT_EQ(texts(QStringLiteral("SELECT title FROM notes")), QStringList{"Old"});
    EXPECT_EQ(texts(QStringLiteral("SELECT tag FROM tags")), QStringList{"old"});
    EXPECT_EQ(texts(QStringLiteral("SELECT body FROM note_text")), QStringList{"# Old\nold body #old\n"});
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM notes_fts WHERE notes_fts MATCH 'new'")), 0);
    // The next transaction works.
    EXPECT_TRUE(reindex(QStringLiteral("b.md"), QStringLiteral("fine")));
}

// A long mix of writes and removals over few paths, so notes are rewritten, removed, brought back
// and removed while absent. The tables must agree at the end, and the name lookup kept in memory
// must not have drifted from the rows.
TEST_F(NoteReindex, RandomReindexesAndRemovesKeepTheFullTextIndexIntact)
{
    // A fixed seed, so a failing run can be repeated.
    QRandomGenerator random(42);
    // The links name notes that come and go, by plain name, in other letter case with an
    // extension, by folder and by alias. "alias1" is answered only while some note has the
    // frontmatter that declares it.
    const QStringList words = {"alpha", "beta", "gamma", "délta", "epsilon", "#tag", "[[n3]]", "[[N7.md]]", "[[x/n9]]",
                               "[[alias1]]", "- [ ] task", "## head"};
    for (int i = 0; i < 1000; ++i) {
        // 40 names, each at the root or, one time in three, under x/, make 80 possible paths for
        // 1000 rounds. Most names exist twice at some time, so links keep changing between the two
        // notes.
        const QString path = QStringLiteral("%1n%2.md").arg(random.bounded(3) == 0 ? "x/" : "").arg(random.bounded(40));
        if (random.bounded(4) == 0) {
            index().removeNote(path);
            continue;
        }
        QString text = random.bounded(6) == 0 ? QStringLiteral("---\naliases: [alias%1]\n---\n").arg(random.bounded(3)) : QString();
        // The upper bound is exclusive, so a note gets 1 to 29 words.
        for (int w = random.bounded(1, 30); w > 0; --w)
            text += words[random.bounded(words.size())] + (random.bounded(5) == 0 ? u'\n' : u' ');
        // The result is not checked: the same short text may be drawn again for a note, and an
        // unchanged note returns false.
        reindex(path, text);
    }
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
    // Every note has one stored body, and no tag may outlive its note.
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM notes")), integer(QStringLiteral("SELECT COUNT(*) FROM note_text")));
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM tags WHERE note_path NOT IN (SELECT relative_path FROM notes)")), 0);
    // The name lookup kept across all those writes resolves exactly as one read afresh from the rows.
    const QString resolutions = QStringLiteral("SELECT source_path || '>' || target_name || '>' || IFNULL(target_resolved_path, '-') "
                                               "FROM links ORDER BY 1");
    index().resolveLinks();
    const QStringList kept = texts(resolutions);
    reopen();
    index().resolveLinks();
    EXPECT_EQ(texts(resolutions), kept);
    // Two indexes with every link unresolved would also compare equal, so at least one link must
    // have found its note.
    EXPECT_GT(integer(QStringLiteral("SELECT COUNT(*) FROM links WHERE target_resolved_path IS NOT NULL")), 0);
}

// Removing a note deletes its own rows, its vector among them, but the links other notes hold to
// it stay stored and turn unresolved. That is why a later note of the same name, even in another
// folder, gets the backlink without Source.md being indexed again.
TEST_F(NoteReindex, RemovalUnresolvesIncomingLinks)
{
    ASSERT_TRUE(reindex(QStringLiteral("Target.md"), QStringLiteral("t")));
    ASSERT_TRUE(reindex(QStringLiteral("Source.md"), QStringLiteral("[[Target]]")));
    index().run(QStringLiteral("INSERT INTO note_vectors VALUES ('Target.md', 'h', 'p', x'00000000')"));
    EXPECT_EQ(index().backlinks(QStringLiteral("Target.md")), QStringList{"Source.md"});
    index().removeNote(QStringLiteral("Target.md"));
    EXPECT_EQ(texts(QStringLiteral("SELECT target_name || ':' || IFNULL(target_resolved_path, '-') FROM links")), QStringList{"Target:-"});
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM note_vectors")), 0);
    // It resolves again when a note of that name is indexed.
    ASSERT_TRUE(reindex(QStringLiteral("Elsewhere/Target.md"), QStringLiteral("t")));
    EXPECT_EQ(index().backlinks(QStringLiteral("Elsewhere/Target.md")), QStringList{"Source.md"});
}

// ---- Link resolution ----

class LinkResolution : public IndexTest {
protected:
    QString resolved(const QString& source)
    {
        const auto links = index().outgoingLinks(source);
        return links.empty() || !links.front().resolved ? QStringLiteral("<none>") : *links.front().resolved;
    }
    // With only `notes` in the index, `link` in `source` resolves to `expected` (or "<none>") when the source
    // is indexed, and again when every link is resolved anew.
    void expectResolution(const QStringList& notes, const QString& source, const QString& link, const QString& expected)
    {
        // Clears the rows of the case before. The source's own row has to go too: its stored hash
        // would make a re-index with the same text count as unchanged and return false.
        index().exec(QStringLiteral("DELETE FROM notes; DELETE FROM note_text; DELETE FROM links"));
        // Bare rows without files, so paths that differ only in letter case can stand side by side
        // whatever the file system allows. The hash 'h' equals no SHA-256 text, so a source that
        // is itself among `notes` is still indexed.
        for (const QString& n : notes)
            index().run(QStringLiteral("INSERT INTO notes VALUES (?, ?, 't', '/', 0, 0, 0, 'h', 0, '')"),
                        {SQLValue::text(n), SQLValue::text(n.section(u'/', -1).remove(QStringLiteral(".md")))});
        // A fatal failure here leaves this helper alone; the caller's loop goes on with its next
        // case.
        ASSERT_TRUE(reindex(source, link));
        EXPECT_EQ(resolved(source), expected);
        // The answers are wiped so that the second check can't pass on what the re-index stored.
        // The single-note path and the pass over all links have to choose the same note on their
        // own.
        index().run(QStringLiteral("UPDATE links SET target_resolved_path = NULL"));
        index().resolveLinks();
        EXPECT_EQ(resolved(source), expected);
    }
};

// Letter case and a written ".md" do not matter for a match, and a page of the name is no answer
// to a note link. Among several notes the shorter path wins: from the root, Ab/Plan.md (10
// characters) comes before Abc/Plan.md (11). Bb/Plan.md and Aa/Plan.md are equally long, so the
// first in path order is taken, whichever order they were stored in.
TEST_F(LinkResolution, TieBreaks)
{
    struct Case {
        QStringList notes;
        QString source;
        QString link;
        QString expected;
    };
    const std::vector<Case> cases = {
        {{"Work/Plan.md", "Archive/Plan.md"}, "Work/A.md", "[[Plan]]", "Work/Plan.md"},
        {{"Work/Plan.md", "Archive/Old/Plan.md"}, "Inbox/B.md", "[[Plan]]", "Work/Plan.md"},
        {{"Abc/Plan.md", "Ab/Plan.md"}, "Root.md", "[[Plan]]", "Ab/Plan.md"},
        {{"Bb/Plan.md", "Aa/Plan.md"}, "Root.md", "[[Plan]]", "Aa/Plan.md"}, // equal: the first by path
        {{"Work/Plan.md"}, "Root.md", "[[work/PLAN]]", "Work/Plan.md"},
        {{"Work/Plan.md"}, "Root.md", "[[Plan.md]]", "Work/Plan.md"},
        {{"Plan.html"}, "Root.md", "[[Plan]]", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString() + " " + c.expected.toStdString());
        index().exec(QStringLiteral("DELETE FROM notes; DELETE FROM note_text; DELETE FROM links"));
        for (const QString& n : c.notes)
            index().run(QStringLiteral("INSERT INTO notes VALUES (?, ?, 't', '/', 0, 0, 0, 'h', 0, '')"),
                        {SQLValue::text(n), SQLValue::text(n.section(u'/', -1).remove(QStringLiteral(".md")))});
        ASSERT_TRUE(reindex(c.source, c.link));
        EXPECT_EQ(resolved(c.source), c.expected);
    }
}

// A target naming folders finds the notes whose path ends with them, so a vault copied into a folder of
// another keeps its links; among several, the one read from the link's own folder, then from the nearest
// folder the link and the candidate share, then the shortest path.
TEST_F(LinkResolution, FolderQualifiedTargetsAndCopiedVaults)
{
    struct Case {
        const char* why;
        QStringList notes;
        QString source;
        QString link;
        QString expected;
    };
    const QString copy = QStringLiteral("Imported/Obsidian 2025-03-01/");
    // The nearest shared folder, traced: the link is in the copy's Daily folder, which has no
    // Projects/Plan, but one folder up the copy's root has one. It wins over Projects/Plan.md at
    // the vault root, though that path is shorter and is the target letter for letter.
    // "Imported/MyProjects/Plan.md" ends with the right characters but not at a slash, so it is no
    // match, and a target whose first folder is missing from the path finds nothing.
    const std::vector<Case> cases = {
        {"copied under a folder", {copy + "Projects/Plan.md"}, copy + "Index.md", "[[Projects/Plan]]", copy + "Projects/Plan.md"},
        {"with extension and case", {copy + "Projects/Plan.md"}, copy + "Index.md", "[[projects/PLAN.md|p]]", copy + "Projects/Plan.md"},
        {"from a deeper note", {copy + "Projects/Plan.md"}, copy + "Daily/2025/Today.md", "[[Projects/Plan]]", copy + "Projects/Plan.md"},
        {"the link's own folder before the vault root", {"Projects/Plan.md", copy + "Projects/Plan.md"}, copy + "Index.md",
         "[[Projects/Plan]]", copy + "Projects/Plan.md"},
        {"the nearest shared folder before the vault root", {"Projects/Plan.md", copy + "Projects/Plan.md"},
         copy + "Daily/Today.md", "[[Projects/Plan]]", copy + "Projects/Plan.md"},
        {"a bare name stays in the copy", {"Plan.md", copy + "Work/Plan.md"}, copy + "Inbox/B.md", "[[Plan]]", copy + "Work/Plan.md"},
        {"in place the exact path", {"Projects/Plan.md", "Old/Projects/Plan.md"}, "Daily/Today.md", "[[Projects/Plan]]", "Projects/Plan.md"},
        {"no shared folder: the shortest path", {"A/Deep/Projects/Plan.md", "B/Projects/Plan.md"}, "Root.md", "[[Projects/Plan]]",
         "B/Projects/Plan.md"},
        {"folders end at a slash", {"Imported/MyProjects/Plan.md"}, "Root.md", "[[Projects/Plan]]", "<none>"},
        {"every folder of the target must match", {copy + "Projects/Plan.md"}, copy + "Index.md", "[[Other/Projects/Plan]]", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expectResolution(c.notes, c.source, c.link, c.expected);
    }
}

// Case twins ("People/BookFusion.md" and "Plugins/bookfusion.md"): the note spelled as the link comes before
// one that differs only in letter case, and a note's link goes to the note itself only when no other note
// bears the name; within a copied vault, before anything outside it.
TEST_F(LinkResolution, CaseTwinsAndLinksToTheirOwnNote)
{
    struct Case {
        const char* why;
        QStringList notes;
        QString source;
        QString link;
        QString expected;
    };
    const QString copy = QStringLiteral("Imported/Obsidian 2025-03-01/");
    // The cases fix an order between the rules. Being in the same copied vault comes before exact
    // letter case: the copy's Work/Plan.md answers [[plan]] although plan.md exists outside. Exact
    // case comes before the link's own folder: from Themes/Dark.md, [[terminal]] goes to
    // Plugins/terminal.md and not to Themes/Terminal.md. A note passes over itself for another of
    // the name, but inside a copy it takes itself before leaving the copy.
    const std::vector<Case> cases = {
        {"a twin's link to the other twin", {"People/BookFusion.md", "Plugins/bookfusion.md"}, "People/BookFusion.md",
         "Author of: [[bookfusion|BookFusion]]", "Plugins/bookfusion.md"},
        {"and back", {"People/BookFusion.md", "Plugins/bookfusion.md"}, "Plugins/bookfusion.md", "Developed by: [[BookFusion]]",
         "People/BookFusion.md"},
        {"exact case before the shorter path", {"Themes/Terminal.md", "Plugins/terminal.md"}, "Guides/Setup.md",
         "[[terminal|Terminal]]", "Plugins/terminal.md"},
        {"exact case before the link's own folder", {"Themes/Terminal.md", "Plugins/terminal.md"}, "Themes/Dark.md",
         "[[terminal]]", "Plugins/terminal.md"},
        {"exact case of a folder-qualified target", {"Projects/plan.md", "projects/Plan.md"}, "Root.md", "[[projects/Plan]]",
         "projects/Plan.md"},
        {"another note of the same name before the note itself", {"Work/Plan.md", "Archive/Plan.md"}, "Work/Plan.md",
         "[[Plan]]", "Archive/Plan.md"},
        {"the note itself when no other bears the name", {"Work/Plan.md", "Work/Planet.md"}, "Work/Plan.md", "[[plan]]",
         "Work/Plan.md"},
        {"a heading of the same note stays in it", {"Work/Plan.md", "Plan.md"}, "Work/Plan.md", "[[#Goals]]", "Work/Plan.md"},
        {"a twin inside the copy before one outside", {copy + "People/BookFusion.md", copy + "Plugins/bookfusion.md", "BookFusion.md"},
         copy + "Plugins/bookfusion.md", "[[BookFusion]]", copy + "People/BookFusion.md"},
        {"a copy's only note of the name, though the vault spells it exactly", {copy + "Work/Plan.md", "plan.md"},
         copy + "Inbox/B.md", "[[plan]]", copy + "Work/Plan.md"},
        {"a copy's note links to itself when the copy holds no other", {copy + "Plan.md", "Plan.md", "Work/Plan.md"},
         copy + "Plan.md", "[[Plan]]", copy + "Plan.md"},
        {"outside the copy when it holds none", {"Plan.md", copy + "Other.md"}, copy + "Inbox/B.md", "[[Plan]]", "Plan.md"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expectResolution(c.notes, c.source, c.link, c.expected);
    }
}

// Both notes answer both links when letter case is ignored, one by its alias and one by its name.
// Each link must go to the note that spells it exactly. Were an alias not compared by case,
// [[terminal]] would have no exact match and go to B/Terminal.md, the shorter path.
TEST_F(LinkResolution, AnAliasSpelledAsTheLinkCountsAsExactCase)
{
    ASSERT_TRUE(reindex(QStringLiteral("Aliases/Term.md"), QStringLiteral("---\naliases: [terminal]\n---\nt")));
    ASSERT_TRUE(reindex(QStringLiteral("B/Terminal.md"), QStringLiteral("t")));
    ASSERT_TRUE(reindex(QStringLiteral("C/x.md"), QStringLiteral("[[terminal]] [[Terminal]]")));
    EXPECT_EQ(texts(QStringLiteral("SELECT target_name || ' -> ' || target_resolved_path FROM links ORDER BY target_name")),
              (QStringList{"Terminal -> B/Terminal.md", "terminal -> Aliases/Term.md"}));
}

// A target beginning "./" or "../" is a path from the linking note's folder, never outside the vault.
TEST_F(LinkResolution, RelativePathTargets)
{
    struct Case {
        const char* why;
        QStringList notes;
        QString source;
        QString link;
        QString expected;
    };
    const QString copy = QStringLiteral("Imported/Obsidian 2025-03-01/");
    // From A/B/x.md, "../../C/y" leaves B, then A, and reaches C/y at the root; the dots inside
    // ".././../C/./y" lead to the same place. From A/x.md the second ".." of "../../y" would leave
    // the vault, so it finds nothing, although y.md is at the root. A relative target is never
    // searched for by name: "./y" from A/B is not answered by y.md or Other/y.md.
    const std::vector<Case> cases = {
        {"up two folders", {"C/y.md", "A/B/C/y.md", "y.md"}, "A/B/x.md", "[[../../C/y]]", "C/y.md"},
        {"up one, with extension, heading and alias", {"A/C/y.md", "C/y.md"}, "A/B/x.md", "[[../C/y.md#Part|t]]", "A/C/y.md"},
        {"dots inside the path", {"C/y.md"}, "A/B/x.md", "[[.././../C/./y]]", "C/y.md"},
        {"a Markdown link", {"C/y.md", "A/C/y.md"}, "A/x.md", "[t](../C/y.md)", "C/y.md"},
        {"the note's own folder", {"A/B/y.md", "y.md"}, "A/B/x.md", "[[./y]]", "A/B/y.md"},
        {"only the note at that path", {"y.md", "Other/y.md"}, "A/B/x.md", "[[./y]]", "<none>"},
        {"out of the vault", {"y.md"}, "A/x.md", "[[../../y]]", "<none>"},
        {"case twins at the path", {"C/y.md", "C/Y.md"}, "A/x.md", "[[../C/Y]]", "C/Y.md"},
        {"inside a copied vault", {copy + "C/y.md", "C/y.md"}, copy + "A/B/x.md", "[[../../C/y]]", copy + "C/y.md"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expectResolution(c.notes, c.source, c.link, c.expected);
    }
}

// A target with a dot in its name is a note link unless its extension is a file type Vesk knows or a file of
// exactly that name exists: such links are stored, resolved and listed as backlinks.
TEST_F(LinkResolution, NamesWithADotAreNoteLinksUnlessAFileTypeOrFileNamesThem)
{
    // Unlike the inherited reindex(), this writes the note to disk and sets its url, so that the
    // index can look for files around it.
    const auto indexed = [&](const QString& relativePath, const QString& text) {
        Note n = note(relativePath);
        n.url = path(QStringLiteral("vault/") + relativePath);
        testsupport::writeFile(n.url, text.toUtf8());
        const FrontmatterDoc doc(text);
        return index().reindex(n, MarkdownScanner::scan(doc.body, true), doc);
    };
    // Neither ending is a known file type, so these links are taken for files only because the
    // files exist: one beside the linking note, one at the vault root. [[Other.xyz]] has the same
    // ending as data.xyz but no file, and stays a note link.
    testsupport::writeFile(path(QStringLiteral("vault/Notes/data.xyz")), "bytes");
    testsupport::writeFile(path(QStringLiteral("vault/sheet.v2")), "bytes");
    for (const char* name : {"Meeting 2024.01.05.md", "Dr. Smith.md", "v1.2 notes.md"})
        ASSERT_TRUE(indexed(QString::fromUtf8(name), QStringLiteral("x")));
    ASSERT_TRUE(indexed(QStringLiteral("Notes/Index.md"),
                        QStringLiteral("[[Meeting 2024.01.05]] [[Dr. Smith]] [[v1.2 notes#Scope]] [[Dr. Smith.md]] [[Release 2.0]]\n"
                                       "[m](Dr.%20Smith) [v](v1.2%20notes.md)\n"
                                       "![[photo.png]] [[Clip.MP4]] [[Brief.docx]] [[Board.canvas]] [p](page.html) [d](deck.pptx)\n"
                                       "[[data.xyz]] [[sheet.v2]] [[./data.xyz]] [[Other.xyz]]\n")));
    // Links to known file types are left out though none of those files exists, in any letter case
    // (Clip.MP4). The rows are not in the order of the text: the wiki links come first,
    // [[Other.xyz]] from the last line included, then the Markdown links.
    EXPECT_EQ(texts(QStringLiteral("SELECT target_name || ' -> ' || IFNULL(target_resolved_path, '-') FROM links ORDER BY rowid")),
              (QStringList{"Meeting 2024.01.05 -> Meeting 2024.01.05.md", "Dr. Smith -> Dr. Smith.md",
                           "v1.2 notes -> v1.2 notes.md", "Dr. Smith.md -> Dr. Smith.md", "Release 2.0 -> -",
                           "Other.xyz -> -", "Dr. Smith -> Dr. Smith.md", "v1.2 notes.md -> v1.2 notes.md"}));
    EXPECT_EQ(index().backlinks(QStringLiteral("Meeting 2024.01.05.md")), QStringList{"Notes/Index.md"});
    // Notes/Index.md links this note twice, as a wiki link and as a Markdown link, but is listed
    // once.
    EXPECT_EQ(index().backlinks(QStringLiteral("v1.2 notes.md")), QStringList{"Notes/Index.md"});
    EXPECT_EQ(index().unresolvedLinks(),
              (std::vector<NoteIndex::UnresolvedTarget>{{"Other.xyz", 1}, {"Release 2.0", 1}}));
}

// A link that writes a note extension goes to the note with that extension, spelled as written before one
// that differs only in letter case; without such a note, to the note of that name.
TEST_F(LinkResolution, ALinkThatWritesAnExtensionGoesToTheNoteWithIt)
{
    struct Case {
        const char* why;
        QStringList notes;
        QString source;
        QString link;
        QString expected;
    };
    // The written extension weighs more than nearness and letter case: from Work/A.md,
    // [[Plan.txt]] goes to Archive/Plan.txt past Work/Plan.md in its own folder, and plan.txt wins
    // over Plan.md although the latter spells the name exactly. The extension is a preference and
    // no condition, so with only Notes/Plan.md in the index the same link goes there.
    const std::vector<Case> cases = {
        {"the text twin", {"Plan.md", "Plan.txt", "Index.md"}, "Index.md", "[[Plan.txt]]", "Plan.txt"},
        {"the Markdown twin", {"Plan.md", "Plan.txt", "Index.md"}, "Index.md", "[[Plan.md]]", "Plan.md"},
        {"as a path", {"Plan.md", "Plan.txt", "Index.md"}, "Index.md", "[[./Plan.txt]]", "Plan.txt"},
        {"as a Markdown link", {"Plan.md", "Plan.txt", "Index.md"}, "Index.md", "[p](Plan.txt)", "Plan.txt"},
        {"the extension spelled as written", {"Plan.MD", "Plan.md", "Index.md"}, "Index.md", "[[Plan.md]]", "Plan.md"},
        {"and the other spelling", {"Plan.MD", "Plan.md", "Index.md"}, "Index.md", "[[Plan.MD]]", "Plan.MD"},
        {"the extension before the link's own folder", {"Work/Plan.md", "Archive/Plan.txt"}, "Work/A.md", "[[Plan.txt]]",
         "Archive/Plan.txt"},
        {"the extension before the name's letter case", {"plan.txt", "Plan.md"}, "Index.md", "[[Plan.txt]]", "plan.txt"},
        {"no note has it", {"Notes/Plan.md"}, "Index.md", "[[Plan.txt]]", "Notes/Plan.md"},
        {"none written: the first by path", {"Plan.txt", "Plan.md"}, "Index.md", "[[Plan]]", "Plan.md"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expectResolution(c.notes, c.source, c.link, c.expected);
    }
}

// A path from the note's folder names one note, the note that holds the link included.
TEST_F(LinkResolution, ARelativePathNamesOneNoteItsOwnIncluded)
{
    struct Case {
        const char* why;
        QStringList notes;
        QString source;
        QString link;
        QString expected;
    };
    // Two folders that differ only in letter case, each with a note of the same name, so a
    // comparison that ignores case can't tell the two paths apart.
    const QStringList twins{"A/b/y.md", "A/B/y.md"};
    // "./y.md" in A/b/y.md is the path A/b/y.md, the note itself, and the folder's spelling keeps
    // it from A/B/y.md. The rule that a note prefers another of its name holds for bare names
    // only: [[y]] in the same note goes to A/B/y.md.
    const std::vector<Case> cases = {
        {"the note itself", twins, "A/b/y.md", "[[./y.md]]", "A/b/y.md"},
        {"its folder twin's note itself", twins, "A/B/y.md", "[[./y]]", "A/B/y.md"},
        {"from a sibling", twins, "A/b/x.md", "[[./y.md]]", "A/b/y.md"},
        {"up and down again", twins, "A/b/y.md", "[[../b/y]]", "A/b/y.md"},
        {"a bare name passes over the note itself", twins, "A/b/y.md", "[[y]]", "A/B/y.md"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expectResolution(c.notes, c.source, c.link, c.expected);
    }
}

// A note named with two endings ("notes.txt.md") answers inside a copied vault to the paths that name it,
// as a note of one ending does: the link stays in the copy.
TEST_F(LinkResolution, ANoteWithTwoEndingsAnswersInsideACopiedVault)
{
    struct Case {
        const char* why;
        QStringList notes;
        QString source;
        QString link;
        QString expected;
    };
    const QString copy = QStringLiteral("Imported/Obsidian 2025-01-01/");
    const QStringList vault{"A/notes.txt.md", "Index.md", copy + "A/notes.txt.md", copy + "Index.md"};
    // From the copy's Index.md the target may write both endings, the first one only, or the file
    // name without folders, and the copy's note must answer each time. The vault's A/notes.txt.md
    // matches too and has the shorter path, so a spelling not recognised inside the copy would
    // show as a link leaving it.
    const std::vector<Case> cases = {
        {"its path", vault, copy + "Index.md", "[[A/notes.txt.md]]", copy + "A/notes.txt.md"},
        {"its path less one ending", vault, copy + "Index.md", "[[A/notes.txt]]", copy + "A/notes.txt.md"},
        {"its file name", vault, copy + "Index.md", "[[notes.txt]]", copy + "A/notes.txt.md"},
        {"in place", vault, "Index.md", "[[A/notes.txt.md]]", "A/notes.txt.md"},
        {"a folder of the note's own", {"Work/A/notes.txt.md"}, "Index.md", "[[A/notes.txt.md]]", "Work/A/notes.txt.md"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expectResolution(c.notes, c.source, c.link, c.expected);
    }
}

// Every link gets one answer: from the re-index of its note (before or after the notes it names) and from a
// full reindex of the vault. A path that ends at a folder names no note.
TEST_F(LinkResolution, OneNoteAndTheWholeVaultGiveEveryLinkOneAnswer)
{
    const QString root = path(QStringLiteral("vault"));
    // The files are chosen so that a wrong reading finds a note. "../B/y/.." from B/Index.md ends
    // at the folder B, and B.md must not answer it, while "../B/y/../../B" goes back to the root
    // and then names B, which is B.md. Likewise "./" in A/b/plan.md is the folder A/b, and
    // A/B.markdown, the same path when letter case and extension are ignored, must not answer.
    const std::vector<std::pair<QString, QString>> files = {
        {"B/Index.md", "[[../B/y/..]] [[../B/y/../../B]] [[./x/../../B]]"},
        {"A/b/plan.md", "[[./]] [[../]] [[./.]]"},
        {"A/Index.md", "[[./notes.txt.md]] [[./notes.txt]] [[./Sub/../notes.txt.md]]"},
        {"B.md", "b"},
        {"A/B.markdown", "b"},
        {"A/notes.txt.md", "n"},
    };
    for (const auto& [relative, text] : files)
        testsupport::writeFile(root + u'/' + relative, text.toUtf8());
    // Sorted by source and target in byte order, so capitals come first: A/Index.md before
    // A/b/plan.md, "./Sub" before "./notes". It is one text without a final line break, as join()
    // puts breaks only between rows.
    const std::string expected = "A/Index.md ./Sub/../notes.txt.md -> A/notes.txt.md\n"
                                 "A/Index.md ./notes.txt -> A/notes.txt.md\n"
                                 "A/Index.md ./notes.txt.md -> A/notes.txt.md\n"
                                 "A/b/plan.md ../ -> -\n"
                                 "A/b/plan.md ./ -> -\n"
                                 "A/b/plan.md ./. -> -\n"
                                 "B/Index.md ../B/y/.. -> -\n"
                                 "B/Index.md ../B/y/../../B -> B.md\n"
                                 "B/Index.md ./x/../../B -> B.md";
    // Calls the fixture's query helper each time, so it also reads the new index made after the
    // old one is dropped.
    const auto state = [&] {
        return texts(QStringLiteral("SELECT source_path || ' ' || target_name || ' -> ' || IFNULL(target_resolved_path, '-') "
                                    "FROM links ORDER BY source_path, target_name"))
            .join(u'\n')
            .toStdString();
    };
    // Each note re-indexed alone, the linking notes first: their links wait for the notes they name.
    const Vault vault(root, SyncProvider::none);
    for (const auto& [relative, text] : files) {
        Note n = note(relative);
        n.url = root + u'/' + relative;
        const FrontmatterDoc doc(text);
        ASSERT_TRUE(index().reindex(n, MarkdownScanner::scan(doc.body, true), doc));
    }
    EXPECT_EQ(state(), expected);
    // The linking notes re-indexed after the notes they name.
    for (const auto& [relative, text] : files) {
        Note n = note(relative);
        n.url = root + u'/' + relative;
        // The added space changes the text and thereby its hash; with the same text the re-index
        // would be skipped and nothing would be resolved again. The links themselves stay the
        // same.
        const FrontmatterDoc doc(text + QStringLiteral(" "));
        index().reindex(n, MarkdownScanner::scan(doc.body, true), doc);
    }
    EXPECT_EQ(state(), expected);
    // The whole vault at once, into a new index.
    drop();
    // SQLite may keep recent writes in the "-wal" file, with "-shm" as its shared index, so all
    // three names go together. Left behind, they could be taken for part of the new database. The
    // old index has to be closed before.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(indexPath() + QString::fromLatin1(suffix));
    index().fullReindex(vault);
    EXPECT_EQ(state(), expected);
    // Wiped once more, so that the pass over all links has to find each answer itself and not keep
    // what the full reindex stored.
    index().run(QStringLiteral("UPDATE links SET target_resolved_path = NULL"));
    index().resolveLinks();
    EXPECT_EQ(state(), expected);
}

// A Markdown link beginning "./" is a path from the note's folder, as one beginning "../" is: stored as
// written, it names no note of the vault root.
TEST_F(LinkResolution, AMarkdownLinkKeepsItsLeadingDotSlash)
{
    struct Case {
        const char* why;
        QStringList notes;
        QString source;
        QString link;
        QString expected;
    };
    // The first and last cases differ only in "./": from A/B, "./y.md" means A/B/y.md and finds
    // nothing when y.md is at the root, while the bare "y.md" is looked up by name and finds it.
    // If the prefix were dropped on storing, both would go to the root note.
    const std::vector<Case> cases = {
        {"only at the root", {"y.md"}, "A/B/Index.md", "[t](./y.md)", "<none>"},
        {"the wiki link alike", {"y.md"}, "A/B/Index.md", "[[./y]]", "<none>"},
        {"in the note's folder", {"y.md", "A/B/y.md"}, "A/B/Index.md", "[t](./y.md)", "A/B/y.md"},
        {"escaped and with a heading", {"A/B/My Note.md", "My Note.md"}, "A/B/Index.md", "[t](./My%20Note.md#Part)",
         "A/B/My Note.md"},
        {"up to the root", {"y.md"}, "A/B/Index.md", "[t](../../y.md)", "y.md"},
        {"without it, a bare name", {"y.md"}, "A/B/Index.md", "[t](y.md)", "y.md"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expectResolution(c.notes, c.source, c.link, c.expected);
    }
    // The rows are those of the last case, since each case clears the links before it.
    EXPECT_EQ(texts(QStringLiteral("SELECT target_name FROM links")), QStringList{"y.md"});
    // The prefix is stored exactly as written, even when doubled; only the heading is split off.
    // Working out the path is left to resolution.
    ASSERT_TRUE(reindex(QStringLiteral("A/B/Index.md"), QStringLiteral("[t](./y.md) [u](././z.md#Part)")));
    EXPECT_EQ(texts(QStringLiteral("SELECT target_name FROM links ORDER BY rowid")), (QStringList{"./y.md", "././z.md"}));
}

// Both targets end in the name y, and the new note is C/y.md. From A/B, "../../C/y" is that path
// and resolves when the note arrives; "../../D/y" is another path and has to stay unresolved,
// although the name matches.
TEST_F(LinkResolution, ARelativeLinkWaitsForTheNoteAtItsPath)
{
    ASSERT_TRUE(reindex(QStringLiteral("A/B/x.md"), QStringLiteral("[[../../C/y]] [[../../D/y]]")));
    ASSERT_TRUE(reindex(QStringLiteral("C/y.md"), QStringLiteral("y")));
    EXPECT_EQ(texts(QStringLiteral("SELECT target_name || ' -> ' || IFNULL(target_resolved_path, '-') FROM links ORDER BY target_name")),
              (QStringList{"../../C/y -> C/y.md", "../../D/y -> -"}));
}

// The linking note comes first, so its links have to be found again by the new note under its bare
// name and under the last folders of its path. The arriving note's full path is longer than both
// targets.
TEST_F(LinkResolution, ALinkNamingFoldersWaitsForItsNote)
{
    const QString copy = QStringLiteral("Imported/Obsidian 2025-03-01/");
    ASSERT_TRUE(reindex(copy + "Index.md", QStringLiteral("[[Projects/Plan]] [[Plan]]")));
    ASSERT_TRUE(reindex(copy + "Projects/Plan.md", QStringLiteral("p")));
    EXPECT_EQ(texts(QStringLiteral("SELECT target_name || ' -> ' || IFNULL(target_resolved_path, '-') FROM links ORDER BY target_name")),
              (QStringList{"Plan -> " + copy + "Projects/Plan.md", "Projects/Plan -> " + copy + "Projects/Plan.md"}));
}

// Follows single links through the life of the notes that answer them: waiting, answered by an
// alias or a name, moved to a better note, and given back. After each call the answer must already
// be right, without a pass over all links.
TEST_F(LinkResolution, AliasesWaitingLinksAndStickyTargets)
{
    ASSERT_TRUE(reindex(QStringLiteral("Src.md"), QStringLiteral("[[budget 2025]] [[Later]]")));
    ASSERT_TRUE(reindex(QStringLiteral("B.md"), QStringLiteral("---\naliases: [Budget 2025]\n---\nx")));
    EXPECT_EQ(index().backlinks(QStringLiteral("B.md")), QStringList{"Src.md"});
    // The waiting link resolves in the re-index of the new note, and is counted.
    EXPECT_EQ(index().unresolvedLinks(), (std::vector<NoteIndex::UnresolvedTarget>{{"Later", 1}}));
    ASSERT_TRUE(reindex(QStringLiteral("Later.md"), QStringLiteral("x")));
    EXPECT_TRUE(index().unresolvedLinks().empty());
    index().run(QStringLiteral("UPDATE links SET target_resolved_path = NULL WHERE target_name = 'Later'"));
    // Resolving for one note returns the number of links it settled. The one link wiped just
    // before is the only one for Later.md.
    EXPECT_EQ(index().resolveLinks(QStringLiteral("Later.md")), 1);

    // A resolved link moves to a closer note as soon as that note is indexed, as a resolution of every link
    // would move it; and back when the note goes.
    ASSERT_TRUE(reindex(QStringLiteral("Archive/Plan.md"), QStringLiteral("p")));
    ASSERT_TRUE(reindex(QStringLiteral("Work/A.md"), QStringLiteral("[[Plan]]")));
    ASSERT_TRUE(reindex(QStringLiteral("Work/Plan.md"), QStringLiteral("p")));
    // [[Plan]] in Work/A.md went to Archive/Plan.md while that was the only note of the name.
    // Work/Plan.md is in the link's own folder, so indexing it moves the link at once.
    EXPECT_EQ(index().backlinks(QStringLiteral("Archive/Plan.md")), QStringList{});
    EXPECT_EQ(index().backlinks(QStringLiteral("Work/Plan.md")), QStringList{"Work/A.md"});
    index().resolveLinks();
    EXPECT_EQ(index().backlinks(QStringLiteral("Work/Plan.md")), QStringList{"Work/A.md"});
    index().removeNote(QStringLiteral("Work/Plan.md"));
    EXPECT_EQ(index().backlinks(QStringLiteral("Archive/Plan.md")), QStringList{"Work/A.md"});
    // A note that loses the alias a link went by no longer answers it.
    ASSERT_TRUE(reindex(QStringLiteral("B.md"), QStringLiteral("x")));
    // The target is reported as the link writes it, "budget 2025", not as the alias spelled it.
    EXPECT_EQ(index().unresolvedLinks(), (std::vector<NoteIndex::UnresolvedTarget>{{"budget 2025", 1}}));
}

TEST_F(LinkResolution, ReindexResolvesExactlyTheLinksWaitingForTheNote)
{
    const auto state = [&] {
        return texts(QStringLiteral("SELECT source_path || ' ' || target_name || ' -> ' || IFNULL(target_resolved_path, '-') "
                                    "FROM links ORDER BY source_path, target_name"));
    };
    ASSERT_TRUE(reindex(QStringLiteral("Archive/Plan.md"), QStringLiteral("p")));
    ASSERT_TRUE(reindex(QStringLiteral("Old.md"), QStringLiteral("[[Plan]]")));
    // Puts an unresolved link beside a note that would answer it. The notes indexed next do not
    // bear the name Plan, so their re-index leaves this link alone; it is settled when
    // Work/Plan.md arrives.
    index().run(QStringLiteral("UPDATE links SET target_resolved_path = NULL WHERE source_path = 'Old.md'"));
    // Links to a note that does not exist yet; B and C are written after A's resolution read the stored
    // target names.
    ASSERT_TRUE(reindex(QStringLiteral("A.md"), QStringLiteral("[[work/PLAN]] [[Planet]] [x](./Work/Plan.md#Goals)")));
    ASSERT_TRUE(reindex(QStringLiteral("Work/B.md"), QStringLiteral("[[Plan.md]] [[Plans]] [[Roadmap]]")));
    ASSERT_TRUE(reindex(QStringLiteral("C.md"), QStringLiteral("[[work/plan.md]] [[plan]]")));
    // Archive/Plan.md answers the bare names, but not "work/PLAN" or "work/plan.md", whose folder
    // it does not have. Old.md's wiped link is still unresolved, which shows that a re-index
    // touches only links under the names of its own note.
    EXPECT_EQ(state(), (QStringList {"A.md ./Work/Plan.md -> -", "A.md Planet -> -", "A.md work/PLAN -> -",
                                     "C.md plan -> Archive/Plan.md", "C.md work/plan.md -> -", "Old.md Plan -> -",
                                     "Work/B.md Plan.md -> Archive/Plan.md", "Work/B.md Plans -> -",
                                     "Work/B.md Roadmap -> -"}));

    // The new note takes every link under one of its keys (path, path without extension, name, aliases)
    // that it answers better than the note it went to, wherever it is, and every unresolved one; other
    // names stay unresolved. Its own [[Plan]] goes to the other note of that name.
    ASSERT_TRUE(reindex(QStringLiteral("Work/Plan.md"), QStringLiteral("---\naliases: [Roadmap]\n---\n[[Plan]]")));
    EXPECT_EQ(state(), (QStringList {"A.md ./Work/Plan.md -> Work/Plan.md", "A.md Planet -> -", "A.md work/PLAN -> Work/Plan.md",
                                     "C.md plan -> Work/Plan.md", "C.md work/plan.md -> Work/Plan.md",
                                     "Old.md Plan -> Work/Plan.md", "Work/B.md Plan.md -> Work/Plan.md",
                                     "Work/B.md Plans -> -", "Work/B.md Roadmap -> Work/Plan.md",
                                     "Work/Plan.md Plan -> Archive/Plan.md"}));
    // With every link unresolved: its own link, then the eight waiting for it (its own link among them).
    index().run(QStringLiteral("UPDATE links SET target_resolved_path = NULL"));
    // Ten links are stored and two of them, Planet and Plans, name no note, which leaves eight:
    // two in A.md, two in C.md, two in Work/B.md, one in Old.md and the note's own. The own link
    // is settled first as a link of the note and again as one under its name, so the count is 1 +
    // 8 = 9.
    EXPECT_EQ(index().resolveLinks(QStringLiteral("Work/Plan.md")), 9);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM links WHERE target_resolved_path IS NULL")), 2);

    // Removing it sends the links that pointed at it to the note that answers them now, or unresolves them;
    // a note of one of its names takes its links back.
    index().removeNote(QStringLiteral("Work/Plan.md"));
    // The links go separate ways by how they were written. Bare names fall back to
    // Archive/Plan.md, while targets that name the Work folder, and Roadmap, which was only the
    // removed note's alias, have no other note and become unresolved.
    EXPECT_EQ(state(), (QStringList {"A.md ./Work/Plan.md -> -", "A.md Planet -> -", "A.md work/PLAN -> -",
                                     "C.md plan -> Archive/Plan.md", "C.md work/plan.md -> -", "Old.md Plan -> Archive/Plan.md",
                                     "Work/B.md Plan.md -> Archive/Plan.md", "Work/B.md Plans -> -", "Work/B.md Roadmap -> -"}));
    ASSERT_TRUE(reindex(QStringLiteral("Roadmap.md"), QStringLiteral("r")));
    EXPECT_EQ(texts(QStringLiteral("SELECT source_path || ' ' || target_name FROM links WHERE target_resolved_path IS NOT NULL "
                                   "ORDER BY source_path, target_name")),
              (QStringList {"C.md plan", "Old.md Plan", "Work/B.md Plan.md", "Work/B.md Roadmap"}));
}

// Static helpers on plain strings, so no index is opened. linkKey gives the form under which links
// and notes are compared: trimmed, lower case, leading "./" and one note extension removed. A
// leading "../" stays, because dropping it would make a relative path look like a bare name.
TEST(LinkTargets, KeysSchemesAndInternalTargets)
{
    EXPECT_EQ(NoteIndex::linkKey(u"  ./././Work/Plan.MD "), QStringLiteral("work/plan"));
    EXPECT_EQ(NoteIndex::linkKey(u"notes.txt.md"), QStringLiteral("notes.txt"));
    EXPECT_EQ(NoteIndex::linkKey(u"../x.markdown"), QStringLiteral("../x"));
    // A scheme is a letter followed by letters, digits, "+", "-" or ".", up to a colon. A drive
    // path such as C:\\notes fits that form and so is no link to a note.
    for (const char* yes : {"C:\\notes", "x-y.z+1:rest", "note:abc"})
        EXPECT_TRUE(NoteIndex::hasURIScheme(QString::fromUtf8(yes))) << yes;
    // In turn: a digit first, nothing before the colon, a space within, no colon, an empty text.
    for (const char* no : {"1abc:", ":abc", "a b:", "plain", ""})
        EXPECT_FALSE(NoteIndex::hasURIScheme(QString::fromUtf8(no))) << no;
    // Without a name there is no target, whether the text is empty, only a heading, or "./" with
    // nothing but a heading after it. 513 characters is one more than the longest name accepted;
    // the 512 tested below still pass.
    for (const QString& none : {QString(), QStringLiteral("#intro"), QStringLiteral("//host/x"), QStringLiteral("mailto:a"),
                                QStringLiteral("note:abc"), QStringLiteral("https://x.org/a.md"), QString(513, u'a'),
                                QStringLiteral("./#x")})
        EXPECT_EQ(NoteIndex::internalLinkTarget(none), std::nullopt) << none.left(20).toStdString();
    // Escapes are decoded and the heading split off, but "./" is kept for resolution. A lone "#"
    // at the end gives no heading rather than an empty one. The page name is accepted here, since
    // leaving out known file types is decided later, when links are stored.
    EXPECT_EQ(NoteIndex::internalLinkTarget(QStringLiteral("./Sub/My%20Note.md#Part")),
              (NoteIndex::LinkTarget{QStringLiteral("./Sub/My Note.md"), QStringLiteral("Part")}));
    EXPECT_EQ(NoteIndex::internalLinkTarget(QStringLiteral("Plan#")), (NoteIndex::LinkTarget{QStringLiteral("Plan"), std::nullopt}));
    EXPECT_EQ(NoteIndex::internalLinkTarget(QStringLiteral("<My Page.html>")),
              (NoteIndex::LinkTarget{QStringLiteral("My Page.html"), std::nullopt}));
    // The angle brackets come off before the scheme is looked for, so they can't hide an outside
    // address.
    EXPECT_EQ(NoteIndex::internalLinkTarget(QStringLiteral("<https://x.org/a.md>")), std::nullopt);
    EXPECT_EQ(NoteIndex::internalLinkTarget(QString(512, u'a'))->name.size(), 512);
    // An escape that is not UTF-8 keeps the URL as written.
    EXPECT_EQ(NoteIndex::internalLinkTarget(QStringLiteral("a%FF.md"))->name, QStringLiteral("a%FF.md"));
}

// ---- Queries ----

TEST_F(NoteReindex, QueriesOverTheStoredRows)
{
    ASSERT_TRUE(reindex(QStringLiteral("a.md"), QStringLiteral("#x #y [[Later]]")));
    ASSERT_TRUE(reindex(QStringLiteral("b.md"), QStringLiteral("#x [[Later]]")));
    ASSERT_TRUE(reindex(QStringLiteral("c.MD"), QStringLiteral("![[photo.png]]\n\n#y #y")));
    index().write(NoteIndex::prepared(VaultDocument{QStringLiteral("p.html"), {}, VaultIndexedKind::page, {}, 10},
                                      "<title>T</title><p>page</p>"));
    index().write(NoteIndex::prepared(VaultDocument{QStringLiteral("s.css"), {}, VaultIndexedKind::stylesheet, {}, 10},
                                      "body { color: red }"));
    // Tags are counted by note and not by use: c.MD writes #y twice and adds one, so x and y both
    // stand at 2.
    EXPECT_EQ(index().allTags(), (std::vector<NoteIndex::TagCount>{{"x", 2}, {"y", 2}}));
    EXPECT_EQ(index().unresolvedLinks(), (std::vector<NoteIndex::UnresolvedTarget>{{"Later", 2}}));
    EXPECT_EQ(index().noteCount(), 3);
    EXPECT_EQ(index().documentCount(), 2);
    EXPECT_EQ(index().chunkCount(), integer(QStringLiteral("SELECT COUNT(*) FROM chunks WHERE note_path != 's.css'")));
    const QHash<QString, QString> excerpts = index().excerpts();
    // Holds whether c.MD has no excerpt or one without the "!" of its embed; it asks only that
    // embed syntax does not show.
    EXPECT_FALSE(excerpts.contains(QStringLiteral("c.MD")) && excerpts.value(QStringLiteral("c.MD")).contains(u'!'));
    EXPECT_EQ(index().title(QStringLiteral("p.html")), QStringLiteral("T"));
    EXPECT_EQ(index().title(QStringLiteral("missing.md")), std::nullopt);
    EXPECT_EQ(index().body(QStringLiteral("missing.md")), std::nullopt);

    // Clears the chunks so that the rows added next, in the order 2, 0, 1, are all there is.
    // Reading them back as 0, 1, 2 shows that chunks() sorts by ordinal and does not rely on the
    // order of writing.
    index().exec(QStringLiteral("DELETE FROM chunks; DELETE FROM note_text WHERE note_path = 'a.md'"));
    addChunkRow(QStringLiteral("a.md"), 2, QStringLiteral("c"));
    addChunkRow(QStringLiteral("a.md"), 0, QStringLiteral("a"));
    addChunkRow(QStringLiteral("a.md"), 1, QStringLiteral("b"));
    const std::vector<IndexedChunk> chunks = index().chunks(QStringLiteral("a.md"));
    EXPECT_EQ(chunks, (std::vector<IndexedChunk>{{"a.md", 0, "a"}, {"a.md", 1, "b"}, {"a.md", 2, "c"}}));
    // After close() the read queries answer with nothing, an empty list or 0, and do not throw, so
    // a caller still holding the index needs no check of its own.
    index().close();
    EXPECT_TRUE(index().chunks(QStringLiteral("a.md")).empty());
    EXPECT_EQ(index().noteCount(), 0);
}

// A note whose text is nothing but an embed has no entry at all, rather than an empty excerpt, so
// a caller has to expect paths missing from the result.
TEST_F(NoteReindex, ExcerptOfOnlyAnEmbedIsLeftOut)
{
    ASSERT_TRUE(reindex(QStringLiteral("e.md"), QStringLiteral("![[photo.png]]")));
    ASSERT_TRUE(reindex(QStringLiteral("f.md"), QStringLiteral("words")));
    EXPECT_EQ(index().excerpts().keys(), QStringList{"f.md"});
}

} // namespace
} // namespace vesk
