// The stylesheet pane's widget: one page per phase, the note above the text only when there is one, the failure
// notice whose "Try Again" starts over, and the loading that starts when the pane shows.

#include "Views/Documents/StylesheetView.h"

#include "Documents/FakeTaskClock.h"
#include "TestSupport/TestFiles.h"
#include "Viewer/PreparedStylesheet.h"
#include "Views/Documents/ReadOnlyTextView.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

class StylesheetViewTest : public TempDirTest {
protected:
    VaultDocument document(const QString& name)
    {
        VaultDocument d;
        d.relativePath = name;
        d.url = path(name);
        d.kind = VaultIndexedKind::stylesheet;
        return d;
    }
    FakeTaskClock clock;
};

} // namespace

TEST_F(StylesheetViewTest, EachPhaseHasItsPage)
{
    QByteArray rules;
    while (rules.size() <= PreparedStylesheet::longLineUnits)
        rules += "p{margin:0}";
    writeFile(path(QStringLiteral("long.css")), rules);
    StylesheetView view(document(QStringLiteral("long.css")), {}, clock);
    // The text goes in at the width it is shown at: text set at another width is laid out again, whole.
    int widthWhenSet = 0;
    QObject::connect(view.textView(), &QPlainTextEdit::textChanged, [&] { widthWhenSet = view.textView()->width(); });
    // Nothing loads before the pane shows.
    EXPECT_EQ(view.current(), view.checkingPage());
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.current() == view.shownPage(); }, 10'000));
    QCoreApplication::processEvents();
    EXPECT_EQ(widthWhenSet, view.textView()->width());
    EXPECT_TRUE(view.noteLabel()->isVisible());
    EXPECT_EQ(view.noteLabel()->text(), PreparedStylesheet::reformattedNote());
    EXPECT_TRUE(view.textView()->toPlainText().startsWith(QStringLiteral("p{\nmargin:0}\n")));
    EXPECT_FALSE(view.findBar()->isVisible());

    // A short sheet has no note.
    writeFile(path(QStringLiteral("short.css")), "a{}");
    StylesheetView plain(document(QStringLiteral("short.css")), {}, clock);
    plain.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return plain.current() == plain.shownPage(); }, 10'000));
    EXPECT_FALSE(plain.noteLabel()->isVisible());
    EXPECT_EQ(plain.textView()->toPlainText(), QStringLiteral("a{}"));
}

TEST_F(StylesheetViewTest, AFailureOffersTryAgain)
{
    StylesheetView view(document(QStringLiteral("missing.css")), {}, clock);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.current() == view.failedPage(); }, 10'000));
    EXPECT_EQ(view.failedMessage()->text(), StylesheetViewModel::goneSentence(QStringLiteral("missing.css")));

    writeFile(path(QStringLiteral("missing.css")), "b{}");
    view.tryAgainButton()->click();
    EXPECT_EQ(view.model()->attempt(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.current() == view.shownPage(); }, 10'000));
    EXPECT_EQ(view.textView()->toPlainText(), QStringLiteral("b{}"));
}
