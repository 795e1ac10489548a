// Indexing one saved page or stylesheet by path, and the pending rows of documents.

#include "Index/IndexTestSupport.h"
#include "Vault/Vault.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testsupport::IndexTest;
using Outcome = NoteIndex::DocumentIndexOutcome;

// Fixture that adds a vault folder beneath the test's own directory. Paths given to indexDocument
// are relative to that folder, while vaultPath gives the location on disk for writing files.
class DocumentIndexing : public IndexTest {
protected:
    QString vaultPath(const QString& relative) const { return path(QStringLiteral("vault/") + relative); }
    // Built on the first call and reused afterwards, so a test can write its files before the
    // Vault object exists.
    Vault& vault()
    {
        if (!m_vault) {
            QDir().mkpath(path(QStringLiteral("vault")));
            m_vault = std::make_unique<Vault>(path(QStringLiteral("vault")));
        }
        return *m_vault;
    }

private:
    std::unique_ptr<Vault> m_vault;
};

TEST_F(DocumentIndexing, OutcomesByPath)
{
    testsupport::writeFile(vaultPath("notes/a.md"), "# A");
    testsupport::writeFile(vaultPath("page.html"), "<html><head><title>Weekly notes</title></head><body><p>Hello there</p></body></html>");
    testsupport::writeFile(vaultPath("page_files/asset.css"), "body { color: red }");
    testsupport::writeFile(vaultPath("style.css"), "p { margin: 0 }");

    // A note is left alone here: the outcome is unchanged and no row is added, even though the
    // file exists and was never indexed.
    EXPECT_EQ(index().indexDocument("notes/a.md", vault()), Outcome::unchanged());
    EXPECT_EQ(index().noteCount(), 0);
    EXPECT_EQ(index().indexDocument("missing.html", vault()), Outcome::vanished());
    // This file is on disk but counts as vanished because of its folder, not its extension:
    // style.css at the root is indexed below.
    EXPECT_EQ(index().indexDocument("page_files/asset.css", vault()), Outcome::vanished());

    EXPECT_EQ(index().indexDocument("page.html", vault()), Outcome::indexed());
    EXPECT_EQ(index().title("page.html"), QStringLiteral("Weekly notes"));
    EXPECT_EQ(texts("SELECT folder FROM notes WHERE relative_path = 'page.html'"), QStringList{"/"});
    // Same stamp: not read again.
    EXPECT_EQ(index().indexDocument("page.html", vault()), Outcome::unchanged());
    EXPECT_EQ(index().indexDocument("style.css", vault()), Outcome::indexed());
    EXPECT_EQ(index().documentCount(), 2);
}

TEST_F(DocumentIndexing, PendingDocumentsAndCounts)
{
    // Recorded with b.html first, yet a.css is listed first; n.md is a note and is left out.
    index().recordPending("b.html", NoteIndex::placeholderReason());
    index().recordPending("a.css", NoteIndex::unreadableReason());
    index().recordPending("n.md", NoteIndex::staleReason());
    const std::vector<NoteIndex::PendingRow> rows = index().pendingDocuments();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (NoteIndex::PendingRow{"a.css", NoteIndex::unreadableReason()}));
    EXPECT_EQ(rows[1].path, QStringLiteral("b.html"));
    // Notes come first, then documents: n.md gives 1, a.css and b.html give 2.
    EXPECT_EQ(index().pendingCounts(), (std::pair<qint64, qint64>{1, 2}));
    index().close();
    // A closed index answers with empty results instead of failing.
    EXPECT_TRUE(index().pendingDocuments().empty());
    EXPECT_EQ(index().pendingCounts(), (std::pair<qint64, qint64>{0, 0}));
}

} // namespace
} // namespace vesk
