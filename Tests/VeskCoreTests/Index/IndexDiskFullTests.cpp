// A full disk is not damage: the index keeps its file, serves what it holds, says the disk is full, and
// writes again once there is room.

#include "IndexTestSupport.h"
#include "TestSupport/FullDiskVfs.h"

namespace vesk {
namespace {

using testsupport::FullDiskVfs;
using testsupport::IndexTest;

class IndexDiskFull : public IndexTest {
protected:
    QStringList found(const QString& query)
    {
        QStringList paths;
        SearchEngine engine(std::shared_ptr<NoteIndex>(&index(), [](NoteIndex*) {}));
        for (const SearchHit& hit : engine.keyword(query, 50))
            paths << hit.notePath;
        return paths;
    }
    // The rows of another connection to the file, or a failure.
    bool otherConnectionReads()
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(indexPath()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        const bool read = sqlite3_exec(db, "SELECT COUNT(*) FROM notes", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close_v2(db);
        return read;
    }

    FullDiskVfs disk;
};

TEST_F(IndexDiskFull, OpeningWhileTheDiskIsFullKeepsTheIndexAndServesIt)
{
    ASSERT_TRUE(reindex(QStringLiteral("kept.md"), QStringLiteral("# Kept\nquartzite ridge")));
    drop();

    disk.setFull(true);
    ASSERT_NO_THROW(index());
    EXPECT_TRUE(index().diskFull());
    EXPECT_FALSE(index().rebuiltAfterDamage());
    EXPECT_EQ(found(QStringLiteral("quartzite")), QStringList{QStringLiteral("kept.md")});
    EXPECT_EQ(index().keywordBackend(), KeywordBackend::fts5);
    // A change cannot be written, and says why.
    try {
        reindex(QStringLiteral("new.md"), QStringLiteral("# New\nbasalt"));
        ADD_FAILURE() << "no error";
    } catch (const IndexError& error) {
        EXPECT_TRUE(error.isDiskFull());
        EXPECT_TRUE(error.description().contains(QStringLiteral("the disk is full"))) << error.description().toStdString();
    }
    EXPECT_FALSE(index().retryAfterDiskFull());
    EXPECT_EQ(found(QStringLiteral("quartzite")), QStringList{QStringLiteral("kept.md")});

    // Room again: the file is opened as usual (another connection reads it) and takes the change.
    disk.setFull(false);
    EXPECT_TRUE(index().retryAfterDiskFull());
    EXPECT_FALSE(index().diskFull());
    EXPECT_TRUE(reindex(QStringLiteral("new.md"), QStringLiteral("# New\nbasalt")));
    EXPECT_EQ(found(QStringLiteral("basalt")), QStringList{QStringLiteral("new.md")});
    EXPECT_EQ(found(QStringLiteral("quartzite")), QStringList{QStringLiteral("kept.md")});
    EXPECT_TRUE(otherConnectionReads());
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM index_marks WHERE name = 'space_probe'")), 0);
}

TEST_F(IndexDiskFull, AWriteOnAFullDiskIsReportedOnceAndNothingIsDiscarded)
{
    ASSERT_TRUE(reindex(QStringLiteral("kept.md"), QStringLiteral("# Kept\nquartzite")));
    int reported = 0;
    index().setOnDiskFull([&] { ++reported; });
    EXPECT_TRUE(index().retryAfterDiskFull()); // nothing to retry

    disk.setFull(true);
    for (const char* text : {"# Kept\nquartzite and more", "# Kept\nquartzite once more"})
        EXPECT_THROW(reindex(QStringLiteral("kept.md"), QString::fromUtf8(text)), IndexError);
    EXPECT_TRUE(index().diskFull());
    EXPECT_EQ(reported, 1);
    EXPECT_FALSE(index().rebuiltAfterDamage());
    EXPECT_EQ(found(QStringLiteral("quartzite")), QStringList{QStringLiteral("kept.md")});
    EXPECT_EQ(texts(QStringLiteral("SELECT body FROM note_text")), QStringList{QStringLiteral("# Kept\nquartzite")});

    disk.setFull(false);
    EXPECT_TRUE(index().retryAfterDiskFull());
    EXPECT_TRUE(reindex(QStringLiteral("kept.md"), QStringLiteral("# Kept\nquartzite and more")));
    // A later full disk is reported again.
    disk.setFull(true);
    EXPECT_THROW(index().removeNote(QStringLiteral("kept.md")), IndexError);
    EXPECT_EQ(reported, 2);
}

} // namespace
} // namespace vesk
