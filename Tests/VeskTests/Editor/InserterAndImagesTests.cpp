#include "EditorTestSupport.h"
#include "TestSupport/TestFiles.h"

#include "Editor/BlockInserter.h"
#include "Editor/EmbedStandIn.h"
#include "Editor/ImageLightbox.h"
#include "Editor/ImagePasteboard.h"
#include "Editor/ImageThumbnails.h"
#include "Editor/MarkdownDocumentLayout.h"
#include "Editor/TableGridRenderer.h"
#include "Markdown/MarkdownSpans.h"
#include "Support/OpenSafely.h"
#include "Support/VaultFileTypes.h"

#include <QBuffer>
#include <QScrollBar>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>
#include <string>
#include <tuple>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::makeEditor;

QStringList titles(const QList<InserterItem>& items)
{
    QStringList out;
    for (const InserterItem& item : items)
        out.append(item.title);
    return out;
}

TEST(Inserter, Filters)
{
    EXPECT_EQ(titles(BlockInserter::filter(QString())).size(), 11);
    EXPECT_EQ(titles(BlockInserter::filter(QStringLiteral("H2"))), QStringList{QStringLiteral("Heading 2")});
    EXPECT_EQ(titles(BlockInserter::filter(QStringLiteral("h"))),
              (QStringList{"Heading 1", "Heading 2", "Heading 3", "Divider"}));
    EXPECT_EQ(titles(BlockInserter::filter(QStringLiteral("li"))), (QStringList{"Bulleted list", "Divider"}));
    EXPECT_EQ(titles(BlockInserter::filter(QStringLiteral("note"))), QStringList{QStringLiteral("Callout")});
    EXPECT_TRUE(BlockInserter::filter(QStringLiteral("zz")).isEmpty());

    QStringList names;
    for (int i = 0; i < 20; ++i)
        names.append(QStringLiteral("a%1").arg(i));
    EXPECT_EQ(BlockInserter::filterLinks(names, QStringLiteral("a")), names.mid(0, 8));
    EXPECT_EQ(BlockInserter::filterLinks({QStringLiteral("Project plan"), QStringLiteral("x")}, QStringLiteral("PLAN")),
              QStringList{QStringLiteral("Project plan")});
}

// Every row of both lists shows an icon, whatever the icon theme holds (none here, Adwaita on a desktop).
TEST(Inserter, EveryRowHasAnIcon)
{
    for (const QString& theme : {QString(), QStringLiteral("Adwaita")}) {
        const QString before = QIcon::themeName();
        QIcon::setThemeName(theme);
        InserterPopup blocks(InserterItem::all(), [](const MarkdownBlock::Kind&) {}, nullptr);
        InserterPopup links({QStringLiteral("Plan")}, [](const QString&) {}, nullptr);
        for (InserterPopup* popup : {&blocks, &links}) {
            const QList<QPushButton*> rows = popup->findChildren<QPushButton*>();
            ASSERT_FALSE(rows.isEmpty());
            for (QPushButton* row : rows)
                EXPECT_FALSE(row->icon().isNull()) << row->text().toStdString() << " in theme " << theme.toStdString();
        }
        QIcon::setThemeName(before);
    }
}

TEST(Inserter, SlashTriggerQueryAndChoice)
{
    auto editor = makeEditor(QStringLiteral("Some words "), 11);
    EditorInputs inputs = editor->view->coordinator()->parent;
    MarkdownTextView& view = editor->text();
    QTest::keyClicks(&view, QStringLiteral("/he"));
    ASSERT_TRUE(view.inserterTriggerLocation);
    ASSERT_TRUE(editor->view->coordinator()->popover);
    EXPECT_EQ(editor->view->coordinator()->popover->rowTitles(), (QStringList{"Heading 1", "Heading 2", "Heading 3"}));
    editor->view->coordinator()->popover->choose(0);
    EXPECT_EQ(view.string(), QStringLiteral("# Some words"));
    EXPECT_EQ(view.selectedRange(), (TextRange{12, 0}));
    EXPECT_FALSE(view.inserterTriggerLocation);
    QApplication::processEvents();
    EXPECT_FALSE(editor->view->coordinator()->popover);

    // After a letter the slash is text; a space after it closes the inserter.
    view.setString(QStringLiteral("a"));
    view.setSelectedRange(TextRange{1, 0});
    QTest::keyClicks(&view, QStringLiteral("/"));
    EXPECT_FALSE(view.inserterTriggerLocation);
    view.setString(QString());
    QTest::keyClicks(&view, QStringLiteral("/x "));
    EXPECT_FALSE(view.inserterTriggerLocation);

    // Divider replaces the trigger with a divider line.
    view.setString(QString());
    QTest::keyClicks(&view, QStringLiteral("/div"));
    view.applyInserter(MarkdownBlock::Kind::divider());
    EXPECT_EQ(view.string(), QStringLiteral("---\n"));
}

TEST(Inserter, LinkPickerTriggerAndEscape)
{
    auto editor = makeEditor(QString(), 0);
    editor->view->coordinator()->linkTargets = {QStringLiteral("Project plan"), QStringLiteral("Meeting notes")};
    MarkdownTextView& view = editor->text();
    QTest::keyClicks(&view, QStringLiteral("[[pro"));
    ASSERT_TRUE(view.linkTriggerLocation);
    EXPECT_EQ(editor->view->coordinator()->popover->rowTitles(), QStringList{QStringLiteral("Project plan")});
    view.applyLink(QStringLiteral("Project plan"));
    EXPECT_EQ(view.string(), QStringLiteral("[[Project plan]]"));

    view.setString(QString());
    QTest::keyClicks(&view, QStringLiteral("[[Meeting no"));
    EXPECT_TRUE(view.linkTriggerLocation);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.linkTriggerLocation);
    EXPECT_EQ(view.string(), QStringLiteral("[[Meeting no"));
}

// --- Images ---

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Attacher : MarkdownTextViewDelegate {
    QList<PastedImage> attached;
    void showInserter(MarkdownTextView*, const QString&, const QRect&) override {}
    void showLinkPicker(MarkdownTextView*, const QString&, const QRect&) override {}
    void closePopover() override {}
    void openLink(const QString&) override {}
    std::optional<QString> attachImage(const PastedImage& image) override
    {
        attached.append(image);
        return QStringLiteral("![](att/%1.%2)").arg(image.stem.value_or(QStringLiteral("img")), image.ext);
    }
};

