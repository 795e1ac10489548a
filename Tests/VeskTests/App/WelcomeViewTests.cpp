/*
 * Checks what the welcome screen shows and does while no vault is open, from a first launch to a
 * remembered vault whose folder is gone. Tests that need a remembered vault arrange the folders
 * and the bookmark store first and build the Workspace afterwards, because its launch problem can
 * be read right after construction. The view is then built on that workspace, and its texts are
 * read and its buttons found by object name and clicked. The outcome is read back from the
 * workspace, its signal or the bookmarks.
 */
#include "Views/WelcomeView.h"

#include "AppTestSupport.h"
#include "Model/Workspace/VaultBookmarks.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::apptest;

namespace {

// The texts of the view's labels and buttons in the order the layouts hold them, top to bottom.
void collectTexts(QLayout* layout, QStringList& out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // Labels and buttons give their own text and are not entered; another widget is entered
        // only if it has a layout. Spacers have neither widget nor layout and add nothing.
        // Visibility is not asked, so hidden texts would be listed too.
        if (QWidget* widget = item->widget()) {
            if (auto* label = qobject_cast<QLabel*>(widget))
                out << label->text();
            else if (auto* button = qobject_cast<QPushButton*>(widget))
                out << button->text();
            else if (widget->layout())
                collectTexts(widget->layout(), out);
        } else if (item->layout()) {
            collectTexts(item->layout(), out);
        }
    }
}

// The view must have a layout of its own, since collectTexts() asks it for its count at once.
QStringList texts(QWidget* view)
{
    QStringList out;
    collectTexts(view->layout(), out);
    return out;
}

class WelcomeViewTest : public AppTest {};

} // namespace

TEST_F(WelcomeViewTest, WithoutALaunchProblemItGreetsAndOffersTheFolderChoice)
{
    Workspace workspace(workspaceOptions());
    WelcomeView view(&workspace);
    // The whole list is compared, so an additional label or button fails the test as well as a
    // changed text.
    EXPECT_EQ(texts(&view),
              (QStringList{WelcomeView::emblem, QStringLiteral("Welcome to Vesk"),
                           QStringLiteral("Your notes are plain Markdown files in a folder you choose.\n"
                                          "No account. No lock-in. Delete Vesk and your notes are still there."),
                           QStringLiteral("Choose a Vault Folder…"),
                           QStringLiteral("Tip: put the folder in a synced folder and it syncs to your other "
                                          "computers for free.")}));

    // The spy has to exist before the click, or the emission would be missed.
    QSignalSpy asked(&workspace, &Workspace::vaultChoiceRequested);
    view.findChild<QPushButton*>(QStringLiteral("choose"))->click();
    ASSERT_EQ(asked.size(), 1);
    // The first front() is the first emission, the second its first argument.
    EXPECT_EQ(asked.front().front().value<Workspace::VaultLocationPreference>(),
              Workspace::VaultLocationPreference::noPreference);
}

TEST_F(WelcomeViewTest, AMissingVaultSaysWhichAndOffersTheOlderVaultsInOrder)
{
    const QString older1 = makeVault(QStringLiteral("Journal"));
    const QString older2 = makeVault(QStringLiteral("Work notes"));
    const QString missing = makeVault(QStringLiteral("Gone vault"));
    // Stored from oldest to newest, so the vault that is about to vanish is the most recent one
    // and the other two are expected back in reverse: "Work notes", then "Journal".
    const VaultBookmarks bookmarks(QStringLiteral("vesk.vault.bookmarks"), settingsFile());
    bookmarks.store(older1);
    bookmarks.store(older2);
    bookmarks.store(missing);
    ASSERT_TRUE(QDir(missing).removeRecursively());

    Workspace workspace(workspaceOptions());
    ASSERT_TRUE(workspace.launchProblem());
    WelcomeView view(&workspace);
    view.resize(900, 600);
    view.show();
    const QStringList shown = texts(&view);
    ASSERT_GE(shown.size(), 8);
    EXPECT_EQ(shown[0], WelcomeView::emblem);
    EXPECT_EQ(shown[1], QStringLiteral("Vesk couldn't open \u201CGone vault\u201D"));
    // Only the start and the end of the explanation are fixed here; the words between them may
    // change without failing the test.
    EXPECT_EQ(shown[3].left(40), QStringLiteral("The folder isn't where it was. It may ha"));
    EXPECT_TRUE(shown[3].endsWith(QStringLiteral("Nothing has been opened in its place.")));
    // mid(4) runs to the end of the list, which also proves that the missing vault is not offered
    // among the older ones.
    EXPECT_EQ(shown.mid(4), (QStringList{QStringLiteral("Choose Vault Folder…"), QStringLiteral("Try Again"),
                                         QStringLiteral("Or open a vault you used before:"),
                                         QStringLiteral("Open \u201CWork notes\u201D"),
                                         QStringLiteral("Open \u201CJournal\u201D")}));
    auto* pathLine = view.findChild<QLabel*>(QStringLiteral("path"));
    ASSERT_NE(pathLine, nullptr);
    EXPECT_EQ(pathLine->toolTip(), missing);
    EXPECT_TRUE(pathLine->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Opening an older vault makes it the most recent one.
    const auto links = view.findChildren<QPushButton*>(QStringLiteral("alternative"));
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[1]->toolTip(), older1);
    links[1]->click();
    ASSERT_TRUE(workspace.vault());
    EXPECT_EQ(workspace.vault()->root(), older1);
    // The clicked vault was already stored, as the oldest. Opening it moves it to the front, and
    // the test's own bookmarks object sees that.
    EXPECT_EQ(bookmarks.entries().front().path, older1);
}

