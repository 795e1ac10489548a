// Packing the vault for a question about all of it: the budget and the token estimate, the whole-vault
// read against a real index and vault folder, documents within the budget, retrieval at the budget's
// edge, and the coverage texts.

#include "Brain/VaultContext.h"

#include "Index/IndexTestSupport.h"
#include "Vault/AtomicWrite.h"
#include "Vault/Vault.h"

#include <QFile>

#include <atomic>
#include <mutex>
#include <thread>

namespace vesk {
namespace {

TEST(VaultContextRules, BudgetFromWindowAndOutput)
{
    const struct {
        qint64 window, maxOutput, budget;
    } rows[] = {
        {8000, 4096, 5494},   {4096, 1024, 2176},     {2048, 512, 2000},        {8192, 512, 6092},
        {32768, 4096, 22630}, {128000, 16384, 88400}, {200000, 8192, 152411},   {8191, 100000, 5656},
        {0, 0, 2000},
    };
    for (const auto& row : rows)
        EXPECT_EQ(VaultContextPacker::budget(row.window, row.maxOutput), row.budget) << row.window << " " << row.maxOutput;
}

TEST(VaultContextRules, TokenEstimateCountsScalars)
{
    const struct {
        const char16_t* text;
        qint64 tokens;
    } rows[] = {
        {u"", 0},
        {u"ab", 0},
        {u"abc", 1},
        {u"abcd\u00E9", 2},                     // four ASCII letters and one precomposed letter
        {u"\u65E5\u672C\u8A9E", 3},             // three CJK characters
        {u"\U0001F600\U0001F600", 2},           // two scalars of two code units each
        {u"e\u0301", 1},                        // a combining mark is a scalar of its own
        {u"\xD800x", 1},                        // a lone surrogate counts once
    };
    for (const auto& row : rows)
        EXPECT_EQ(VaultContextPacker::estimatedTokens(QString::fromUtf16(row.text)), row.tokens)
            << QString::fromUtf16(row.text).toStdString();
    EXPECT_EQ(VaultContextPacker::estimatedTokensForCharacters(8), 2);
}

TEST(VaultContextRules, SummaryAndPromptDescription)
{
    using Coverage = VaultContext::Coverage;
    struct Row {
        Coverage coverage;
        qint64 tokens, pages, stylesheets, pagesOut, stylesheetsOut;
        const char* summary;
    };
    const Row rows[] = {
        {Coverage::whole(12), 41500, 2, 1, 3, 0,
         "Reading all 12 notes, 2 pages and 1 stylesheet (~41k tokens) (3 pages left out)"},
        {Coverage::whole(1), 10, 0, 0, 0, 0, "Reading all 1 note (~0k tokens)"},
        {Coverage::whole(0), 2400, 3, 0, 0, 0, "Reading all 3 pages (~2k tokens)"},
        {Coverage::whole(2), 5000, 0, 0, 1, 2, "Reading all 2 notes (~5k tokens) (1 page and 2 stylesheets left out)"},
        {Coverage::partial(7, 950), 0, 0, 0, 0, 0, "Reading 7 of 950 notes \u2014 the vault is too large to send at once"},
        {Coverage::partial(1, 1), 0, 0, 0, 0, 0, "Reading 1 of 1 notes \u2014 the vault is too large to send at once"},
        {Coverage::partial(2, 40), 0, 1, 1, 0, 0,
         "Reading 2 of 40 notes, 1 page and 1 stylesheet \u2014 the vault is too large to send at once"},
        {Coverage::partial(0, 0), 0, 2, 0, 0, 0, "Reading 2 pages \u2014 the vault is too large to send at once"},
        {Coverage::empty(QStringLiteral("This vault has no notes yet.")), 0, 0, 0, 0, 0, "This vault has no notes yet."},
    };
    for (const Row& row : rows) {
        VaultContext context;
        context.coverage = row.coverage;
        context.estimatedTokens = row.tokens;
        context.pageCount = row.pages;
        context.stylesheetCount = row.stylesheets;
        context.pagesLeftOut = row.pagesOut;
        context.stylesheetsLeftOut = row.stylesheetsOut;
        EXPECT_EQ(context.summary(), QString::fromUtf8(row.summary));
    }

    const QString whole = Coverage::whole(1234).promptDescription();
    EXPECT_TRUE(whole.startsWith(QStringLiteral(
        "You have been given the COMPLETE contents of the user's vault: every one of their 1234 notes, in full.")));
    EXPECT_TRUE(whole.endsWith(QStringLiteral("that is a real absence, not a limit of your view.")));
    EXPECT_EQ(whole.count(u'\u2014'), 2);
    const QString partial = Coverage::partial(7, 1950).promptDescription();
    EXPECT_TRUE(partial.startsWith(QStringLiteral("You have been given 7 of the user's 1950 notes \u2014 the ones most")));
    EXPECT_TRUE(partial.endsWith(QStringLiteral("say you are working from 7 notes so the user knows the answer is partial.")));
    EXPECT_EQ(Coverage::empty(QStringLiteral("Any reason.")).promptDescription(),
              QStringLiteral("You have been given a set of the user's notes. Answer from them, and say so when they "
                             "do not contain the answer."));
}

// A vault folder and its index, filled by a full reindex.
class VaultContextPack : public testsupport::IndexTest {
protected:
    void SetUp() override
    {
        IndexTest::SetUp();
        NoteIndex::setStampSettleTimeForTesting(0);
        QDir().mkpath(root());
    }
    void TearDown() override
    {
        AtomicWrite::setReadHookForTesting({});
        NoteIndex::setStampSettleTimeForTesting(NoteIndex::defaultStampSettleNanoseconds);
        IndexTest::TearDown();
    }
    QString root() const { return path(QStringLiteral("vault")); }
    // Writes the file with a modification time of `minute` minutes after a fixed instant.
    void put(const QString& relative, const QByteArray& bytes, int minute)
    {
        testsupport::writeFile(root() + u'/' + relative, bytes);
        QFile file(root() + u'/' + relative);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1'700'000'000 + 60 * minute),
                                     QFileDevice::FileModificationTime));
    }
    void reindexVault() { index().fullReindex(Vault(root(), SyncProvider::none)); }
    VaultContext pack(const QString& query, qint64 budget)
    {
        const Vault vault(root(), SyncProvider::none);
        return VaultContextPacker::pack(vault, index(), search(), query, std::nullopt, budget);
    }
    SearchEngine& search()
    {
        if (!m_search)
            m_search = std::make_unique<SearchEngine>(std::shared_ptr<NoteIndex>(&index(), [](NoteIndex*) {}));
        return *m_search;
    }
    // `words` words of five letters and a space, each word `word`, in one paragraph.
    static QByteArray words(const char* word, int count)
    {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += QByteArray(word) + ' ';
        return text;
    }

private:
    std::unique_ptr<SearchEngine> m_search;
};