// Ctrl-click on a wikilink opens its target; an escaped alias bar (as a table row writes it) is no part of it.
// Inside code (a span, a fenced or indented block) or raw HTML, as CommonMark reads the whole note, the
// brackets are text and the click opens nothing.
TEST(WikilinkOpening, CtrlClickOpensTheTargetWithoutTheAliasAndNothingInCode)
{
    struct Opener : Attacher {
        QStringList opened;
        void openLink(const QString& target) override { opened.append(target); }
    };
    const struct {
        const char* text;
        int at;             // the clicked unit, inside "[[...]]"
        const char* target; // empty: nothing opens
    } cases[] = {
        {"x [[Projects/Plan\\|the plan]] y", 6, "Projects/Plan"},
        {"x [[Plan#Goals|goals]] y", 6, "Plan"},
        {"`a` [[Plan]] `b`", 7, "Plan"},
        {"---\nup: \"[[Plan]]\"\n---\nbody", 12, "Plan"},
        {"`x [[Plan]]` y", 6, ""},
        {"``a` [[Plan]]``", 7, ""},
        {"```\nx [[Plan]] y\n```", 8, ""},
        {"- item\n\n      x [[Plan]] y", 18, ""},
        {"~~~~\n```\nx [[Plan]]\n````\n", 14, ""},
        {"<span title=\"[[Plan]]\">x</span>", 17, ""},
        {"<div>\n[[Plan]]\n</div>", 9, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        auto editor = test::makeEditor(text, c.at);
        Opener opener;
        editor->text().mdDelegate = &opener;
        QTextCursor cursor(editor->text().document());
        cursor.setPosition(c.at);
        const QRect at = editor->text().cursorRect(cursor);
        QTest::mouseClick(editor->text().viewport(), Qt::LeftButton, Qt::ControlModifier, at.center() + QPoint(2, 0));
        EXPECT_EQ(opener.opened, *c.target ? QStringList{QString::fromUtf8(c.target)} : QStringList{});
        editor->text().mdDelegate = nullptr;
    }
}

TEST(ImagePaste, FilesDataAndText)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("Photo.JPG"));
    testsupport::writeFile(photo, pngBytes(4, 4));
    QFile text(dir.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(photo), QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.txt")))});
    const auto found = ImagePasteboard::images(files);
    ASSERT_EQ(found.images.size(), 1);
    EXPECT_EQ(found.images[0].ext, QStringLiteral("jpg"));
    EXPECT_EQ(found.images[0].stem, QStringLiteral("Photo"));

    QMimeData textOnly;
    textOnly.setText(QStringLiteral("words"));
    textOnly.setData(QStringLiteral("image/png"), pngBytes(2, 2));
    EXPECT_TRUE(ImagePasteboard::images(textOnly).images.isEmpty());
    QMimeData browser;
    browser.setText(QStringLiteral(" https://x.org/a.png \n"));
    browser.setData(QStringLiteral("image/png"), pngBytes(2, 2));
    ASSERT_EQ(ImagePasteboard::images(browser).images.size(), 1);
    EXPECT_EQ(ImagePasteboard::images(browser).images[0].stem, std::nullopt);
}

TEST(ImagePaste, OversizedFileIsRefusedWithAMessage)
{
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.png"));
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'x'));
    file.close();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(big)});
    const auto found = ImagePasteboard::images(mime, 1024);
    EXPECT_TRUE(found.images.isEmpty());
    ASSERT_EQ(found.refused.size(), 1);
    EXPECT_TRUE(found.refused[0].contains(QStringLiteral("\u201Cbig.png\u201D")));
    EXPECT_EQ(ImagePasteboard::images(mime, 4096).images.size(), 1);
}

TEST(ImagePaste, PasteAndDropInsertEmbedsAsOneChange)
{
    auto editor = makeEditor(QStringLiteral("one two"), 3);
    Attacher attacher;
    editor->text().mdDelegate = &attacher;
    QMimeData mime;
    mime.setData(QStringLiteral("image/png"), pngBytes(3, 3));
    editor->text().insertFromMimeData(&mime);
    EXPECT_EQ(editor->text().string(), QStringLiteral("one![](att/img.png) two"));
    editor->text().undo();
    EXPECT_EQ(editor->text().string(), QStringLiteral("one two"));
    EXPECT_TRUE(editor->text().insertImages(mime, TextRange{7, 0}));
    EXPECT_EQ(editor->text().string(), QStringLiteral("one two![](att/img.png)"));
    editor->text().mdDelegate = editor->view->coordinator();
}

TEST(Thumbnails, TheFormatPluginsAreLoadedOnThePoolGiven)
{
    QThreadPool pool;
    QThread* ranOn = nullptr;
    QList<QByteArray> formats;
    ImageThumbnails::loadFormatPlugins(pool, [&](const QList<QByteArray>& readable) {
        ranOn = QThread::currentThread();
        formats = readable;
    });
    pool.waitForDone();
    ASSERT_NE(ranOn, nullptr);
    EXPECT_NE(ranOn, QThread::currentThread());
    // PNG is built into Qt; JPEG and GIF are read by plugins, which are listed only once loaded.
    EXPECT_TRUE(formats.contains("png"));
    EXPECT_TRUE(formats.contains("jpeg"));
    EXPECT_TRUE(formats.contains("gif"));
}

TEST(Thumbnails, SizesAndRoom)
{
    EXPECT_EQ(ImageThumbnails::fittedSize(QSizeF(1200, 900), 700, 10, {}, {}).height(), 280);
    EXPECT_NEAR(ImageThumbnails::fittedSize(QSizeF(1200, 900), 700, 10, {}, {}).width(), 373.33, 0.01);
    EXPECT_EQ(ImageThumbnails::fittedSize(QSizeF(100, 50), 700, 10, {}, {}), QSizeF(100, 50));
    EXPECT_EQ(ImageThumbnails::fittedSize(QSizeF(100, 50), 700, 10, 60, {}), QSizeF(60, 30));

    QTemporaryDir dir;
    testsupport::writeFile(dir.filePath(QStringLiteral("pic.png")), pngBytes(4000, 3000));
    EXPECT_EQ(ImageThumbnails::thumbnail(dir.filePath(QStringLiteral("pic.png"))).size(), QSize(1200, 900));

    auto editor = makeEditor(QStringLiteral("![a](pic.png) ![b](pic.png)\n\nafter"), 0);
    editor->text().setAttachmentBase(dir.path());
    ASSERT_EQ(editor->text().renderedEmbeds().size(), 1);
    QTextDocument* doc = editor->text().document();
    EXPECT_EQ(BlockPresentation::find(doc->firstBlock())->spacingAfter, 280 + 16);
    // Deleting the embed removes the room on the next change.
    editor->text().replace(TextRange{0, 28}, QStringLiteral("x"));
    EXPECT_TRUE(editor->text().renderedEmbeds().isEmpty());
    EXPECT_EQ(BlockPresentation::find(doc->firstBlock())->spacingAfter, 0);
}

