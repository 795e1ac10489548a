// The export's HTML against recorded pages: every CommonMark example and a note using every construct of
// the note dialect go through the parser and the HTML renderer and must give exactly the recorded HTML, so
// work on the parser's or renderer's speed cannot change a single byte of what users get.

#include "Export/HTMLRenderer.h"
#include "Export/MarkupParser.h"
#include "Markdown/FrontmatterDoc.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

using namespace vesk;

namespace {

QString goldenFixture(const char* name)
{
    QFile file(QStringLiteral(VESK_FIXTURES_DIR "/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString recordedPageHTML(const QString& body)
{
    const Vault vault(QStringLiteral("/nonexistent-vesk-vault"), SyncProvider::none);
    const LinkResolver resolver(vault);
    AssetInliner assets(resolver);
    HTMLRenderer renderer(QStringLiteral("a.md"), resolver, assets, WikilinkRendering::plain());
    return renderer.render(MarkupParser::blocks(body));
}

std::map<int, QString> goldenExamplesBy(const QString& json, const char* field)
{
    std::map<int, QString> out;
    const QJsonArray examples = QJsonDocument::fromJson(json.toUtf8()).object().value(QStringLiteral("examples")).toArray();
    for (const QJsonValue& value : examples) {
        const QJsonObject example = value.toObject();
        out[example.value(QStringLiteral("number")).toInt()] = example.value(QString::fromUtf8(field)).toString();
    }
    return out;
}

TEST(ExportGolden, EveryCommonMarkExampleGivesItsRecordedHTML)
{
    const std::map<int, QString> markdown = goldenExamplesBy(goldenFixture("CommonMark/commonmark-examples.json"), "markdown");
    const std::map<int, QString> recorded = goldenExamplesBy(goldenFixture("Export/commonmark-export-html.json"), "html");
    ASSERT_FALSE(markdown.empty());
    ASSERT_EQ(markdown.size(), recorded.size());
    for (const auto& [number, text] : markdown) {
        const auto expected = recorded.find(number);
        ASSERT_NE(expected, recorded.end()) << "example " << number;
        EXPECT_EQ(recordedPageHTML(text).toStdString(), expected->second.toStdString()) << "example " << number;
    }
}

TEST(ExportGolden, RealShapedNoteGivesItsRecordedHTML)
{
    const QString note = goldenFixture("Export/real-shaped-note.md");
    QString expected = goldenFixture("Export/real-shaped-note.html");
    ASSERT_FALSE(note.isEmpty());
    ASSERT_TRUE(expected.endsWith(u'\n'));
    expected.chop(1);
    EXPECT_EQ(recordedPageHTML(FrontmatterDoc(note).body).toStdString(), expected.toStdString());
}

} // namespace