TEST_F(VaultContextPack, StoredSizesDecideWholeVaultOrRetrievalBeforeAnyFileIsRead)
{
    // The index says three notes of 100,000 bytes: 300,000 / 3 is exactly the budget. One more byte in
    // each tips it into retrieval, which reads no file. (The files on disk are short: only the stored
    // sizes decide.)
    const struct {
        qint64 size;
        bool whole;
    } rows[] = {{100000, true}, {100001, false}};
    for (const auto& row : rows) {
        for (int n = 0; n < 3; ++n) {
            const QString name = QStringLiteral("N%1.md").arg(n);
            put(name, "alpha words of note " + QByteArray::number(n), n);
            const QString indexed = QStringLiteral("alpha words %1").arg(row.size);
            ASSERT_TRUE(index().reindex(note(name, row.size), MarkdownScanner::scan(indexed, true), FrontmatterDoc(indexed)));
        }
        std::atomic<int> reads{0};
        AtomicWrite::setReadHookForTesting([&](const QString&) { ++reads; });
        const VaultContext context = pack(QStringLiteral("alpha"), 100000);
        AtomicWrite::setReadHookForTesting({});
        if (row.whole) {
            EXPECT_EQ(context.coverage, VaultContext::Coverage::whole(3));
            EXPECT_EQ(reads, 3);
            EXPECT_EQ(context.chunks.at(0).text, QStringLiteral("alpha words of note 0"));
        } else {
            EXPECT_EQ(context.coverage, VaultContext::Coverage::partial(3, 3)) << context.summary().toStdString();
            EXPECT_EQ(reads, 0);
            EXPECT_EQ(context.chunks.at(0).text, QStringLiteral("alpha words 100001"));
        }
    }
}