TEST(Thumbnails, EditsKeepTheImageOfAnUnchangedTarget)
{
    QTemporaryDir dir;
    auto write = [&](const QString& name, int width, int height, const QDateTime& modified) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(width, height));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        file.close();
    };
    const QDateTime earlier = QDateTime::currentDateTime().addSecs(-60);
    write(QStringLiteral("a.png"), 40, 30, earlier);
    write(QStringLiteral("b.png"), 60, 20, earlier);
    auto editor = makeEditor(QStringLiteral("![a](a.png) and text\n\nafter"), 0);
    MarkdownTextView& view = editor->text();
    view.setAttachmentBase(dir.path());
    ASSERT_EQ(view.renderedEmbeds().size(), 1);
    EXPECT_EQ(view.renderedEmbeds()[0].image.size(), QSize(40, 30));
    // The file changes on disk; typing on the embed's line (in its alt text, then after it) keeps the image
    // shown and the room under the line, without reading the file again.
    write(QStringLiteral("a.png"), 80, 60, earlier.addSecs(30));
    QTextDocument* doc = view.document();
    const qreal room = BlockPresentation::find(doc->firstBlock())->spacingAfter;
    for (const qsizetype at : {qsizetype(2), qsizetype(14)}) {
        view.setSelectedRange(TextRange{at, 0});
        QTest::keyClicks(&view, QStringLiteral("x"));
        ASSERT_EQ(view.renderedEmbeds().size(), 1) << at;
        EXPECT_EQ(view.renderedEmbeds()[0].image.size(), QSize(40, 30)) << at;
        EXPECT_EQ(BlockPresentation::find(doc->firstBlock())->spacingAfter, room) << at;
    }
    // A changed target shows its own image, and going back reads the first file as it now is.
    const qsizetype target = view.string().indexOf(QStringLiteral("a.png"));
    view.replace(TextRange{target, 1}, QStringLiteral("b"));
    ASSERT_EQ(view.renderedEmbeds().size(), 1);
    EXPECT_EQ(view.renderedEmbeds()[0].image.size(), QSize(60, 20));
    view.replace(TextRange{target, 1}, QStringLiteral("a"));
    ASSERT_EQ(view.renderedEmbeds().size(), 1);
    EXPECT_EQ(view.renderedEmbeds()[0].image.size(), QSize(80, 60));
    // A line that stops being an embed loses its thumbnail.
    view.replace(TextRange{0, 1}, QStringLiteral("?"));
    EXPECT_TRUE(view.renderedEmbeds().isEmpty());
    EXPECT_EQ(BlockPresentation::find(doc->firstBlock())->spacingAfter, 0);
}

TEST(Thumbnails, KeystrokesThatMakeOrBreakATableHideOrShowTheEmbedsInItsRows)
{
    QTemporaryDir dir;
    testsupport::writeFile(dir.filePath(QStringLiteral("a.png")), pngBytes(40, 30));
    // The delimiter row is broken: no table, so the embed in the last pipe line shows.
    const QString text = QStringLiteral("| a | b |\n|-x-|---|\n| ![p](a.png) | 2 |\n\nafter\n");
    auto editor = makeEditor(text, 0);
    MarkdownTextView& view = editor->text();
    view.setAttachmentBase(dir.path());
    ASSERT_EQ(view.renderedEmbeds().size(), 1);
    QTextDocument* doc = view.document();
    const qsizetype x = text.indexOf(u'x');
    // Deleting the "x" mends the delimiter: the embed's line is a table row and shows no thumbnail.
    view.setSelectedRange(TextRange{x + 1, 0});
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_TRUE(view.renderedEmbeds().isEmpty());
    EXPECT_EQ(BlockPresentation::find(doc->findBlockByNumber(2))->spacingAfter, 0);
    // Typing in the header keeps the table; typing it broken again shows the thumbnail again.
    view.setSelectedRange(TextRange{3, 0});
    QTest::keyClicks(&view, QStringLiteral("b"));
    EXPECT_TRUE(view.renderedEmbeds().isEmpty());
    view.setSelectedRange(TextRange{x + 2, 0});
    QTest::keyClicks(&view, QStringLiteral("y"));
    ASSERT_EQ(view.renderedEmbeds().size(), 1);
    EXPECT_GT(BlockPresentation::find(doc->findBlockByNumber(2))->spacingAfter, 0);
    EXPECT_EQ(view.renderedEmbeds()[0].lineRange.location, view.string().indexOf(QStringLiteral("| ![p]")));
}

TEST(Thumbnails, EditsInAndAroundTheFrontmatterLeaveWhatAFullRefreshMakes)
{
    // Keys that break, mend or type into a frontmatter, in notes whose frontmatter holds nothing, a table, an
    // embed, or sits on an embed's paragraph: after each, thumbnails, their rooms and grids are those of a
    // note opened with that text and caret.
    QTemporaryDir dir;
    testsupport::writeFile(dir.filePath(QStringLiteral("pic.png")), pngBytes(40, 30));
    const QString tail = QStringLiteral("\n![a](pic.png)\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nend\n");
    struct Note {
        const char* name;
        QString text;
    };
    const std::vector<Note> notes{
        {"plain frontmatter", QStringLiteral("---\ntitle: t\n---\n") + tail},
        {"frontmatter holding a table", QStringLiteral("---\nt: |\n  | h | i |\n  |---|---|\n---\n") + tail},
        {"frontmatter holding an embed", QStringLiteral("---\ncover: ![c](pic.png)\n---\n") + tail},
        {"frontmatter on an embed's paragraph", QStringLiteral("---\na: 1\n---\n![a](pic.png)\n\nend\n")},
    };
    auto layoutOf = [](MarkdownTextView& view) {
        std::vector<std::pair<TextRange, qreal>> out;
        for (const auto& embed : view.renderedEmbeds())
            out.emplace_back(embed.lineRange, embed.size.height());
        for (const auto& grid : view.tableGrid().rendered())
            out.emplace_back(grid.table.range, grid.layout.size.height());
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
            if (const BlockPresentation* r = BlockPresentation::find(b); r && (r->spacingAfter > 0 || r->tableGap))
                out.emplace_back(TextRange{b.position(), 0}, r->spacingAfter + r->minimumHeight);
        return out;
    };
    for (const Note& note : notes) {
        auto editor = makeEditor(note.text, 0);
        MarkdownTextView& view = editor->text();
        view.setAttachmentBase(dir.path());
        view.refreshTables();
        const std::vector<std::pair<const char*, std::function<void()>>> steps{
            {"broken", [&] { view.setSelectedRange(TextRange{0, 0}); QTest::keyClicks(&view, QStringLiteral("x")); }},
            {"mended", [&] { view.setSelectedRange(TextRange{1, 0}); QTest::keyClick(&view, Qt::Key_Backspace); }},
            {"typed into", [&] { view.setSelectedRange(TextRange{5, 0}); QTest::keyClicks(&view, QStringLiteral("z")); }},
            {"end moved", [&] { view.setSelectedRange(TextRange{view.string().indexOf(u"\n---") + 2, 0});
                                QTest::keyClicks(&view, QStringLiteral("-")); }},
            {"end back", [&] { QTest::keyClick(&view, Qt::Key_Backspace); }},
        };
        for (const auto& [step, act] : steps) {
            act();
            QApplication::processEvents();
            auto fresh = makeEditor(view.string(), view.selectedRange().location);
            fresh->text().setAttachmentBase(dir.path());
            fresh->text().refreshTables();
            EXPECT_EQ(layoutOf(view), layoutOf(fresh->text())) << note.name << ", " << step;
        }
    }
}

