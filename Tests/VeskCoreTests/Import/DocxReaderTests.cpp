// The Word document reader: document XML cases by element, packages made in the test (missing parts,
// truncated XML, an entity bomb, media order), and documents written by pandoc and LibreOffice read against
// pandoc's own plain text.

#include "Import/DocxReader.h"
#include "Import/ImportModel.h"
#include "TestSupport/TestFiles.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

QByteArray documentWith(const char* body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                      "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                      "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
                      "xmlns:v=\"urn:schemas-microsoft-com:vml\"><w:body>")
        + body + "</w:body></w:document>";
}

struct DocxCase {
    const char* name;
    const char* body;
    const char16_t* markdown;
};

class DocxDocumentTest : public ::testing::TestWithParam<DocxCase> {};

TEST_P(DocxDocumentTest, Converts)
{
    const QHash<QString, QString> relationships{{"rId5", "https://example.org/a_b"}};
    const std::optional<QString> markdown = DocxReader::markdownOfDocumentXML(documentWith(GetParam().body), relationships);
    ASSERT_TRUE(markdown);
    EXPECT_EQ(*markdown, QString::fromUtf16(GetParam().markdown));
}

#define P(text) "<w:p><w:r><w:t>" text "</w:t></w:r></w:p>"
#define STYLED(style, text) "<w:p><w:pPr><w:pStyle w:val=\"" style "\"/></w:pPr><w:r><w:t>" text "</w:t></w:r></w:p>"
#define ITEM(left, text) "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/></w:numPr><w:ind w:left=\"" left "\"/></w:pPr><w:r><w:t>" text "</w:t></w:r></w:p>"