TEST_F(VaultContextPack, WholeVaultIsReadNewestFirstOutsideTheIndexLock)
{
    put(QStringLiteral("Old.md"), "---\ntags: a\n---\n\n  Oldest words  \n", 1);
    put(QStringLiteral("Blank.md"), "---\ntitle: x\n---\n \n\t\n", 2);
    put(QStringLiteral("Empty.md"), "", 3);
    put(QStringLiteral("Gone.md"), "soon gone", 4);
    put(QStringLiteral("Folder/New.md"), "\r\nNewest words\r\n", 5);
    put(QStringLiteral("Site.html"), "<html><head><title>Site</title></head><body><p>Saved page words</p></body></html>", 0);
    reindexVault();
    QFile::remove(root() + QStringLiteral("/Gone.md"));

    // Every read happens while another thread could take the index lock. The probes of reads running at once
    // take turns, so that one probe's hold is never taken for the packer's.
    std::mutex mutex;
    QStringList lockedReads;
    AtomicWrite::setReadHookForTesting([&](const QString& path) {
        std::lock_guard guard(mutex);
        bool free = false;
        std::thread probe([&] {
            free = index().lock().try_lock();
            if (free)
                index().lock().unlock();
        });
        probe.join();
        if (!free)
            lockedReads << path;
    });
    const VaultContext context = pack(QStringLiteral("anything"), 100000);
    AtomicWrite::setReadHookForTesting({});
    EXPECT_TRUE(lockedReads.isEmpty()) << lockedReads.join(u',').toStdString();

    ASSERT_EQ(context.chunks.size(), 3u);
    EXPECT_EQ(context.chunks[0], (RetrievedChunk{QStringLiteral("Folder/New.md"), QStringLiteral("New"), 0,
                                                 QStringLiteral("Newest words"), 1.0}));
    // Gone, Empty and Blank held positions 1 to 3.
    EXPECT_EQ(context.chunks[1], (RetrievedChunk{QStringLiteral("Old.md"), QStringLiteral("Old"), 4,
                                                 QStringLiteral("Oldest words"), 1.0}));
    EXPECT_EQ(context.chunks[2].notePath, QStringLiteral("Site.html"));
    EXPECT_EQ(context.chunks[2].ordinal, 5);
    EXPECT_TRUE(context.chunks[2].text.contains(QStringLiteral("Saved page words")));
    EXPECT_EQ(context.coverage, VaultContext::Coverage::whole(2));
    EXPECT_EQ(context.undelivered, (QStringList{QStringLiteral("Gone.md"), QStringLiteral("Empty.md")}));
    EXPECT_EQ(context.pageCount, 1);
    qint64 tokens = 0;
    for (const RetrievedChunk& chunk : context.chunks)
        tokens += VaultContextPacker::estimatedTokens(chunk.text);
    EXPECT_EQ(context.estimatedTokens, tokens);
}

TEST_F(VaultContextPack, DocumentsThatDoNotFitAreCountedAndSmallerOnesStillAdded)
{
    put(QStringLiteral("Note.md"), "A short note", 1);
    // The newer page is too large for the budget; the older, smaller one fits after it.
    put(QStringLiteral("Big.html"), "<html><body><p>" + words("bulky", 6000) + "</p></body></html>", 3);
    put(QStringLiteral("Small.htm"), "<html><body><p>Small page</p></body></html>", 2);
    put(QStringLiteral("style.css"), "body { color: red; }", 0);
    reindexVault();
    const VaultContext context = pack(QStringLiteral("anything"), 2000);
    EXPECT_EQ(context.coverage, VaultContext::Coverage::whole(1));
    QStringList paths;
    for (const RetrievedChunk& chunk : context.chunks)
        paths << chunk.notePath;
    EXPECT_EQ(paths, (QStringList{QStringLiteral("Note.md"), QStringLiteral("Small.htm"), QStringLiteral("style.css")}));
    EXPECT_EQ(context.pagesLeftOut, 1);
    EXPECT_EQ(context.pageCount, 1);
    EXPECT_EQ(context.stylesheetCount, 1);
    EXPECT_EQ(context.summary(), QStringLiteral("Reading all 1 note, 1 page and 1 stylesheet (~0k tokens) (1 page left out)"));
}