TEST_F(WelcomeViewTest, ALongPathIsShortenedInTheMiddleOnOneLine)
{
    const QString deep = path(QStringLiteral("a-very-long-folder-name-to-make-the-path-too-wide-for-the-window/"
                                             "and-another-level-that-is-just-as-long-as-the-first-one/Vault"));
    // The folder exists only long enough to be remembered, and is gone again before the workspace
    // looks for it.
    QDir().mkpath(deep);
    VaultBookmarks(QStringLiteral("vesk.vault.bookmarks"), settingsFile()).store(deep);
    ASSERT_TRUE(QDir(deep).removeRecursively());

    Workspace workspace(workspaceOptions());
    WelcomeView view(&workspace);
    view.resize(900, 600);
    view.show();
    // The width checked below is meaningful only once the window has been laid out on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* pathLine = view.findChild<QLabel*>(QStringLiteral("path"));
    ASSERT_NE(pathLine, nullptr);
    EXPECT_LE(pathLine->width(), 520);
    EXPECT_TRUE(pathLine->text().contains(QChar(0x2026))) << pathLine->text().toStdString();
    // Cutting in the middle keeps the last folder name readable; the tooltip still holds the whole
    // path.
    EXPECT_TRUE(pathLine->text().endsWith(QStringLiteral("/Vault")));
    EXPECT_FALSE(pathLine->wordWrap());
    EXPECT_EQ(pathLine->toolTip(), QDir::cleanPath(deep));
    // No older vault: no group for them.
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("alternativesIntro")), nullptr);
}

TEST_F(WelcomeViewTest, TryAgainOpensTheVaultOnceItIsBack)
{
    const QString vault = makeVault(QStringLiteral("Back later"), {{QStringLiteral("a.md"), "a"}});
    VaultBookmarks(QStringLiteral("vesk.vault.bookmarks"), settingsFile()).store(vault);
    // Moved to another parent folder, where the remembered vault is not followed.
    QDir().mkpath(path(QStringLiteral("elsewhere")));
    const QString aside = path(QStringLiteral("elsewhere/aside"));
    ASSERT_TRUE(QDir().rename(vault, aside));

    Workspace workspace(workspaceOptions());
    WelcomeView view(&workspace);
    ASSERT_NE(view.findChild<QWidget*>(QStringLiteral("missingVault")), nullptr);
    auto* retry = view.findChild<QPushButton*>(QStringLiteral("tryAgain"));
    // The folder is still away, so this attempt must leave the workspace without a vault and with
    // its launch problem.
    retry->click();
    EXPECT_FALSE(workspace.vault());
    ASSERT_TRUE(workspace.launchProblem());

    ASSERT_TRUE(QDir().rename(aside, vault));
    // Widgets that the failed attempt handed to deleteLater() are destroyed here. The button is
    // then looked up anew instead of through "retry", which may point to one of them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    view.findChild<QPushButton*>(QStringLiteral("tryAgain"))->click();
    ASSERT_TRUE(workspace.vault());
    EXPECT_EQ(workspace.vault()->root(), vault);
}