TEST(Thumbnails, KeysOnAnEmbedLineLeaveWhatAFullRefreshMakes)
{
    // Keys on a line with embed syntax look at that line only: after each, the thumbnails (their lines,
    // images and sizes), their rooms and the grids are those of a note opened with that text. The lines
    // include embeds that come and go, change target or size, share a line, sit in a fence or in inline code.
    QTemporaryDir dir;
    testsupport::writeFile(dir.filePath(QStringLiteral("pic.png")), pngBytes(40, 30));
    testsupport::writeFile(dir.filePath(QStringLiteral("wide.png")), pngBytes(80, 20));
    const QString text = QStringLiteral("top\n\n![a](pic.png)\n\ntext ![b](pic.png) and ![c](wide.png)\n\n"
                                        "<img src=\"wide.png\" width=\"60\">\n\n```\n![f](pic.png)\n```\n\n"
                                        "`![i](pic.png)` code\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n![e](pic.png)\nend\n");
    auto editor = makeEditor(text, 0);
    MarkdownTextView& view = editor->text();
    view.setAttachmentBase(dir.path());
    view.refreshTables();
    auto layoutOf = [](MarkdownTextView& view) {
        std::vector<std::tuple<qsizetype, qsizetype, qreal, std::string>> out;
        for (const auto& embed : view.renderedEmbeds())
            out.emplace_back(embed.lineRange.location, embed.lineRange.length, embed.size.height(),
                             QFileInfo(embed.path).fileName().toStdString());
        for (const auto& grid : view.tableGrid().rendered())
            out.emplace_back(grid.table.range.location, grid.table.range.length, grid.layout.size.height(), "grid");
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
            if (const BlockPresentation* r = BlockPresentation::find(b); r && (r->spacingAfter > 0 || r->tableGap))
                out.emplace_back(b.position(), 0, r->spacingAfter + r->minimumHeight, "room");
        return out;
    };
    // Each step: the text the caret goes after (its first occurrence), then the keys typed there ("\b" a backspace).
    struct Step {
        const char* name;
        QString after;
        QString keys;
    };
    const std::vector<Step> steps{
        {"typed in the alt text", QStringLiteral("![a"), QStringLiteral("x")},
        {"target changed to another image", QStringLiteral("![ax](pic"), QStringLiteral("\b\b\bwide")},
        {"target changed to a missing file", QStringLiteral("![ax](wide"), QStringLiteral("q")},
        {"target mended", QStringLiteral("![ax](wideq"), QStringLiteral("\b")},
        {"embed broken", QStringLiteral("![ax](wide.png)"), QStringLiteral("\b")},
        {"embed mended", QStringLiteral("![ax](wide.png"), QStringLiteral(")")},
        {"first of two broken", QStringLiteral("![b](pic.png"), QStringLiteral("\b")},
        {"first of two mended", QStringLiteral("![b](pic.pn"), QStringLiteral("g")},
        {"first of two made missing", QStringLiteral("![b](pic"), QStringLiteral("z")},
        {"tag width changed", QStringLiteral("width=\"6"), QStringLiteral("\b2")},
        {"tag width removed", QStringLiteral("width=\""), QStringLiteral("\b")},
        {"typed in a fence", QStringLiteral("![f"), QStringLiteral("y")},
        {"typed in inline code", QStringLiteral("![i"), QStringLiteral("y")},
        {"typed below the table", QStringLiteral("![e"), QStringLiteral("y")},
        {"embed gone from the last line", QStringLiteral("![ey](pic.png"), QStringLiteral("\b")},
    };
    for (const Step& step : steps) {
        const qsizetype at = view.string().indexOf(step.after);
        ASSERT_GE(at, 0) << step.name;
        view.setSelectedRange(TextRange{at + step.after.size(), 0});
        for (QChar key : step.keys) {
            if (key == u'\b')
                QTest::keyClick(&view, Qt::Key_Backspace);
            else
                QTest::keyClicks(&view, QString(key));
        }
        QApplication::processEvents();
        auto fresh = makeEditor(view.string(), view.selectedRange().location);
        fresh->text().setAttachmentBase(dir.path());
        fresh->text().refreshTables();
        EXPECT_EQ(layoutOf(view), layoutOf(fresh->text())) << step.name;
    }
}

TEST(Thumbnails, FollowTheViewWidthAndDrawTheWholeImage)
{
    // A note put in before the view has its width gets thumbnails for the narrow width; once the view is
    // laid out wider (and again narrower) they are fitted to it without any edit, and drawn over exactly
    // their rectangle.
    QTemporaryDir dir;
    testsupport::writeFile(dir.filePath(QStringLiteral("pic.png")), pngBytes(1200, 900));
    auto window = std::make_unique<QWidget>();
    EditorInputs inputs;
    inputs.text = QStringLiteral("![a](pic.png)\n\nafter\n");
    inputs.notePath = QStringLiteral("Notes/T.md");
    inputs.attachmentBase = dir.path();
    auto* view = new EditorView(inputs, window.get());
    MarkdownTextView& text = *view->textView();
    ASSERT_EQ(text.renderedEmbeds().size(), 1);
    auto fitted = [&] {
        MarkdownDocumentLayout* layout = text.markdownLayout();
        return ImageThumbnails::fittedSize(QSizeF(1200, 900), layout->width() - 2 * layout->horizontalInset(), 10, {}, {});
    };
    for (const int width : {900, 260}) {
        window->resize(width, 700);
        view->resize(width, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return text.renderedEmbeds()[0].size == fitted(); }, 30000));
        const std::optional<QRectF> rect = text.embedRect(text.renderedEmbeds()[0]);
        ASSERT_TRUE(rect.has_value());
        const QImage shot = text.viewport()->grab().toImage();
        const QPoint offset(text.horizontalScrollBar()->value(), text.verticalScrollBar()->value());
        auto at = [&](QPointF p) { return shot.pixelColor((p - offset).toPoint()); };
        EXPECT_EQ(at(rect->center()), QColor(Qt::red)) << width;
        EXPECT_EQ(at(rect->topLeft() + QPointF(1, 1)), QColor(Qt::red)) << width;
        EXPECT_EQ(at(rect->bottomRight() - QPointF(2, 2)), QColor(Qt::red)) << width;
        EXPECT_NE(at(rect->bottomRight() + QPointF(3, 3)), QColor(Qt::red)) << width;
        EXPECT_NE(at(QPointF(rect->right() + 3, rect->center().y())), QColor(Qt::red)) << width;
    }
}