TEST_F(VaultContextPack, PagesAloneAreAWholeVaultOfNoNotes)
{
    for (int n = 0; n < 3; ++n)
        put(QStringLiteral("P%1.html").arg(n), "<html><body><p>" + words("pages", 600) + "</p></body></html>", n);
    reindexVault();
    const VaultContext context = pack(QStringLiteral("pages"), 100000);
    EXPECT_EQ(context.coverage, VaultContext::Coverage::whole(0));
    EXPECT_EQ(context.pageCount, 3);
    EXPECT_TRUE(context.summary().startsWith(QStringLiteral("Reading all 3 pages (~"))) << context.summary().toStdString();
}

TEST_F(VaultContextPack, RetrievalKeepsPassagesUpToExactlyTheBudget)
{
    // Three notes the index calls far larger than the budgets below, each split into several passages.
    for (int n = 0; n < 3; ++n) {
        QString text;
        for (int p = 0; p < 6; ++p)
            text += QStringLiteral("## Part %1\n\n").arg(p) + QString::fromLatin1(words("gamma", 60 + 10 * n + p)) + u'\n';
        ASSERT_TRUE(index().reindex(note(QStringLiteral("Long%1.md").arg(n), 200000), MarkdownScanner::scan(text, true),
                                    FrontmatterDoc(text)));
    }
    index().recordPending(QStringLiteral("Waiting.md"), NoteIndex::unreadableReason());
    const std::vector<RetrievedChunk> retrieved = search().retrieveSync(QStringLiteral("gamma"), std::nullopt, 400);
    ASSERT_GE(retrieved.size(), 3u);
    const qint64 first = VaultContextPacker::estimatedTokens(retrieved[0].text);
    const qint64 second = VaultContextPacker::estimatedTokens(retrieved[1].text);
    const struct {
        qint64 budget;
        std::size_t kept;
    } rows[] = {{first + second, 2}, {first + second - 1, 1}, {first, 1}};
    for (const auto& row : rows) {
        const VaultContext context = pack(QStringLiteral("gamma"), row.budget);
        ASSERT_EQ(context.chunks.size(), row.kept) << row.budget;
        EXPECT_EQ(context.chunks[0], retrieved[0]);
        EXPECT_EQ(context.estimatedTokens, row.kept == 2 ? first + second : first);
        EXPECT_EQ(context.undelivered, QStringList{QStringLiteral("Waiting.md")});
        QSet<QString> notes;
        for (const RetrievedChunk& chunk : context.chunks)
            notes.insert(chunk.notePath);
        EXPECT_EQ(context.coverage, VaultContext::Coverage::partial(notes.size(), 3));
    }

    // The first passage alone is over the budget: nothing is sent, and the pending notes are still named.
    const VaultContext none = pack(QStringLiteral("gamma"), first - 1);
    EXPECT_TRUE(none.chunks.empty());
    EXPECT_EQ(none.coverage, VaultContext::Coverage::empty(QStringLiteral(
                                 "Nothing in the vault matched closely enough to send, and it is too large to include whole.")));
    EXPECT_EQ(none.undelivered, QStringList{QStringLiteral("Waiting.md")});
    EXPECT_EQ(none.estimatedTokens, 0);
    const VaultContext unmatched = pack(QStringLiteral("zyxwvu"), 1000);
    EXPECT_TRUE(unmatched.chunks.empty());
    EXPECT_EQ(unmatched.summary(),
              QStringLiteral("Nothing in the vault matched closely enough to send, and it is too large to include whole."));
}

TEST_F(VaultContextPack, AnEmptyVaultOrAClosedIndexHasNoNotesYet)
{
    reindexVault();
    const VaultContext empty = pack(QStringLiteral("x"), 5000);
    EXPECT_TRUE(empty.chunks.empty());
    EXPECT_EQ(empty.summary(), QStringLiteral("This vault has no notes yet."));

    put(QStringLiteral("A.md"), "Some text", 1);
    reindexVault();
    index().close();
    const VaultContext closed = pack(QStringLiteral("x"), 5000);
    EXPECT_EQ(closed.coverage, VaultContext::Coverage::empty(QStringLiteral("This vault has no notes yet.")));
    EXPECT_TRUE(closed.chunks.empty());
}

} // namespace
} // namespace vesk