INSTANTIATE_TEST_SUITE_P(
    Paragraphs, DocxDocumentTest,
    ::testing::Values(
        DocxCase{"onlyEmptyParagraphs", "<w:p/><w:p></w:p><w:p><w:r><w:t> </w:t></w:r></w:p>", u""},
        DocxCase{"emptyParagraphsBetween", P("a") "<w:p/><w:p/><w:p/>" P("b"), u"a\n\nb"},
        DocxCase{"headingAfterParagraph", P("plain") STYLED("Heading2", "Head") P("next"), u"plain\n\n## Head\n\nnext"},
        DocxCase{"titleAndSubtitle", STYLED("Title", "T") STYLED("Subtitle", "S"), u"# T\n\n# S"},
        DocxCase{"headingLevels", STYLED("Heading0", "a") STYLED("Heading9", "b") STYLED("Heading12", "c") STYLED("H2", "d"),
                 u"# a\n\n###### b\n\n# c\n\n## d"},
        DocxCase{"notHeadings", STYLED("Heading", "a") STYLED("Hyperlink", "b") STYLED("Normal", "c"), u"a\n\nb\n\nc"},
        DocxCase{"escapedButLineStartsKept", P("# not *bold* [x] `c` a_b") P("- dash"),
                 u"# not \\*bold\\* \\[x\\] \\`c\\` a\\_b\n\n- dash"},
        DocxCase{"outsideTextIgnored", "<w:p><w:r>stray<w:t>kept</w:t></w:r></w:p>", u"kept"},
        DocxCase{"tabAndBreak", "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>", u"a b  \nc"},
        DocxCase{"tabStopDefinitionsVanishAtTheStart",
                 "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>x</w:t></w:r></w:p>", u"x"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Lists, DocxDocumentTest,
    ::testing::Values(
        DocxCase{"indentLevels", ITEM("0", "a") ITEM("720", "b") ITEM("1440", "c") ITEM("2159", "d") ITEM("2160", "e")
                                     ITEM("5040", "f") ITEM("99999", "g") ITEM("-720", "h") ITEM("x1", "i"),
                 u"- a\n- b\n  - c\n  - d\n    - e\n            - f\n            - g\n- h\n- i"},
        DocxCase{"listWithoutIndent", "<w:p><w:pPr><w:numPr/></w:pPr><w:r><w:t>a</w:t></w:r></w:p>" P("after"), u"- a\n\nafter"},
        DocxCase{"paragraphBeforeList", P("intro") ITEM("0", "a"), u"intro\n\n- a"},
        DocxCase{"numberedHeadingKeepsListState",
                 ITEM("0", "a") "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:numPr/></w:pPr><w:r><w:t>H</w:t></w:r></w:p>" P("x"),
                 u"- a\n\n# H\n\nx"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Runs, DocxDocumentTest,
    ::testing::Values(
        DocxCase{"boldWithoutValue", "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>x</w:t></w:r></w:p>", u"**x**"},
        DocxCase{"offValues",
                 "<w:p><w:r><w:rPr><w:b w:val=\"0\"/></w:rPr><w:t>a</w:t></w:r><w:r><w:rPr><w:b w:val=\"FALSE\"/></w:rPr><w:t>b</w:t></w:r>"
                 "<w:r><w:rPr><w:b w:val=\"None\"/></w:rPr><w:t>c</w:t></w:r><w:r><w:rPr><w:b w:val=\"off\"/></w:rPr><w:t>d</w:t></w:r>"
                 "<w:r><w:rPr><w:b w:val=\"on\"/></w:rPr><w:t>e</w:t></w:r></w:p>",
                 u"abcd**e**"},
        DocxCase{"allThree", "<w:p><w:r><w:rPr><w:b/><w:i/><w:strike/></w:rPr><w:t>a*b</w:t></w:r></w:p>", u"***~~a\\*b~~***"},
        DocxCase{"doubleStrikeAndItalic", "<w:p><w:r><w:rPr><w:i/><w:dstrike/></w:rPr><w:t>x</w:t></w:r></w:p>", u"*~~x~~*"},
        DocxCase{"paragraphMarkPropertiesLastUntilFirstRunEnds",
                 "<w:p><w:pPr><w:rPr><w:b/></w:rPr></w:pPr><w:r><w:t>a</w:t></w:r><w:r><w:t>b</w:t></w:r></w:p>", u"**a**b"},
        DocxCase{"trackedDeletionDroppedInsertionKept",
                 "<w:p><w:r><w:t>keep </w:t></w:r><w:del><w:r><w:delText>gone</w:delText><w:t>also gone</w:t></w:r></w:del>"
                 "<w:ins><w:r><w:t>new</w:t></w:r></w:ins></w:p>",
                 u"keep new"},
        DocxCase{"fieldInstructionHidden",
                 "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>"
                 "<w:r><w:t>7</w:t></w:r></w:p>",
                 u"7"},
        DocxCase{"eachPieceWrapped", "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t><w:t>b</w:t></w:r></w:p>", u"**a****b**"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Links, DocxDocumentTest,
    ::testing::Values(
        DocxCase{"relationship", "<w:p><w:hyperlink r:id=\"rId5\"><w:r><w:t>site</w:t></w:r></w:hyperlink></w:p>",
                 u"[site](https://example.org/a_b)"},
        DocxCase{"anchor", "<w:p><w:r><w:t>see </w:t></w:r><w:hyperlink w:anchor=\"top\"><w:r><w:t>top</w:t></w:r></w:hyperlink></w:p>",
                 u"see [top](#top)"},
        DocxCase{"unknownIdStaysPlain", "<w:p><w:hyperlink r:id=\"rId9\"><w:r><w:t>plain</w:t></w:r></w:hyperlink></w:p>", u"plain"},
        DocxCase{"noText", "<w:p><w:r><w:t>a</w:t></w:r><w:hyperlink r:id=\"rId5\"></w:hyperlink></w:p>", u"a"},
        DocxCase{"boldLinkText", "<w:p><w:hyperlink r:id=\"rId5\"><w:r><w:rPr><w:b/></w:rPr><w:t>b</w:t></w:r></w:hyperlink></w:p>",
                 u"[**b**](https://example.org/a_b)"}),
    [](const auto& info) { return std::string(info.param.name); });

#define CELL(text) "<w:tc><w:p><w:r><w:t>" text "</w:t></w:r></w:p></w:tc>"

INSTANTIATE_TEST_SUITE_P(
    Tables, DocxDocumentTest,
    ::testing::Values(
        DocxCase{"paddedToWidest", P("before") "<w:tbl><w:tr>" CELL("a") CELL("b") "</w:tr><w:tr>" CELL("c") CELL("d|e") CELL("f") "</w:tr></w:tbl>" P("after"),
                 u"before\n\n| a | b |  |\n| --- | --- | --- |\n| c | d\\|e | f |\n\nafter"},
        DocxCase{"oneCell", "<w:tbl><w:tr>" CELL("x") "</w:tr></w:tbl>", u"| x |\n| --- |"},
        DocxCase{"rowsWithoutCells", "<w:tbl><w:tr></w:tr></w:tbl>" P("a"), u"a"},
        DocxCase{"paragraphsInACell",
                 "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:pPr><w:tabs><w:tab/></w:tabs></w:pPr><w:r><w:t>two</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
                 u"| one  two |\n| --- |"},
        DocxCase{"headingInsideTableNotWritten",
                 "<w:tbl><w:tr><w:tc><w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>h</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
                 u"| h |\n| --- |"},
        DocxCase{"nestedTableFolded",
                 "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p><w:tbl><w:tr>" CELL("a") CELL("b") "</w:tr><w:tr>" CELL("c") CELL("d")
                 "</w:tr></w:tbl></w:tc></w:tr></w:tbl>",
                 u"| x a \\| b / c \\| d |\n| --- |"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    TextBoxes, DocxDocumentTest,
    ::testing::Values(
        // Every branch of a markup-compatibility choice is read: a text box with its fallback comes twice.
        DocxCase{"fallbackTextTwice",
                 "<w:p><w:r><mc:AlternateContent><mc:Choice><w:drawing><wps:txbx><w:txbxContent>" P("boxed")
                 "</w:txbxContent></wps:txbx></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox><w:txbxContent>" P("boxed")
                 "</w:txbxContent></v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r><w:r><w:t>rest</w:t></w:r></w:p>",
                 u"boxed\n\nboxed\n\nrest"},
        DocxCase{"outerTextBeforeBoxDropped",
                 "<w:p><w:r><w:t>lost</w:t></w:r><w:r><w:txbxContent>" P("inner") "</w:txbxContent></w:r><w:r><w:t>tail</w:t></w:r></w:p>",
                 u"inner\n\ntail"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DocxDocument, NotWellFormedGivesNothing)
{
    EXPECT_EQ(DocxReader::markdownOfDocumentXML(documentWith(P("a")).chopped(20), {}), std::nullopt);
    EXPECT_EQ(DocxReader::markdownOfDocumentXML("<w:document><w:body>&undefined;</w:body></w:document>", {}), std::nullopt);
}

TEST(DocxRelationships, CollectsIdAndTargetOfRelationshipElements)
{
    const QByteArray xml = "<?xml version=\"1.0\"?><Relationships xmlns=\"x\">"
                           "<Relationship Id=\"rId1\" Type=\"t\" Target=\"https://a.org\" TargetMode=\"External\"/>"
                           "<Relationship Id=\"rId2\" Target=\"media/image1.png\"/><Relationship Id=\"rId1\" Target=\"later\"/>"
                           "<Relationship id=\"lower\" Target=\"x\"/><Other Id=\"o\" Target=\"y\"/></Relationships>";
    EXPECT_EQ(DocxReader::relationshipsOfXML(xml), (QHash<QString, QString>{{"rId1", "later"}, {"rId2", "media/image1.png"}}));
    EXPECT_TRUE(DocxReader::relationshipsOfXML(xml.chopped(5)).isEmpty()) << "a damaged part counts as none";
}

// ---- Packages ----

const char* const packageMaker = R"PY(
import os, sys, zipfile
out, document = sys.argv[1], open(sys.argv[2], "rb").read()
rels = b'<?xml version="1.0"?><Relationships xmlns="x"><Relationship Id="rId5" Target="https://example.org/p"/></Relationships>'
def package(name, parts):
    with zipfile.ZipFile(os.path.join(out, name), "w") as z:
        for part, data in parts:
            z.writestr(part, data)
package("full.docx", [("word/document.xml", document), ("word/_rels/document.xml.rels", rels),
                      ("word/media/image10.png", b"10"), ("word/media/image2.png", b"2"), ("word/media/Image1.png", b"1")])
package("norels.docx", [("word/document.xml", document)])
package("nodocument.docx", [("word/styles.xml", b"<styles/>")])
package("truncated.docx", [("word/document.xml", document[: len(document) // 2])])
bomb = (b'<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">'
        + b"".join(b'<!ENTITY %s "%s">' % (bytes([98 + i]), (b"&%s;" % bytes([97 + i])) * 10) for i in range(8))
        + b']><w:document xmlns:w="w"><w:body><w:p><w:r><w:t>&i;</w:t></w:r></w:p></w:body></w:document>')
package("bomb.docx", [("word/document.xml", bomb)])
external = (b'<?xml version="1.0"?><!DOCTYPE d [<!ENTITY x SYSTEM "file:///etc/passwd">]>'
            b'<w:document xmlns:w="w"><w:body><w:p><w:r><w:t>&x;</w:t></w:r></w:p></w:body></w:document>')
package("external.docx", [("word/document.xml", external)])
open(os.path.join(out, "notzip.docx"), "wb").write(b"plain text")
)PY";

class DocxPackageTest : public testsupport::TempDirTest {
protected:
    // The packages are built once per suite; each test converts into its own scratch folder.
    static void SetUpTestSuite()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return;
        packages = new QTemporaryDir();
        const QString document = packages->path() + QStringLiteral("/document.xml");
        testsupport::writeFile(document, documentWith("<w:p><w:hyperlink r:id=\"rId5\"><w:r><w:t>link</w:t></w:r></w:hyperlink></w:p>"));
        QProcess maker;
        maker.start(python, {QStringLiteral("-c"), QString::fromUtf8(packageMaker), packages->path(), document});
        if (!maker.waitForFinished(60000) || maker.exitCode() != 0) {
            makerError = maker.readAllStandardError();
            delete packages;
            packages = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete packages;
        packages = nullptr;
    }

    void SetUp() override
    {
        TempDirTest::SetUp();
        if (!packages && makerError.isEmpty())
            GTEST_SKIP() << "python3 is needed to build the packages";
        ASSERT_TRUE(packages) << makerError.toStdString();
        QDir().mkpath(path(QStringLiteral("scratch")));
    }
    QString package(const char* name) const { return packages->path() + u'/' + QString::fromUtf8(name); }
    DocxReader::Result convert(const char* name) const { return DocxReader::convert(package(name), path(QStringLiteral("scratch"))); }

    static inline QTemporaryDir* packages = nullptr;
    static inline QByteArray makerError;
};

TEST_F(DocxPackageTest, MediaInNaturalOrderAndLinksThroughRelationships)
{
    const DocxReader::Result result = convert("full.docx");
    EXPECT_EQ(result.markdown, QStringLiteral("[link](https://example.org/p)"));
    ASSERT_EQ(result.media.size(), 3);
    QStringList names;
    for (const QString& file : result.media) {
        names.append(QFileInfo(file).fileName());
        EXPECT_TRUE(file.startsWith(path(QStringLiteral("scratch/")))) << "media stay in the scratch folder";
        EXPECT_TRUE(QFileInfo::exists(file));
    }
    EXPECT_EQ(names, (QStringList{"Image1.png", "image2.png", "image10.png"}));
}

TEST_F(DocxPackageTest, ExternalEntityNeverResolved)
{
    const DocxReader::Result result = convert("external.docx");
    EXPECT_FALSE(result.markdown.contains(QStringLiteral("root"))) << result.markdown.toStdString();
}

TEST_F(DocxPackageTest, WithoutRelationshipsOrMedia)
{
    const DocxReader::Result result = convert("norels.docx");
    EXPECT_EQ(result.markdown, QStringLiteral("link"));
    EXPECT_TRUE(result.media.isEmpty());
}

struct DocxFailureCase {
    const char* package;
    ImportError::Kind kind;
    const char16_t* sentence; // empty: only the kind and the opening are checked
};

class DocxPackageFailureTest : public DocxPackageTest, public ::testing::WithParamInterface<DocxFailureCase> {};

TEST_P(DocxPackageFailureTest, FailsWithTheSentence)
{
    const DocxFailureCase& c = GetParam();
    // A failed conversion keeps nothing in the scratch folder.
    struct EmptyAfter {
        QString folder;
        ~EmptyAfter() { EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)); }
    } emptyAfter{path(QStringLiteral("scratch"))};
    try {
        convert(c.package);
        FAIL() << "converted " << c.package;
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), c.kind);
        if (*c.sentence)
            EXPECT_EQ(error.description(), QString::fromUtf16(c.sentence));
        else
            EXPECT_TRUE(error.description().startsWith(QStringLiteral("Couldn't unpack \"") + QString::fromUtf8(c.package) + u'"'));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocxPackageFailureTest,
    ::testing::Values(
        DocxFailureCase{"nodocument.docx", ImportError::Kind::unreadableSource,
                        u"\"nodocument.docx\" isn't a Word document Vesk can read. Re-export it from OneNote as Word Document (.docx)."},
        DocxFailureCase{"truncated.docx", ImportError::Kind::unreadableSource, u"\"truncated.docx\" is damaged and couldn't be read."},
        DocxFailureCase{"bomb.docx", ImportError::Kind::unreadableSource, u"\"bomb.docx\" is damaged and couldn't be read."},
        DocxFailureCase{"notzip.docx", ImportError::Kind::toolFailed, u""}),
    [](const auto& info) {
        std::string name = info.param.package;
        return name.substr(0, name.find('.'));
    });

// ---- Documents no one here wrote ----

// Runs of letters and digits, in order: what both texts must say, whatever their markup.
QStringList docxWords(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"));
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();)
        words.append(it.next().captured());
    return words;
}

class DocxOracleTest : public testsupport::TempDirTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DocxOracleTest, SameWordsAsPandocPlainText)
{
    const QString pandoc = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
    if (pandoc.isEmpty())
        GTEST_SKIP() << "pandoc is not installed";
    const QString fixture = QStringLiteral(VESK_FIXTURES_DIR "/Docx/") + QString::fromUtf8(GetParam());
    QProcess process;
    process.start(pandoc, {QStringLiteral("-f"), QStringLiteral("docx"), QStringLiteral("-t"), QStringLiteral("plain"), fixture});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Every list item is written as "- ": pandoc's item numbers are not words of the document.
    static const QRegularExpression itemNumber(QStringLiteral("^\\s*\\d+\\.\\s"), QRegularExpression::MultilineOption);
    QStringList expected = docxWords(QString::fromUtf8(process.readAllStandardOutput()).remove(itemNumber));
    const DocxReader::Result result = DocxReader::convert(fixture, dir.path());
    QStringList ours = docxWords(result.markdown);
    ASSERT_GT(expected.size(), 30);
    // Link targets are ours alone (pandoc's plain text drops them).
    static const QRegularExpression target(QStringLiteral("\\]\\([^)]*\\)"));
    ours = docxWords(QString(result.markdown).replace(target, QStringLiteral("]")));
    // Tables are laid out in columns by pandoc: the words agree, their order across cells need not.
    expected.sort();
    ours.sort();
    EXPECT_EQ(ours.join(u' '), expected.join(u' ')) << result.markdown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DocxOracleTest, ::testing::Values("pandoc-sample.docx", "libreoffice-sample.docx"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('-'));
                         });

} // namespace