// An embed whose file is there but is no picture Qt reads (a Word document's metafile, a HEIC photo, a damaged
// PNG) gets a stand-in with room under its line, as a thumbnail would; a missing file still gets nothing.
TEST(Thumbnails, FilesQtCannotReadGetAStandIn)
{
    QTemporaryDir dir;
    testsupport::writeFile(dir.filePath(QStringLiteral("pic.png")), pngBytes(40, 30));
    testsupport::writeFile(dir.filePath(QStringLiteral("chart.emf")), testsupport::readFile(QStringLiteral(VESK_FIXTURES_DIR "/Docx/metafile.emf")));
    testsupport::writeFile(dir.filePath(QStringLiteral("chart.wmf")), testsupport::readFile(QStringLiteral(VESK_FIXTURES_DIR "/Docx/metafile.wmf")));
    testsupport::writeFile(dir.filePath(QStringLiteral("photo.heic")), QByteArray("\0\0\0\x18" "ftypheic", 12));
    testsupport::writeFile(dir.filePath(QStringLiteral("broken.png")), "no picture");
    enum class Shown { thumbnail, standIn, nothing };
    struct Case { const char16_t* text; Shown shown; };
    const Case cases[] = {
        {u"![](pic.png)", Shown::thumbnail},
        {u"![](chart.emf)", Shown::standIn},
        {u"![a chart](chart.wmf)", Shown::standIn},
        {u"<img src=\"photo.heic\" width=\"50\">", Shown::standIn},
        {u"![](broken.png)", Shown::standIn},
        {u"![](gone.emf)", Shown::nothing},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        auto editor = makeEditor(text + QStringLiteral("\n\nafter"), 0);
        MarkdownTextView& view = editor->text();
        view.setAttachmentBase(dir.path());
        const qreal room = BlockPresentation::find(view.document()->firstBlock())->spacingAfter;
        if (c.shown == Shown::nothing) {
            EXPECT_TRUE(view.renderedEmbeds().isEmpty()) << text.toStdString();
            EXPECT_EQ(room, 0) << text.toStdString();
            continue;
        }
        ASSERT_EQ(view.renderedEmbeds().size(), 1) << text.toStdString();
        const MarkdownTextView::RenderedEmbed& embed = view.renderedEmbeds()[0];
        EXPECT_EQ(embed.standIn, c.shown == Shown::standIn) << text.toStdString();
        EXPECT_EQ(embed.image.isNull(), embed.standIn) << text.toStdString();
        EXPECT_GT(embed.size.height(), 20) << text.toStdString();
        EXPECT_EQ(room, embed.size.height() + 16) << text.toStdString();
        // Typing on the line keeps what it shows.
        view.setSelectedRange(TextRange{text.size(), 0});
        QTest::keyClicks(&view, QStringLiteral(" x"));
        ASSERT_EQ(view.renderedEmbeds().size(), 1) << text.toStdString();
        EXPECT_EQ(view.renderedEmbeds()[0].standIn, c.shown == Shown::standIn) << text.toStdString();
    }
}

// The stand-in shows the file's name, drawn where the picture would stand, and a click on it asks the desktop to
// open the file (never the lightbox, which cannot read it either).
TEST(Thumbnails, AStandInShowsTheNameAndOpensTheFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Imported/Plan image 1.emf"));
    testsupport::writeFile(file, testsupport::readFile(QStringLiteral(VESK_FIXTURES_DIR "/Docx/metafile.emf")));
    auto editor = makeEditor(QStringLiteral("Before\n\n![](Imported/Plan%20image%201.emf)\n\nafter\n"), 0);
    MarkdownTextView& view = editor->text();
    view.setAttachmentBase(dir.path());
    ASSERT_EQ(view.renderedEmbeds().size(), 1);
    ASSERT_TRUE(view.renderedEmbeds()[0].standIn);
    QApplication::processEvents();
    const std::optional<QRectF> rect = view.embedRect(view.renderedEmbeds()[0]);
    ASSERT_TRUE(rect.has_value());
    const QPoint offset(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
    const QRect place = rect->translated(-offset).toRect();

    // What the view shows there is the stand-in of this file's name, not of another name, not the background.
    const QImage shot = view.viewport()->grab().toImage().copy(place).convertToFormat(QImage::Format_RGB32);
    const QColor background = view.viewport()->palette().color(view.viewport()->backgroundRole());
    const auto standIn = [&](const QString& name) {
        QImage image(place.size(), QImage::Format_RGB32);
        image.fill(background);
        QPainter painter(&image);
        EmbedStandIn::draw(painter, QRectF(QPointF(0, 0), QSizeF(place.size())), name, view.palette(), view.font());
        painter.end();
        return image;
    };
    EXPECT_EQ(shot, standIn(QStringLiteral("Plan image 1.emf")));
    EXPECT_NE(shot, standIn(QStringLiteral("Plan image 2.emf")));

    const OpenSafely::Desktop saved = OpenSafely::desktop();
    QStringList opened;
    OpenSafely::desktop().openUrl = [&](const QString& url) {
        opened.append(url);
        return true;
    };
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, place.center());
    OpenSafely::desktop() = saved;
    EXPECT_EQ(opened, QStringList{QUrl::fromLocalFile(file).toString()});
    EXPECT_EQ(view.string(), QStringLiteral("Before\n\n![](Imported/Plan%20image%201.emf)\n\nafter\n"));
}

// The picture formats the core counts as drawn (the import report names every other picture) are the ones Qt
// reads here; the other attachment formats are not.
TEST(Thumbnails, TheDrawnPictureFormatsAreTheOnesQtReads)
{
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    for (const QString& extension : VaultFileTypes::attachmentExtensions())
        EXPECT_EQ(readable.contains(extension.toLatin1()), VaultFileTypes::isDrawnPictureExtension(extension))
            << extension.toStdString();
}

