// The Word document builder: runs, properties, blocks and relationships as exact XML, then a whole export
// read by outside programs (unzip, zipinfo, xmllint, python-docx, pandoc, LibreOffice).

#include "Export/DOCXBuilder.h"
#include "Export/Exporter.h"
#include "Export/ZipArchive.h"
#include "Export/ZipFileWriter.h"

#include "ExportTestVault.h"

using namespace vesk;
using namespace vesk::exporttest;

namespace {

// Parses Markdown into blocks and returns the body XML alone. Each call has its own builder, so
// relationship ids and text from one case can't reach the next.
QString bodyOf(const char* markdown)
{
    DOCXBuilder builder;
    builder.append(MarkupParser::blocks(QString::fromUtf8(markdown)), 0);
    return builder.body();
}

TEST(DOCXBuilderTest, Escaping)
{
    // The apostrophe stays as it is while the double quote is escaped, so escaped text fits
    // element content and attributes in double quotes, but not attributes in single quotes.
    EXPECT_EQ(DOCXBuilder::escape(u"a&b<c>\"d'e"), QStringLiteral("a&amp;b&lt;c&gt;&quot;d'e"));
    // Mixes characters XML 1.0 forbids with ones it allows. Tab becomes a space and CR LF becomes
    // one space, not two. U+000C, U+0001, U+FFFE, U+FFFF and the lone surrogate U+DC00 vanish. The
    // emoji after that surrogate is a valid pair and must survive, as must U+007F, which XML
    // permits.
    const QString controls = QStringLiteral("x\ty") + QChar(0x0C) + QStringLiteral("z\r\nw") + QChar(0x01) + QChar(0xFFFE)
        + QChar(0xFFFF) + QChar(0xDC00) + QStringLiteral("\U0001F600") + QChar(0x7F);
    EXPECT_EQ(DOCXBuilder::escape(controls), QStringLiteral("x yz w\U0001F600") + QChar(0x7F));
}

TEST(DOCXBuilderTest, Runs)
{
    DOCXBuilder builder;
    DOCXBuilder::RunStyle none;
    // Empty text gives no run at all, even an empty one, so callers may pass it without a check.
    EXPECT_EQ(DOCXBuilder::run(QString(), none), QString());
    DOCXBuilder::RunStyle all{true, true, true, true, true, true, 18};
    // The comparison fixes the order of the elements as well as their presence: WordprocessingML
    // defines the run properties as a sequence, so moving one can make the document invalid. Sizes
    // are in half-points, so 18 is 9 pt, and szCs repeats it for complex scripts.
    EXPECT_EQ(all.xml(), QStringLiteral("<w:rPr><w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\" w:cs=\"Menlo\"/><w:b/><w:i/><w:strike/>"
                                        "<w:color w:val=\"0563C1\"/><w:sz w:val=\"18\"/><w:szCs w:val=\"18\"/>"
                                        "<w:highlight w:val=\"yellow\"/><w:u w:val=\"single\"/></w:rPr>"));
    // An image becomes an italic placeholder with its alternative text, or with its path when that
    // text is empty. A wikilink shows its alias. The two spaces in "a  b" stay because each text
    // element carries xml:space="preserve".
    const auto inlines = MarkupParser::inlines(u"![Chart](c.png) ![](p/x.png) [[Note#H|al]] a  b");
    EXPECT_EQ(builder.runs(inlines, none),
              QStringLiteral("<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">[image: Chart]</w:t></w:r>"
                             "<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
                             "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">[image: p/x.png]</w:t></w:r>"
                             "<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
                             "<w:r><w:t xml:space=\"preserve\">al</w:t></w:r>"
                             "<w:r><w:t xml:space=\"preserve\"> a  b</w:t></w:r>"));
}

TEST(DOCXBuilderTest, Relationships)
{
    DOCXBuilder builder;
    // Links [a] and [b] differ only by a space before the address, so they must share one
    // relationship. The fragment link and the javascript, vbscript, file and data addresses get
    // none, and the mixed case of "JavaScript" must not matter. [g] is therefore the second
    // address.
    const auto inlines = MarkupParser::inlines(
        u"[a](https://x.org/?a=1&b=2) [b]( https://x.org/?a=1&b=2) [c](#here) [d](JavaScript:alert(1)) "
        u"<vbscript://x> [e](file:///etc/passwd) [f](data:text/plain,x) [g](https://y.org)");
    // Building the runs is also what registers the addresses, so this has to come before
    // hyperlinks() and documentRelationships() are read.
    const QString xml = builder.runs(inlines, {});
    EXPECT_EQ(xml.count(QStringLiteral("<w:hyperlink r:id=\"rId1\">")), 2);
    EXPECT_EQ(xml.count(QStringLiteral("<w:hyperlink r:id=\"rId2\">")), 1);
    // Two uses of rId1 and one of rId2 make three, which shows that no refused address got a
    // hyperlink element under another id.
    EXPECT_EQ(xml.count(QStringLiteral("<w:hyperlink")), 3);
    ASSERT_EQ(builder.hyperlinks().size(), 2u);
    EXPECT_TRUE(builder.documentRelationships().contains(
        QStringLiteral("<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
                       "Target=\"https://x.org/?a=1&amp;b=2\" TargetMode=\"External\"/>")));
    // Without links the part is still a complete Relationships document, only with no entries.
    EXPECT_EQ(DOCXBuilder().documentRelationships(),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>"));
}

TEST(DOCXBuilderTest, TitleAndProperties)
{
    // An empty title still writes its paragraph, with the spacing but no run.
    DOCXBuilder empty;
    empty.title(QString());
    EXPECT_EQ(empty.body(), QStringLiteral("<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"200\"/></w:pPr></w:p>"));

    DOCXBuilder builder;
    // One property for each form a value can take: a list is joined with commas and its null left
    // out, 2.5 keeps its fraction, 4 gets no decimals, and a key without a value shows its label
    // alone.
    builder.properties(FrontmatterDoc(u"---\nlist: [3, a, true, null]\nhalf: 2.5\nfour: 4\nnothing:\n---\nbody"));
    const QString body = builder.body();
    EXPECT_TRUE(body.contains(QStringLiteral("list: </w:t></w:r><w:r><w:rPr><w:sz w:val=\"18\"/><w:szCs w:val=\"18\"/></w:rPr>"
                                             "<w:t xml:space=\"preserve\">3, a, true</w:t></w:r>")));
    EXPECT_TRUE(body.contains(QStringLiteral(">2.5</w:t>")));
    EXPECT_TRUE(body.contains(QStringLiteral(">4</w:t>")));
    EXPECT_TRUE(body.contains(QStringLiteral("<w:t xml:space=\"preserve\">nothing: </w:t></w:r></w:p>")));
    // The bordered empty paragraph is the rule that closes the properties. As the body ends with
    // it, the note's own text after the frontmatter is not written here; that takes a separate
    // append().
    EXPECT_TRUE(body.endsWith(QStringLiteral("<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"BFBFBF\"/></w:pBdr>"
                                             "<w:spacing w:before=\"0\" w:after=\"200\"/></w:pPr></w:p>")));
    // Without frontmatter nothing is written, the closing rule included.
    DOCXBuilder none;
    none.properties(FrontmatterDoc(u"no frontmatter"));
    EXPECT_EQ(none.body(), QString());
}

TEST(DOCXBuilderTest, Blocks)
{
    // A piece of Markdown and a fragment its body must contain. The same Markdown appears in
    // several rows when more than one part of its output matters.
    struct Row {
        const char* markdown;
        const char* contains;
    };
    // List markers are written as text, so the second item of a list starting at 3 reads "4. ".
    // Each list level indents by 360: the nested item has 720. A list item that starts with code
    // puts its bullet in a paragraph of its own before the shaded ones. A blank code line holds
    // one space. The empty paragraph after a table keeps it apart from whatever follows, since
    // Word joins tables that touch.
    const Row rows[] = {
        {"3. a\n4. b", "<w:t xml:space=\"preserve\">4. </w:t>"},
        {"- [x] done", "<w:t xml:space=\"preserve\">\xE2\x80\xA2 \xE2\x98\x91 </w:t></w:r><w:r><w:rPr><w:strike/></w:rPr><w:t xml:space=\"preserve\">done</w:t>"},
        {"- a\n  - b", "<w:ind w:left=\"720\"/></w:pPr><w:r><w:t xml:space=\"preserve\">\xE2\x80\xA2 </w:t></w:r><w:r><w:t xml:space=\"preserve\">b</w:t>"},
        {"- ```\n  code\n  ```", "<w:ind w:left=\"360\"/></w:pPr><w:r><w:t xml:space=\"preserve\">\xE2\x80\xA2 </w:t></w:r></w:p><w:p><w:pPr><w:shd"},
        {"```\na\n\nb\n```", "<w:t xml:space=\"preserve\"> </w:t>"},
        {"> [!tip] Title\n> x", "<w:ind w:left=\"360\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Title</w:t></w:r></w:p>"},
        {"a|b\n-|:-:\n1|2|3", "<w:gridCol w:w=\"4500\"/><w:gridCol w:w=\"4500\"/></w:tblGrid>"},
        {"a|b\n-|:-:\n1|2|3", "</w:tbl><w:p/>"},
        {"a|b\n-|:-:\n1|2|3", "<w:jc w:val=\"center\"/>"},
        {"---", "<w:spacing w:before=\"160\" w:after=\"160\"/>"},
    };
    for (const Row& row : rows)
        EXPECT_TRUE(bodyOf(row.markdown).contains(QString::fromUtf8(row.contains))) << row.markdown << "\n"
                                                                                   << bodyOf(row.markdown).toStdString();
    // Markdown headings have at most six hashes, so nine make an ordinary paragraph that keeps
    // them.
    EXPECT_TRUE(bodyOf("######### x").contains(QStringLiteral("<w:t xml:space=\"preserve\">######### x</w:t>")));
    EXPECT_TRUE(bodyOf("# x").contains(QStringLiteral("<w:sz w:val=\"40\"/>")));
    EXPECT_TRUE(bodyOf("###### x").contains(QStringLiteral("<w:sz w:val=\"22\"/>")));
    // The parser can't produce levels 9 and 0, so these blocks are made by hand. Levels outside 1
    // to 6 are clamped: 9 takes the size of level 6 (22) and 0 that of level 1 (40).
    MarkupBlock deep;
    deep.kind = MarkupBlock::Kind::heading;
    deep.level = 9;
    deep.inlines = {MarkupInline::plain(QStringLiteral("x"))};
    MarkupBlock flat = deep;
    flat.level = 0;
    DOCXBuilder clamped;
    clamped.append({deep, flat}, 0);
    EXPECT_TRUE(clamped.body().contains(QStringLiteral("<w:sz w:val=\"22\"/>")));
    EXPECT_TRUE(clamped.body().contains(QStringLiteral("<w:sz w:val=\"40\"/>")));
    // One shaded paragraph for each code line, the blank one included, so the shading has no gap.
    EXPECT_EQ(bodyOf("```\na\n\nb\n```").count(QStringLiteral("<w:shd ")), 3);
    // A header of two cells and a row of three: the row's third cell is dropped, as GitHub's tables read it.
    EXPECT_EQ(bodyOf("a|b\n-|-\n1|2|3").count(QStringLiteral("<w:tc>")), 4);
}

// The note of the HTML export's CommonMark cases as a Word document: raw HTML is the text it shows, never
// markup written out as text, and nothing of a script or comment; code stays code; the lists are two.
TEST(DOCXBuilderTest, CommonMarkNote)
{
    // Only an ordered list starting at 1 may interrupt a paragraph, so the line with "14." stays
    // text. Changing the marker from "-" to "+" starts a second list.
    const QString body = bodyOf("The number of windows is\n14.  The number of doors is 6.\n\n    indented code\n\n"
                                "- a\n+ b\n\n<small>small</small> <kbd>Ctrl</kbd> <!-- hidden --> <script>gone()</script>\n\n"
                                "<div>\n<b>block</b> &amp; <!-- hidden -->\n</div>\n\n[x][ref]\n\n[ref]: https://e.org \"T\"");
    EXPECT_TRUE(body.contains(QStringLiteral(">The number of windows is</w:t>"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral(">14.  The number of doors is 6.</w:t>")));
    EXPECT_FALSE(body.contains(QStringLiteral(">14. </w:t>")));
    EXPECT_TRUE(body.contains(QStringLiteral("<w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\" w:cs=\"Menlo\"/><w:sz w:val=\"18\"/>"
                                             "<w:szCs w:val=\"18\"/></w:rPr><w:t xml:space=\"preserve\">indented code</w:t>")));
    EXPECT_EQ(body.count(QStringLiteral(">\u2022 </w:t>")), 2);
    // Text inside raw HTML remains, and the entity is decoded and then escaped again for XML. The
    // last fragment shows that the reference link was resolved to a hyperlink.
    for (const char* shown : {">small</w:t>", ">Ctrl</w:t>", ">block &amp;</w:t>", ">x</w:t></w:r></w:hyperlink>"})
        EXPECT_TRUE(body.contains(QString::fromUtf8(shown))) << shown << "\n" << body.toStdString();
    // "&lt;" and "small&gt;" would appear if a tag were written out as text; the other words would
    // appear if a comment or script left something behind.
    for (const char* hidden : {"hidden", "gone", "&lt;", "script", "small&gt;"})
        EXPECT_FALSE(body.contains(QString::fromUtf8(hidden))) << hidden << "\n" << body.toStdString();
}

// Streamed to a file, the package is the one archive() makes, whether the title and properties came before
// the streaming began or after; an export writes that same package.
TEST(DOCXBuilderTest, StreamedPackageIsTheOneMadeInMemory)
{
    // The archive stores a time for its entries, so both packages need the same fixed moment to be
    // equal byte for byte.
    const QDateTime moment(QDate(2026, 3, 1), QTime(9, 30, 0));
    const QString markdown = QStringLiteral("# Head\n\nText [a](https://example.com/a) and [b](https://example.com/b).\n\n"
                                            "- one\n- two\n\n| x | y |\n|---|---|\n| 1 | [a](https://example.com/a) |\n");
    const FrontmatterDoc doc(QStringLiteral("---\ntags: [a, b]\n---\n") + markdown);
    for (bool streamFirst : {true, false}) {
        SCOPED_TRACE(streamFirst ? "streamed first" : "title before streaming");
        DOCXBuilder memory;
        memory.title(QStringLiteral("Plan"));
        memory.properties(doc);
        memory.append(MarkupParser::blocks(doc.body), 0);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/p.docx");
        ZipFileWriter zip(path, moment);
        DOCXBuilder streamed;
        // Streaming from the start covers a title and properties written while the stream is open.
        // In the other turn they are already in the builder when stream() is called, and must
        // still reach the file ahead of the blocks.
        if (streamFirst)
            streamed.stream(zip);
        streamed.title(QStringLiteral("Plan"));
        streamed.properties(doc);
        if (!streamFirst)
            streamed.stream(zip);
        // The streamed builder gets one block per append() call and the other gets them all in
        // one. Equal packages show that the output doesn't depend on how blocks are grouped.
        MarkupParser::forEachBlock(doc.body, [&streamed](MarkupBlock&& block) {
            std::vector<MarkupBlock> one;
            one.push_back(std::move(block));
            streamed.append(one, 0);
        });
        // The file is compared only after this call completes the package.
        streamed.finishStream();
        // The note has three links but two addresses, as the table repeats the one from the
        // paragraph.
        EXPECT_EQ(streamed.hyperlinks().size(), 2u);
        EXPECT_EQ(testsupport::readFile(path), memory.archive(moment));
    }
}

// Adds nothing to the shared fixture; TEST_F needs the class to give these tests a suite name of
// their own.
class DOCXExportTest : public ExportVaultTest {};

TEST_F(DOCXExportTest, ExportWritesThePackageMadeInMemory)
{
    const QByteArray text = "---\nscore: 2\n---\n# Title\n\nSee [site](https://example.com/x).\n\n> quoted\n";
    put(QStringLiteral("Plan.md"), text);
    const Note note = vault().enumerateNotes().front();
    const QDateTime moment(QDate(2026, 3, 1), QTime(9, 30, 0));
    ExportOptions options;
    // The package built by hand below contains the properties, so the export must include them
    // too.
    options.includeFrontmatter = true;
    Exporter exporter(vault(), options);
    // A fixed clock gives the export the same entry times as archive(moment); the real time would
    // make the bytes differ.
    exporter.setClock([moment] { return moment; });
    const QString docx = exporter.exportNote(note, ExportFormat::docx, out());
    DOCXBuilder memory;
    // The title is the note's file name without its extension, not its "# Title" heading.
    memory.title(QStringLiteral("Plan"));
    const FrontmatterDoc doc{QString::fromUtf8(text)};
    memory.properties(doc);
    memory.append(MarkupParser::blocks(doc.body), 0);
    EXPECT_EQ(testsupport::readFile(docx), memory.archive(moment));
    // Nothing but the document is left in the destination.
    EXPECT_EQ(QDir(out()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Plan.docx")});
}

TEST_F(DOCXExportTest, OutsideReadersOpenIt)
{
    // The "&" in the name has to survive both as a file name and as title text in XML. The control
    // characters, U+FFFE and U+FFFF would each make the document malformed if they got through,
    // and the second link has an address that must not be exported.
    put(QStringLiteral("R&D Plan.md"),
        QByteArray("---\ntags: [a, b]\nscore: 2.5\n---\n# Heading \x01\n\nText with \x02 control \xEF\xBF\xBE and \xEF\xBF\xBF.\n\n"
                   "| Name | Link |\n|:--|--:|\n| one | [site](https://example.com/a?b=1&c=2) |\n| two | [bad](javascript:alert(1)) |\n\n"
                   "- [ ] task\n- [x] done\n\n> [!note] Callout\n> quoted\n\n```\ncode \x03 line\n```\n"));
    // The vault holds one note, so the loop ends with that one.
    Note note;
    for (const Note& n : vault().enumerateNotes())
        note = n;
    Exporter exporter(vault(), {});
    exporter.setClock([] { return QDateTime(QDate(2026, 3, 1), QTime(9, 30, 0)); });
    const QString docx = exporter.exportNote(note, ExportFormat::docx, out());
    ASSERT_EQ(docx, out() + QStringLiteral("/R&D Plan.docx"));

    // Each outside program is optional: where it isn't installed its checks are skipped and the
    // test can still pass.
    if (const auto unzip = findTool(QStringLiteral("unzip"))) {
        const ToolRun test = runTool(*unzip, {QStringLiteral("-tq"), docx});
        EXPECT_EQ(test.exitCode, 0) << test.out.toStdString();
        const QString partsDir = temp.path() + QStringLiteral("/parts");
        runTool(*unzip, {QStringLiteral("-q"), docx, QStringLiteral("-d"), partsDir});
        // Nested here because xmllint reads the parts unzip has just extracted. With --noout it
        // prints only errors, so a forbidden character left in a part shows as a failing exit
        // code.
        if (const auto xmllint = findTool(QStringLiteral("xmllint"))) {
            for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels"}) {
                const ToolRun lint = runTool(*xmllint, {QStringLiteral("--noout"), partsDir + u'/' + QLatin1String(part)});
                EXPECT_EQ(lint.exitCode, 0) << part << lint.err.toStdString();
            }
        }
        const QByteArray rels = testsupport::readFile(partsDir + QStringLiteral("/word/_rels/document.xml.rels"));
        EXPECT_TRUE(rels.contains("https://example.com/a?b=1&amp;c=2"));
        EXPECT_FALSE(rels.contains("javascript"));
    }
    if (const auto zipinfo = findTool(QStringLiteral("zipinfo"))) {
        const QString info = QString::fromUtf8(runTool(*zipinfo, {QStringLiteral("-v"), docx}).out);
        // Four entries, each stored without compression and each with the clock's time.
        EXPECT_EQ(info.count(QStringLiteral("none (stored)")), 4);
        EXPECT_EQ(info.count(QStringLiteral("2026 Mar 1 09:30:00")), 4);
    }
    if (const auto python = findPython({QStringLiteral("docx")})) {
        // The script prints the number of tables and the first cell of the row below the header,
        // then the first paragraph, which is the title. Last it checks flag 0x800 on every entry,
        // which marks the names as UTF-8.
        const ToolRun run = runTool(*python, {QStringLiteral("-c"),
                                              QStringLiteral("import docx, sys, zipfile\n"
                                                             "d = docx.Document(sys.argv[1])\n"
                                                             "print(len(d.tables), d.tables[0].cell(1, 0).text)\n"
                                                             "print(d.paragraphs[0].text)\n"
                                                             "print(all(i.flag_bits & 0x800 for i in zipfile.ZipFile(sys.argv[1]).infolist()))\n"),
                                              docx});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(QString::fromUtf8(run.out), QStringLiteral("1 one\nR&D Plan\nTrue\n"));
    }
    if (const auto pandoc = findTool(QStringLiteral("pandoc"))) {
        const ToolRun run = runTool(*pandoc, {QStringLiteral("-f"), QStringLiteral("docx"), QStringLiteral("-t"),
                                              QStringLiteral("html"), docx});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("<table")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("href=\"https://example.com/a?b=1&amp;c=2\"")) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("javascript"));
    }
    // The one LibreOffice conversion of this test program.
    if (const auto soffice = findTool(QStringLiteral("soffice"))) {
        const QString converted = temp.path() + QStringLiteral("/converted");
        // A profile inside the temporary folder keeps the conversion apart from the user's own
        // LibreOffice settings and any running instance.
        const ToolRun run = runTool(*soffice, {QStringLiteral("--headless"), QStringLiteral("-env:UserInstallation=file://") + temp.path() + QStringLiteral("/lo"),
                                               QStringLiteral("--convert-to"), QStringLiteral("txt:Text"), QStringLiteral("--outdir"), converted, docx});
        const QString text = QString::fromUtf8(testsupport::readFile(converted + QStringLiteral("/R&D Plan.txt")));
        EXPECT_TRUE(text.contains(QStringLiteral("R&D Plan"))) << run.out.toStdString() << run.err.toStdString();
        // Removing a character leaves the spaces on both sides of it, hence the double spaces
        // around "control".
        EXPECT_TRUE(text.contains(QStringLiteral("Text with  control  and .")));
    }
}

} // namespace
