// The JSON export: the writer's layout and numbers, the document's members, and whole exports checked
// against a schema and against Python's own encoder byte for byte.

#include "Export/ExportJSONWriter.h"
#include "Export/Exporter.h"

#include "ExportTestVault.h"

#include <cmath>
#include <limits>

using namespace vesk;
using namespace vesk::exporttest;

namespace {

// Numbers follow Python's repr: the shortest digits that read back as the same double, with ".0"
// on a whole value. Plain notation lasts through 1e15 and 1e16 turns to an exponent; at the small
// end 0.0001 is still plain. An exponent carries its sign and at least two digits, so -1.5e-7
// becomes "-1.5e-07". The byte comparison with Python at the end of these tests depends on this
// form.
TEST(ExportJSONWriterTest, Numbers)
{
    struct Row {
        double value;
        const char* text;
    };
    const Row rows[] = {
        {2.5, "2.5"}, {1e15, "1000000000000000.0"}, {1e16, "1e+16"}, {-1.5e-7, "-1.5e-07"},
        {0.0001, "0.0001"}, {0.1, "0.1"}, {123456789.125, "123456789.125"}, {1e300, "1e+300"}, {5e-324, "5e-324"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ExportJSONWriter::numberText(row.value), QByteArray(row.text)) << row.text;
}

TEST(ExportJSONWriterTest, Layout)
{
    // Keys go in out of order on purpose, because the writer sorts them. It sorts by code point,
    // not by UTF-16 unit: U+1F600 is stored as the pair D83D DE00, which would come before U+FFFF
    // by unit, yet U+FFFF is expected first. Python's sort_keys orders strings the same way.
    ExportJSONValue object = ExportJSONValue::object();
    object.set(QStringLiteral("b"), ExportJSONValue::array({ExportJSONValue::fromInteger(1), ExportJSONValue::null()}));
    object.set(QStringLiteral("a/\u00e9"), ExportJSONValue::fromString(QStringLiteral("q\"\\/\n\x01") + QChar(0xD800)));
    object.set(QStringLiteral("\U0001F600"), ExportJSONValue::object());
    object.set(QStringLiteral("\uFFFF"), ExportJSONValue::array());
    EXPECT_EQ(ExportJSONWriter::write(object),
              QStringLiteral("{\n  \"a/\u00e9\" : \"q\\\"\\\\/\\n\\u0001\\ud800\",\n  \"b\" : [\n    1,\n    null\n  ],\n"
                             "  \"\uFFFF\" : [],\n  \"\U0001F600\" : {}\n}")
                  .toUtf8());
    // JSON has no spelling for NaN, so the writer gives no bytes at all rather than a document
    // that parsers refuse.
    EXPECT_EQ(ExportJSONWriter::write(ExportJSONValue::fromDouble(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
}

class JSONExportTest : public ExportVaultTest {
protected:
    Exporter exporter() const
    {
        Exporter e(vault(), {});
        // The clock is fixed because exportedAt goes into the document; Members expects exactly
        // 2026-03-01T09:30:05Z.
        e.setClock([] { return QDateTime(QDate(2026, 3, 1), QTime(9, 30, 5), Qt::UTC); });
        return e;
    }
    // Enumerates the vault again on each call, so a note written between two calls is found. An
    // unknown path records a failure and returns empty bytes, and the caller's own checks then
    // fail as well.
    QByteArray singleNote(const QString& relative)
    {
        for (const Note& note : vault().enumerateNotes()) {
            if (note.relativePath == relative) {
                const Exporter e = exporter();
                return e.jsonData({e.load(note)}, LinkResolver(vault()));
            }
        }
        ADD_FAILURE() << relative.toStdString();
        return {};
    }
};

TEST_F(JSONExportTest, Members)
{
    // The properties cover the number cases: 3.0 is exported as 3 and -0.0 as 0, while 1e15 keeps
    // its ".0". One wikilink has a target in the vault and the other has none, which gives both
    // forms of resolvedPath.
    put(QStringLiteral("Sub/Plain note.md"),
        "---\nwhole: 3.0\nhalf: 2.5\nbig: 1e15\nnegzero: -0.0\nday: 2024-03-01\nwhen: 2024-03-01T10:20:30\n"
        "nested: [[1, 2], a]\n---\nText [[Other]] [[Missing#H|al]] [l](https://x.org/a/b) #tag\n- [ ] task\n## Head ing\n");
    put(QStringLiteral("Other.md"), "# Other title\n");
    const QString text = QString::fromUtf8(singleNote(QStringLiteral("Sub/Plain note.md")));
    // Fragments are looked up anywhere in the text, so the punctuation does part of the checking:
    // "whole" sorts last among the properties and is followed by a line break instead of a comma.
    for (const char* expected : {
             "\"noteCount\" : 1,", "\"vault\" : \"Vault\"", "\"schema\" : \"vesk.vault.export.v1\"",
             "\"exportedAt\" : \"2026-03-01T09:30:05Z\"", "\"folder\" : \"Sub\"", "\"title\" : \"Plain note\"",
             "\"whole\" : 3\n", "\"half\" : 2.5,", "\"big\" : 1000000000000000.0,", "\"negzero\" : 0,",
             "\"day\" : \"2024-03-01\",", "\"when\" : \"2024-03-01T10:20:30\"",
             "\"nested\" : [\n          [\n            1,\n            2\n          ],\n          \"a\"\n        ]",
             "\"resolvedPath\" : \"Other.md\"", "\"alias\" : null,", "\"blockID\" : null,", "\"resolvedPath\" : null,",
             "\"url\" : \"https://x.org/a/b\"", "\"anchor\" : \"head-ing\"", "\"path\" : \"Sub/Plain note.md\""}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    }
    EXPECT_FALSE(text.endsWith(u'\n'));
    put(QStringLiteral("Root.md"), "no title");
    const QString root = QString::fromUtf8(singleNote(QStringLiteral("Root.md")));
    EXPECT_TRUE(root.contains(QStringLiteral("\"folder\" : \"/\""))) << root.toStdString();
    EXPECT_TRUE(root.contains(QStringLiteral("\"properties\" : {}")));
    // The title comes from the level-one heading here. The first note has just a level-two heading
    // and falls back to its file name.
    EXPECT_TRUE(QString::fromUtf8(singleNote(QStringLiteral("Other.md"))).contains(QStringLiteral("\"title\" : \"Other title\"")));
}

TEST_F(JSONExportTest, NonFiniteNumberFailsTheRender)
{
    put(QStringLiteral("n.md"), "body");
    const Exporter e = exporter();
    LoadedNote loaded = e.load(vault().enumerateNotes().front());
    // The infinity is set after loading, so it is the rendering that has to fail, not the reading
    // of the note.
    loaded.doc.set(QStringLiteral("bad"), YAMLValue::number(std::numeric_limits<double>::infinity()));
    try {
        e.jsonData({loaded}, LinkResolver(vault()));
        // Without this line a call that returns normally would pass the test, as the checks stand
        // in the catch block.
        FAIL();
    } catch (const ExportError& error) {
        EXPECT_EQ(error.kind(), ExportError::Kind::renderFailed);
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("Couldn't build the json: ")));
    }
}

TEST_F(JSONExportTest, VaultExportMatchesSchemaAndPython)
{
    put(QStringLiteral("Home.md"),
        "---\ntags: [a, b]\nscore: 2.5\ncount: 7\ndone: true\nwhen: 2024-03-01\nempty:\nlist: [1, [2, 3]]\n---\n"
        "# Home\n[[Ideas/Next#Part|next]] ![[pic.png]] [web](https://example.com/x?y=1) #tag ^block1\n"
        "- [x] done task\n- [ ] open task\n\n> [!note] Callout\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"
        "Quotes \" and \\ and \t tab and \xC3\xA9 and \xF0\x9F\x98\x80\n");
    put(QStringLiteral("Ideas/Next.md"), "## Part\ntext\n");
    put(QStringLiteral("Ideas/Empty.md"), "");
    put(QStringLiteral("pic.png"), "PNG");
    const QString made = exporter().exportVault(ExportFormat::json, out());
    EXPECT_EQ(made, out() + QStringLiteral("/Vault.json"));
    // A second export keeps the existing file and takes the next free name. The script below reads
    // the first one, through the path in made.
    EXPECT_EQ(exporter().exportVault(ExportFormat::json, out()), out() + QStringLiteral("/Vault 2.json"));

    const auto python = findPython({QStringLiteral("json"), QStringLiteral("jsonschema")});
    // The checks on file names have already run here; a machine without the Python module skips
    // just the schema and byte comparison.
    if (!python)
        GTEST_SKIP() << "python3 with jsonschema is not installed";
    const QString schema = QStringLiteral(VESK_FIXTURES_DIR "/Export/vesk-vault-export-v1.schema.json");
    // A schema violation raises in Python and shows as a non-zero exit code. The document is then
    // encoded again with sorted keys and the writer's separators, and compared with the raw bytes,
    // so one differing number, escape or final newline prints "differ".
    const ToolRun run = runTool(*python, {QStringLiteral("-c"), QStringLiteral(
        "import json, sys, jsonschema\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "doc = json.loads(raw)\n"
        "jsonschema.validate(doc, json.load(open(sys.argv[2])))\n"
        "again = json.dumps(doc, indent=2, sort_keys=True, separators=(',', ' : '), ensure_ascii=False).encode()\n"
        "print('same' if again == raw else 'differ')\n"
        "print(doc['noteCount'], [n['path'] for n in doc['notes']])\n"), made, schema});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The count is 3 because the picture is no note, while the empty file is one. The paths come
    // in the export's order.
    EXPECT_EQ(QString::fromUtf8(run.out),
              QStringLiteral("same\n3 ['Home.md', 'Ideas/Empty.md', 'Ideas/Next.md']\n"));
}

} // namespace