TEST(Lightbox, Sizes)
{
    EXPECT_EQ(ImageLightbox::contentSize(QSizeF(100, 80), QSizeF(1440, 875)), QSizeF(320, 240));
    const QSizeF content = ImageLightbox::contentSize(QSizeF(3000, 2000), QSizeF(1440, 875));
    EXPECT_EQ(content, QSizeF(1296, 787.5));
    EXPECT_NEAR(ImageLightbox::initialZoom(QSizeF(3000, 2000), content), 0.39375, 1e-9);
    EXPECT_EQ(ImageLightbox::initialZoom(QSizeF(100, 80), QSizeF(320, 240)), 1);
}

// --- Table grids ---

TEST(TableGrid, GridAwayFromCaretSourceAtCaret)
{
    const QString text = QStringLiteral("intro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nend\n");
    auto editor = makeEditor(text, 0);
    MarkdownTextView& view = editor->text();
    QTextDocument* doc = view.document();
    view.refreshTables();
    ASSERT_EQ(view.tableGrid().rendered().size(), 1u);
    const QTextBlock last = doc->findBlockByNumber(4);
    const BlockPresentation* record = BlockPresentation::find(last);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->tableGap);
    EXPECT_EQ(record->minimumHeight, view.tableGrid().rendered()[0].layout.reservedHeight);
    view.markdownLayout()->layoutAll();
    EXPECT_EQ(view.markdownLayout()->blockBoundingRect(doc->findBlockByNumber(2)).height(), 0);
    EXPECT_EQ(view.markdownLayout()->blockBoundingRect(last).height(), record->minimumHeight);
    EXPECT_EQ(test::lineStyle(*editor, 2), QString(9, u'h'));

    // The caret in the table shows its source and drops the grid.
    view.setSelectedRange(TextRange{9, 0});
    EXPECT_TRUE(view.tableGrid().rendered().empty());
    EXPECT_FALSE(BlockPresentation::find(last)->tableGap);
    EXPECT_EQ(BlockPresentation::find(last)->minimumHeight, 0);
    EXPECT_NE(test::lineStyle(*editor, 2), QString(9, u'h'));
    EXPECT_EQ(view.string(), text);

    // Out again: a grid; a click in a cell puts the caret in its source.
    view.setSelectedRange(TextRange{1, 0});
    ASSERT_EQ(view.tableGrid().rendered().size(), 1u);
    const auto frame = view.tableGrid().gridFrame(view.tableGrid().rendered()[0], view);
    ASSERT_TRUE(frame);
    const auto hit = view.tableGrid().hit(frame->topLeft() + QPointF(3, 3), view);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->second, 10); // end of "a"
}

TEST(TableGrid, TablesFoundAgainAroundAnEditMatchAReadingOfTheWholeText)
{
    // Each edit is made to the text the one before left; after each, the tables the renderer keeps must be
    // those a reading of the whole text finds.
    const QString start = QStringLiteral("---\ntitle: x\n  |h|i|\n  |-|-|\n---\nintro\n| a | b |\n|---|---|\n| 1 | 2 |\nplain\n| c | d |\n"
                                         "|---|---|\n| 3 | 4 |\n\ntext\n```\n| e | f |\n|---|---|\n```\nend | pipe\n\n"
                                         "| g | h |\n|---|---|\n| 5 | 6 |\n");
    struct Edit {
        const char* name;
        const char* find;
        const char* replacement;
    };
    const std::vector<Edit> edits{
        {"typing in a body row", "| 1 |", "| 1x |"},
        {"typing in a header", "| c |", "| cc |"},
        {"a line between two tables gains a pipe and joins them", "plain\n", "pl|ain\n"},
        {"the pipe goes again", "pl|ain\n", "plain\n"},
        {"a broken delimiter row", "|---|---|\n| 3", "|-x-|---|\n| 3"},
        {"the delimiter mended", "|-x-|---|\n| 3", "|---|---|\n| 3"},
        {"typing in a table inside a fence", "| e |", "| ee |"},
        {"a delimiter under a pipe line after the fence", "end | pipe\n", "end | pipe\n|---|---|\n"},
        {"a fence opened above the tables", "text\n", "```\n"},
        {"the fence closed again", "```\n```\n| ee", "text\n```\n| ee"},
        {"a pasted table in a paragraph", "intro\n", "intro\n\n| p | q |\n|---|---|\n| 7 | 8 |\n\n"},
        {"a whole table deleted", "| g | h |\n|---|---|\n| 5 | 6 |\n", ""},
        {"typing in the frontmatter", "title: x", "title: xy"},
        {"the frontmatter broken: its pipe lines are a table", "---\ntitle", "x---\ntitle"},
        {"the frontmatter mended", "x---\ntitle", "---\ntitle"},
        {"a frontmatter line typed into", "|h|i|", "|h|ij|"},
        {"a row added to the pasted table", "| 8 |\n", "| 8 |\n| 9 | 10 |"},
        {"an HTML block opened above the tables", "intro\n", "<div>\nintro\n"},
        {"the HTML block ended before them", "<div>\nintro\n", "<div>\n\nintro\n"},
        {"a fence of four backticks opened", "text\n", "````\n"},
        {"a line of three backticks inside it", "```\n| ee", "```\n```\n| ee"},
    };
    TableGridRenderer renderer(true, MarkdownHighlighterTheme());
    QString text = start;
    EXPECT_EQ(renderer.currentTables(text), MarkdownTable::tables(text, std::nullopt, MarkdownSpans::frontmatterRange(text)));
    for (const Edit& edit : edits) {
        const qsizetype at = text.indexOf(QString::fromUtf8(edit.find));
        ASSERT_GE(at, 0) << edit.name;
        text.replace(at, qsizetype(qstrlen(edit.find)), QString::fromUtf8(edit.replacement));
        const auto whole = MarkdownTable::tables(text, std::nullopt, MarkdownSpans::frontmatterRange(text));
        EXPECT_EQ(renderer.currentTables(text), whole) << edit.name;
    }
}

