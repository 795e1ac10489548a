/*
 * Drives a real note pane over a real workspace and vault, with a plain label in place of the
 * engine that would draw a page. A factory installed on PageView hands out that label and records
 * each requested path together with the callback the page uses for its links, so the test can play
 * the page and follow a link itself. The steps build on each other: each selection starts from the
 * pane the previous one left.
 */
#include "Views/Documents/DocumentPane.h"

#include "Model/Documents/ShownPage.h"
#include "Views/NotePane/NotePane.h"
#include "Views/Documents/PageView.h"
#include "Views/Documents/StylesheetView.h"
#include "WorkspaceFixture.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

class StandInPage final : public ShownPage {
public:
    StandInPage() : label(new QLabel(QStringLiteral("page"))) {}
    // The label may get a parent widget that deletes it first. The QPointer is null by then, and
    // deleting null does nothing, so the label is not freed twice.
    ~StandInPage() override { delete label.data(); }
    QWidget* view() const override { return label; }
    bool contentStopped() const override { return false; }
    bool loadFailed() const override { return false; }
    void follow() override {}
    void stop() override {}
    void resume() override {}
    QPointer<QLabel> label;
};

class DocumentPaneTest : public WorkspaceFixture {
protected:
    DocumentPaneTest() : WorkspaceFixture(QStringLiteral("docpane")) {}
    // The factory is static and captures locals of the test by reference, so it has to be cleared
    // before another test can make a page view.
    void TearDown() override { PageView::setViewerFactory({}); }
};

} // namespace

// The note pane shows a selected page or stylesheet in a document pane of its own: another document gets a fresh
// pane, a note or nothing ends it. A page's links open through the workspace.
TEST_F(DocumentPaneTest, EachDocumentGetsAFreshPane)
{
    const QString vault = makeVaultFolder(QStringLiteral("vault"));
    writeFile(vault + QStringLiteral("/Plan.md"), "plan");
    writeFile(vault + QStringLiteral("/One.html"), "<p>one</p>");
    writeFile(vault + QStringLiteral("/Two.html"), "<p>two</p>");
    writeFile(vault + QStringLiteral("/theme.css"), "body{}");
    std::vector<std::pair<QString, std::function<void(const QString&)>>> made;
    PageView::setViewerFactory([&](const Vault&, const QString& path, VaultSession*, std::function<void(const QString&)> open) {
        made.emplace_back(path, open);
        return std::make_shared<StandInPage>();
    });
    Workspace workspace(quickOptions());
    ASSERT_TRUE(workspace.open(vault));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 1; }, 30000));
    NotePane pane(&workspace);
    pane.resize(700, 600);
    pane.show();

    ASSERT_TRUE(workspace.openDocument(QStringLiteral("One.html")));
    ASSERT_EQ(pane.page(), NotePane::Page::document);
    QPointer<DocumentPane> first = pane.documentPane();
    EXPECT_EQ(first->document().relativePath, QStringLiteral("One.html"));
    EXPECT_TRUE(qobject_cast<PageView*>(first->content()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.size() == 1; }, 30000));
    EXPECT_EQ(made[0].first, QStringLiteral("One.html"));
    EXPECT_EQ(pane.windowTitle(), QStringLiteral("One.html"));

    // The same document listed again keeps its pane; another one replaces it.
    Q_EMIT workspace.documentsChanged();
    EXPECT_EQ(pane.documentPane(), first.data());
    ASSERT_TRUE(workspace.openDocument(QStringLiteral("Two.html")));
    // The old pane must be gone as soon as openDocument returns; no event loop is run here that
    // would carry out a deferred deletion.
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(pane.documentPane());
    EXPECT_EQ(pane.documentPane()->document().relativePath, QStringLiteral("Two.html"));

    ASSERT_TRUE(workspace.openDocument(QStringLiteral("theme.css")));
    ASSERT_TRUE(pane.documentPane());
    EXPECT_TRUE(qobject_cast<StylesheetView*>(pane.documentPane()->content()));

    // A link followed in the page opens the note.
    made[0].second(QStringLiteral("Plan.md"));
    // The callback belongs to One.html, whose pane has been replaced twice by now. It still
    // reaches the workspace, and the stylesheet's pane ends.
    EXPECT_EQ(workspace.selection(), QStringLiteral("Plan.md"));
    EXPECT_EQ(pane.page(), NotePane::Page::loaded);
    EXPECT_FALSE(pane.documentPane());
}
