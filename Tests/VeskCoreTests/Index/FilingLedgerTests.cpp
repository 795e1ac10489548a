// The index as filing ledger, and the note vectors and subjects that filing reads.

#include "Index/IndexTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace vesk {
namespace {

using testsupport::IndexTest;

// Drives the index as a store of filing decisions keyed by path and hashes, then as the source of
// note vectors and excerpts. Decisions go in through record, or as raw SQL where a test needs a
// row that record might not write, and come back through lookup, which leaves out keys it cannot
// answer. markApplied then carries a decision to the note's new path, which is what userPlaced
// reports on. The constants and key() below are shared, so tests differ only in path, hash and
// verdict.
const FilingDecision filedConfident{FilingDecision::Filed{"Projects", FilingTier::confident}, false, std::nullopt};
const FilingDecision declined{FilingDecision::Declined{"no fit"}, false, std::nullopt};

// Only path and hash vary between tests. Two keys with the same path but different hashes are
// different entries, which stands for a note whose content changed.
FilingLedgerKey key(const QString& path, const QString& hash = "h1")
{
    return {path, hash, "targets", "model"};
}

class FilingLedgerIndex : public IndexTest {
protected:
    // The fixed hash, targets and model values must equal those key() gives by default, otherwise
    // lookup would miss the row for that reason and not because of its verdict, target or tier.
    void insertRaw(const QString& verdict, const SQLValue& target, const SQLValue& tier, const QString& path)
    {
        index().run("INSERT INTO filing_decisions (note_path, content_hash, targets_hash, model_key, verdict, target, tier, "
                    "reason, decided, applied) VALUES (?, 'h1', 'targets', 'model', ?, ?, ?, NULL, 0, NULL)",
                    {SQLValue::text(path), SQLValue::text(verdict), target, tier});
    }
};

TEST_F(FilingLedgerIndex, RecordLookupAndContentHashes)
{
    index().record({{key("A.md"), filedConfident}, {key("B.md"), declined}});
    // Two of the four keys miss: A.md was recorded under h1, not h2, and C.md was never recorded.
    const auto found = index().lookup({key("A.md"), key("B.md"), key("A.md", "h2"), key("C.md")});
    ASSERT_EQ(found.size(), 2);
    FilingDecision expected = filedConfident;
    // lookup sets this flag on what it returns, so the recorded value alone would not compare
    // equal.
    expected.fromCache = true;
    EXPECT_EQ(found.value(key("A.md")), expected);
    EXPECT_EQ(std::get<FilingDecision::Declined>(found.value(key("B.md")).verdict).reason, QStringLiteral("no fit"));
}

TEST_F(FilingLedgerIndex, RowsThatDecodeToNothing)
{
    // A filed row needs a target and a tier that decodes ("confident" or "unsure", exactly).
    insertRaw("filed", SQLValue::null(), SQLValue::text("confident"), "nulltarget.md");
    insertRaw("maybe", SQLValue::text("X"), SQLValue::null(), "unknown.md");
    insertRaw("filed", SQLValue::text("X"), SQLValue::null(), "nulltier.md");
    insertRaw("filed", SQLValue::text("X"), SQLValue::text("CONFIDENT"), "odd.md");
    insertRaw("filed", SQLValue::text("X"), SQLValue::text("maybe"), "maybe.md");
    insertRaw("filed", SQLValue::text("X"), SQLValue::text("unsure"), "unsure.md");
    insertRaw("filed", SQLValue::text("X"), SQLValue::text("confident"), "confident.md");
    const auto found = index().lookup({key("nulltarget.md"), key("unknown.md"), key("nulltier.md"), key("odd.md"),
                                       key("maybe.md"), key("unsure.md"), key("confident.md")});
    // Just the "unsure" and "confident" rows survive; the other five are left out without an
    // error.
    EXPECT_EQ(found.size(), 2);
    EXPECT_EQ(std::get<FilingDecision::Filed>(found.value(key("unsure.md")).verdict).tier, FilingTier::unsure);
    EXPECT_EQ(std::get<FilingDecision::Filed>(found.value(key("confident.md")).verdict).tier, FilingTier::confident);
}

TEST_F(FilingLedgerIndex, AppliedMovesAndUserPlacedNotes)
{
    index().record({{key("A.md"), filedConfident}});
    index().record({{key("Projects/A.md", "old"), declined}}); // an earlier decision at the destination
    // The row moves from A.md to Projects/A.md and replaces the older decision there, so the "old"
    // key below finds nothing.
    index().markApplied({{"A.md", "Projects/A.md"}, {"same.md", "same.md"}}, "model");
    const auto found = index().lookup({key("Projects/A.md"), key("Projects/A.md", "old")});
    ASSERT_EQ(found.size(), 1);
    // appliedTo holds the destination's folder, not its full path.
    EXPECT_EQ(found.value(key("Projects/A.md")).appliedTo, QStringLiteral("Projects"));
    EXPECT_EQ(index().userPlaced({key("Projects/A.md"), key("Other.md")}), QSet<QString>{"Projects/A.md"});
    EXPECT_TRUE(index().userPlaced({key("Projects/A.md", "h9")}).isEmpty());

    // Recording the same key again clears the applied stamp; a move to the root stores "".
    index().record({{key("Projects/A.md"), filedConfident}});
    EXPECT_TRUE(index().userPlaced({key("Projects/A.md")}).isEmpty());
    index().markApplied({{"Projects/A.md", "A.md"}}, "model");
    // The target was "Projects" when recorded; applying the move rewrote it to the folder the note
    // went to.
    EXPECT_EQ(texts("SELECT target FROM filing_decisions WHERE note_path = 'A.md'"), QStringList{""});
}

TEST_F(FilingLedgerIndex, ForgettingInBatchesAndTheNonBlockingForms)
{
    QStringList paths;
    std::vector<std::pair<FilingLedgerKey, FilingDecision>> entries;
    for (int i = 0; i < 1200; ++i) {
        paths.append(QStringLiteral("n%1.md").arg(i));
        entries.push_back({key(paths.back()), declined});
    }
    index().record(entries);
    // Removes n0 to n1099 in one call, leaving the 100 rows n1100 to n1199.
    index().forgetDecisions(paths.mid(0, 1100), "model");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM filing_decisions"), 100);
    index().forgetDecisions(paths, "another model");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM filing_decisions"), 100);

    // While another thread holds the index lock the try forms do nothing and say so.
    std::mutex gate;
    // Taken before the thread starts, so the holder blocks on the gate while it owns the index
    // lock.
    gate.lock();
    std::thread holder([&] {
        std::lock_guard guard(index().lock());
        gate.lock(); // until the main thread is done trying
        gate.unlock();
    });
    // A successful try means the holder has not locked yet, so the lock is given back at once for
    // it to take.
    while (index().lock().try_lock()) { // wait until the holder has it
        index().lock().unlock();
        std::this_thread::yield();
    }
    // These checks must not be fatal: returning early would destroy a thread that is still
    // joinable, which ends the process.
    EXPECT_FALSE(index().tryForgetDecisions(paths, "model"));
    EXPECT_FALSE(index().tryMarkApplied({{"n1199.md", "X/n1199.md"}}, "model"));
    // Must come before the join, since the holder cannot finish until it gets the gate.
    gate.unlock();
    holder.join();
    EXPECT_EQ(integer("SELECT COUNT(*) FROM filing_decisions"), 100);
    EXPECT_TRUE(index().tryForgetDecisions(paths, "model"));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM filing_decisions"), 0);
}

TEST_F(FilingLedgerIndex, NoteVectorsChunkVectorsAndSubjects)
{
    index().storeNoteVectors({{"a.md", "h1", {1, 2}}, {"b.md", "h1", {}}}, "P");
    index().storeNoteVectors({{"a.md", "h1", {5, 5}}}, "Q");
    // Replaces the h1 vector of provider P, while Q's vector for the same note and hash stays. The
    // empty vector given for b.md above reads back as none.
    index().storeNoteVectors({{"a.md", "h2", {3, 4}}}, "P");
    EXPECT_FALSE(index().noteVector("a.md", "h1", "P"));
    EXPECT_EQ(index().noteVector("a.md", "h2", "P"), (std::vector<float>{3, 4}));
    EXPECT_EQ(index().noteVector("a.md", "h1", "Q"), (std::vector<float>{5, 5}));
    EXPECT_FALSE(index().noteVector("b.md", "h1", "P"));

    ASSERT_TRUE(reindex("blank.md", "   \n\n  "));
    ASSERT_TRUE(reindex("long.md", QString(1300, u'x')));
    ASSERT_TRUE(reindex("skip.md", "skipped"));
    const auto subjects = index().filedSubjects({"skip.md"});
    ASSERT_EQ(subjects.size(), 2u);
    EXPECT_EQ(subjects[0].path, QStringLiteral("blank.md"));
    EXPECT_EQ(subjects[0].excerpt, QStringLiteral("(empty note)"));
    // 1,300 characters are cut to 1,200 and an ellipsis is added, 1,201 in all.
    EXPECT_EQ(subjects[1].excerpt, QString(1200, u'x') + u'\u2026');
    EXPECT_EQ(subjects[1].title, QStringLiteral("long")); // the note's name

    std::vector<ChunkEmbedding> vectors;
    for (const IndexedChunk& chunk : index().chunks("long.md"))
        vectors.push_back({chunk.notePath, chunk.ordinal, {float(chunk.ordinal + 1)}, chunk.text});
    index().storeEmbeddings(vectors, "P");
    const auto stored = index().chunkVectors("long.md");
    ASSERT_EQ(stored.size(), vectors.size());
    EXPECT_EQ(stored.front(), std::vector<float>{1});
}

} // namespace
} // namespace vesk