TEST(TableGrid, GridsOnlyForTheTablesCommonMarkReads)
{
    // Pipe lines CommonMark reads as HTML or code get no grid, whether the renderer reads the whole text or
    // follows the edit that made them so (and the edit that undoes it).
    const QString table = QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n");
    const struct {
        const char* name;
        QString before;
        QString after;
    } cases[] = {
        {"an HTML block", QStringLiteral("<div>\n"), QStringLiteral("</div>\n")},
        {"an HTML comment", QStringLiteral("<!--\n"), QStringLiteral("-->\n")},
        {"a fence of four backticks holding three", QStringLiteral("````\n```\n"), QStringLiteral("````\n")},
    };
    for (const auto& c : cases) {
        const QString plain = QStringLiteral("intro\n\n") + table + QStringLiteral("\nend\n");
        const QString wrapped = QStringLiteral("intro\n\n") + c.before + table + c.after + QStringLiteral("\nend\n");
        TableGridRenderer whole(true, MarkdownHighlighterTheme());
        EXPECT_TRUE(whole.currentTables(wrapped).empty()) << c.name;
        TableGridRenderer following(true, MarkdownHighlighterTheme());
        ASSERT_EQ(following.currentTables(plain).size(), 1u) << c.name;
        EXPECT_TRUE(following.currentTables(wrapped).empty()) << c.name;
        EXPECT_EQ(following.currentTables(plain).size(), 1u) << c.name;
    }
}

TEST(TableGrid, TypingThatChangesWhatTheLinesBelowAreTakesTheirGrids)
{
    // "x" above a table is a paragraph and the table its own block; ">" typed to make "<div>x" opens an HTML
    // block that takes the table in. The key touches one line without a pipe, yet the grid must go, as a full
    // refresh has it, and come back when the key is undone.
    const QString text = QStringLiteral("intro\n\nx\n| a | b |\n|---|---|\n| 1 | 2 |\n\nend\n");
    auto editor = makeEditor(text, 0);
    MarkdownTextView& view = editor->text();
    view.setSelectedRange(TextRange{text.indexOf(u'x'), 0});
    view.refreshTables();
    ASSERT_EQ(view.tableGrid().rendered().size(), 1u);
    QTest::keyClicks(&view, QStringLiteral("<div"));
    ASSERT_EQ(view.tableGrid().rendered().size(), 1u);
    QTest::keyClicks(&view, QStringLiteral(">"));
    ASSERT_TRUE(view.string().contains(QStringLiteral("<div>x\n")));
    EXPECT_TRUE(view.tableGrid().rendered().empty());
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.tableGrid().rendered().size(), 1u);
}

TEST(TableGrid, TypingInTheTableAtTheCaretMovesTheOtherGrids)
{
    const QString text = QStringLiteral("intro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nmiddle\n\n| c | d |\n|---|---|\n| 3 | 4 |\n\nend\n");
    auto editor = makeEditor(text, 0);
    MarkdownTextView& view = editor->text();
    view.refreshTables();
    ASSERT_EQ(view.tableGrid().rendered().size(), 2u);
    auto grids = [&] {
        std::vector<std::pair<TextRange, MarkdownTableGrid::Cells>> out;
        for (const auto& grid : view.tableGrid().rendered())
            out.emplace_back(grid.table.range, grid.cellModels);
        return out;
    };
    // The caret in the first table shows its source; typing there leaves the second grid as a full refresh
    // makes it, moved with the text.
    view.setSelectedRange(TextRange{text.indexOf(QStringLiteral("| 1")) + 3, 0});
    ASSERT_EQ(view.tableGrid().rendered().size(), 1u);
    QTest::keyClicks(&view, QStringLiteral("56"));
    const auto typed = grids();
    view.refreshTables();
    EXPECT_EQ(typed, grids());
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].first.location, view.string().indexOf(QStringLiteral("| c")));
    // Out of the table: its grid shows what was typed.
    view.setSelectedRange(TextRange{0, 0});
    ASSERT_EQ(view.tableGrid().rendered().size(), 2u);
    EXPECT_EQ(view.tableGrid().rendered()[0].cellModels[1][0].text, QStringLiteral("156"));
    // Without focus no table shows its source: an edit in a grid's row shows in the grid at once.
    view.clearFocus();
    view.replace(TextRange{view.string().indexOf(QStringLiteral("| 3")) + 3, 0}, QStringLiteral("7"));
    ASSERT_EQ(view.tableGrid().rendered().size(), 2u);
    EXPECT_EQ(view.tableGrid().rendered()[1].cellModels[1][0].text, QStringLiteral("37"));
}

TEST(TableGrid, PlainTypingMovesThumbnailsAndGridsWithTheText)
{
    // Typing in a line that holds no embed, table or fence is followed without scanning the note again;
    // thumbnails and grids after it then sit where a full refresh puts them. A line that gains embed syntax
    // brings the full refresh back.
    QTemporaryDir dir;
    testsupport::writeFile(dir.filePath(QStringLiteral("pic.png")), pngBytes(40, 30));
    const QString text = QStringLiteral("intro line\n\n![a](pic.png)\nsame paragraph\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nend\n");
    auto editor = makeEditor(text, 3);
    MarkdownTextView& view = editor->text();
    view.setAttachmentBase(dir.path());
    view.refreshTables();
    ASSERT_EQ(view.renderedEmbeds().size(), 1);
    ASSERT_EQ(view.tableGrid().rendered().size(), 1u);
    auto positions = [&] {
        std::vector<TextRange> out;
        for (const auto& embed : view.renderedEmbeds())
            out.push_back(embed.lineRange);
        for (const auto& grid : view.tableGrid().rendered()) {
            out.push_back(grid.table.range);
            for (const auto& row : grid.table.rows)
                out.push_back(row.fullLine);
        }
        return out;
    };
    // Typing before both, in the embed's paragraph, and after a visit to the table (which makes its grid
    // again between edits).
    const std::vector<std::pair<const char*, qsizetype>> typing{{"before both", 3},
                                                                {"in the embed's paragraph", text.indexOf(u"same") + 2},
                                                                {"after a table visit", -1}};
    for (const auto& [name, where] : typing) {
        qsizetype at = where;
        if (at < 0) {
            view.setSelectedRange(TextRange{view.string().indexOf(u"| 1") + 2, 0});
            QTest::keyClicks(&view, QStringLiteral("7"));
            view.setSelectedRange(TextRange{3, 0});
            at = 3;
        }
        view.setSelectedRange(TextRange{at, 0});
        QTest::keyClicks(&view, QStringLiteral("xyz"));
        const std::vector<TextRange> followed = positions();
        view.refreshImageEmbeds();
        EXPECT_EQ(followed, positions()) << name;
        EXPECT_EQ(view.renderedEmbeds().size(), 1) << name;
    }
    // An embed typed into a plain line is found at once.
    view.setSelectedRange(TextRange{0, 0});
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Return);
    view.setSelectedRange(TextRange{0, 0});
    QTest::keyClicks(&view, QStringLiteral("![b](pic.png)"));
    EXPECT_EQ(view.renderedEmbeds().size(), 2);
}

TEST(TableGrid, LosingTheTableRemovesTheRoom)
{
    auto editor = makeEditor(QStringLiteral("x\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"), 0);
    MarkdownTextView& view = editor->text();
    view.refreshTables();
    ASSERT_EQ(view.tableGrid().rendered().size(), 1u);
    view.replace(TextRange{13, 10}, QStringLiteral("plain"));
    EXPECT_TRUE(view.tableGrid().rendered().empty());
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
        if (const BlockPresentation* r = BlockPresentation::find(b)) {
            EXPECT_FALSE(r->tableGap);
            EXPECT_EQ(r->minimumHeight, 0);
        }
}

TEST(TableGrid, EveryWayOfOpeningANoteDrawsItsGridAtTheViewsWidth)
{
    // However the note reaches the editor, before or after the view has its width, the table ends as a grid laid
    // out for that width, its source hidden and room under it, with no edit, click or resize to follow.
    const QString text = QStringLiteral("Above\n\n| Fruit | Colour |\n|---|---|\n| Lime | Green grass |\n\nBelow\n");
    enum class Way { madeWithTheNote, givenWhileItsPageIsHidden, givenAsItsPageComesOnScreen, givenOnceShown };
    for (const Way way :
         {Way::madeWithTheNote, Way::givenWhileItsPageIsHidden, Way::givenAsItsPageComesOnScreen, Way::givenOnceShown}) {
        SCOPED_TRACE(int(way));
        // As in the note pane: the editor on a page of a stack whose other page shows until a note is loaded.
        QWidget window;
        window.resize(900, 700);
        auto* column = new QVBoxLayout(&window);
        auto* stack = new QStackedWidget(&window);
        column->addWidget(stack);
        auto* empty = new QWidget(stack);
        stack->addWidget(empty);
        EditorInputs inputs;
        inputs.notePath = QStringLiteral("Notes/Fruit.md");
        if (way == Way::madeWithTheNote)
            inputs.text = text;
        auto* editor = new EditorView(way == Way::madeWithTheNote ? inputs : EditorInputs{}, stack);
        stack->addWidget(editor);
        const bool hiddenAtFirst = way == Way::givenWhileItsPageIsHidden || way == Way::givenAsItsPageComesOnScreen;
        stack->setCurrentWidget(hiddenAtFirst ? empty : editor);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        inputs.text = text;
        if (way == Way::givenWhileItsPageIsHidden) {
            editor->setInputs(inputs);
            stack->setCurrentWidget(editor);
        } else if (way == Way::givenAsItsPageComesOnScreen) {
            stack->setCurrentWidget(editor);
            editor->setInputs(inputs);
        } else if (way == Way::givenOnceShown) {
            editor->setInputs(inputs);
        }
        MarkdownTextView& view = *editor->textView();
        const auto gridShown = [&] { return view.tableGrid().rendered().size() == 1u; };
        ASSERT_TRUE(test::runsOutWithin(2000, gridShown)) << view.viewport()->width();
        ASSERT_TRUE(test::lazyStylingRunsOut(*editor->coordinator()->highlighter, 2000));
        ASSERT_TRUE(gridShown());
        const TableGridRenderer::Rendered& grid = view.tableGrid().rendered()[0];
        const auto decided = view.tableGrid().decision(grid.table, view, nullptr);
        ASSERT_TRUE(decided);
        EXPECT_EQ(grid.layout, decided->first);
        const QTextBlock header = view.document()->findBlockByNumber(2);
        const QTextBlock last = view.document()->findBlockByNumber(4);
        EXPECT_EQ(BlockPresentation::find(last)->minimumHeight, grid.layout.reservedHeight);
        const QColor faint = editor->coordinator()->highlighter->theme.faint;
        const QColor accent = editor->coordinator()->highlighter->theme.accent;
        EXPECT_EQ(test::styleOf(header, faint, accent), QString(header.length() - 1, u'h'));
        EXPECT_EQ(view.string(), text);
    }
}

TEST(TableGrid, WidthChangesRefreshAtOnceAndADragEndsOnItsLastWidth)
{
    auto editor = makeEditor(QStringLiteral("x\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"), 0, QStringLiteral("Notes/T.md"), false);
    MarkdownTextView& view = editor->text();
    view.refreshTables();
    ASSERT_EQ(view.tableGrid().rendered().size(), 1u);
    QTest::qWait(120); // no earlier width change counts as part of a drag
    // A lone change to a width too narrow for a grid is handled by the next turn of the event loop.
    editor->view->resize(90, 700);
    QApplication::processEvents();
    EXPECT_TRUE(view.tableGrid().rendered().empty());
    // A quick run of changes (a drag) ends with the grid laid out for the last width.
    for (const int width : {300, 200, 700, 900})
        editor->view->resize(width, 700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.tableGrid().rendered().size() == 1u; }, 30000));
    EXPECT_EQ(view.string(), QStringLiteral("x\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"));
}

TEST(TableGrid, ColoursFollowThePalette)
{
    const QPalette original = QApplication::palette();
    auto editor = makeEditor(QStringLiteral("[b](c) x\n\n| [a](u) | b |\n|---|---|\n| 1 | 2 |\n"), 8, QStringLiteral("Notes/T.md"), false);
    MarkdownTextView& view = editor->text();
    view.refreshTables();
    ASSERT_EQ(view.tableGrid().rendered().size(), 1u);
    const auto linkColour = [&] {
        for (const QTextLayout::FormatRange& f : view.document()->firstBlock().layout()->formats())
            if (f.start == 1)
                return f.format.foreground().color();
        return QColor();
    };
    const auto cellColours = [&] {
        QSet<QRgb> colours;
        for (const QTextLayout::FormatRange& f : view.tableGrid().rendered()[0].cells[0][0]->formats())
            colours.insert(f.format.foreground().color().rgba());
        return colours;
    };
    EXPECT_EQ(linkColour(), editor->highlighter().theme.accent);

    // A switch to a dark palette: styled text and grid cells take its colours.
    QPalette dark = original;
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Link, QColor(120, 170, 255));
    QApplication::setPalette(dark);
    QApplication::processEvents();
    EXPECT_EQ(editor->highlighter().theme.accent, QColor(120, 170, 255));
    EXPECT_EQ(editor->highlighter().theme.text, QColor(230, 230, 230));
    EXPECT_EQ(linkColour(), QColor(120, 170, 255));
    EXPECT_TRUE(cellColours().contains(QColor(120, 170, 255).rgba()));
    EXPECT_TRUE(editor->saves.isEmpty());
    EXPECT_FALSE(view.document()->isUndoAvailable());

    QApplication::setPalette(original);
    QApplication::processEvents();
    EXPECT_EQ(linkColour(), original.color(QPalette::Link));
}

} // namespace
} // namespace vesk
