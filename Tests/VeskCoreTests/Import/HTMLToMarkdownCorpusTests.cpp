// The HTML outputs of the CommonMark examples (npm commonmark-spec) as a corpus: every one converts, and for
// those made only of elements the converter knows and of text without Markdown's own markers, cmark-gfm
// shows the converted Markdown with the same visible text as the original HTML.

#include "Import/HTMLToMarkdown.h"
#include "TestSupport/TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

struct CorpusExample {
    int number = 0;
    QString html;
};

std::vector<CorpusExample> commonMarkHTMLOutputs()
{
    const QJsonArray examples =
        QJsonDocument::fromJson(testsupport::readFile(QStringLiteral(VESK_FIXTURES_DIR "/CommonMark/commonmark-html-outputs.json")))
            .object()
            .value(QStringLiteral("examples"))
            .toArray();
    std::vector<CorpusExample> result;
    for (const QJsonValue& value : examples)
        result.push_back({value[QStringLiteral("number")].toInt(), value[QStringLiteral("html")].toString()});
    return result;
}

// The text a reader sees, without any white space: text tokens decoded, markup dropped.
QString visibleText(const QString& html)
{
    QString text;
    for (const HTMLToMarkdown::Token& token : HTMLToMarkdown::tokenize(html)) {
        if (token.kind == HTMLToMarkdown::Token::Kind::text)
            text += HTMLToMarkdown::decodeEntities(token.text);
    }
    text.remove(QRegularExpression(QStringLiteral("\\s"), QRegularExpression::UseUnicodePropertiesOption));
    return text;
}

bool usesOnlyKnownElements(const QString& html)
{
    static const QSet<QString> known{"p",  "em", "strong", "code", "pre", "h1", "h2", "h3", "h4", "h5",
                                     "h6", "ul", "ol",     "li",   "blockquote", "hr", "br", "a", "img"};
    for (const HTMLToMarkdown::Token& token : HTMLToMarkdown::tokenize(html)) {
        if (token.kind != HTMLToMarkdown::Token::Kind::text && !known.contains(token.text))
            return false;
    }
    return true;
}

// Characters that the converter leaves unescaped in text although Markdown reads them as markup, and the
// ones it escapes even inside code: text holding them cannot be expected to come back the same.
bool holdsMarkdownMarkers(const QString& visible)
{
    static const QRegularExpression markers(QStringLiteral("[\\\\`*_\\[\\]<>&#|!~+=:-]|^\\d|\\d[.)]"));
    return visible.contains(markers);
}

TEST(HTMLToMarkdownCorpus, EveryExampleConverts)
{
    const std::vector<CorpusExample> examples = commonMarkHTMLOutputs();
    ASSERT_GT(examples.size(), 600u);
    for (const CorpusExample& example : examples) {
        const HTMLToMarkdown::Result result = HTMLToMarkdown::convertDetailed(example.html);
        EXPECT_FALSE(result.markdown.endsWith(u'\n')) << example.number;
        EXPECT_FALSE(result.markdown.contains(QStringLiteral("\n\n\n"))) << example.number;
    }
}

TEST(HTMLToMarkdownCorpus, CmarkShowsTheSameVisibleText)
{
    const QString cmark = QStandardPaths::findExecutable(QStringLiteral("cmark-gfm"));
    if (cmark.isEmpty())
        GTEST_SKIP() << "cmark-gfm is not installed";
    std::vector<CorpusExample> chosen;
    for (CorpusExample& example : commonMarkHTMLOutputs()) {
        if (usesOnlyKnownElements(example.html) && !holdsMarkdownMarkers(visibleText(example.html)))
            chosen.push_back(std::move(example));
    }
    ASSERT_GT(chosen.size(), 50u);
    // One cmark run for all: the converted texts separated by a paragraph of their own.
    const QString separator = QStringLiteral("VESKCORPUSSEPARATOR");
    QStringList markdowns;
    for (const CorpusExample& example : chosen)
        markdowns.append(HTMLToMarkdown::convert(example.html));
    QProcess process;
    process.start(cmark, {QStringLiteral("--unsafe")});
    process.write(markdowns.join(QStringLiteral("\n\n") + separator + QStringLiteral("\n\n")).toUtf8());
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    const QStringList outputs = QString::fromUtf8(process.readAllStandardOutput()).split(QStringLiteral("<p>") + separator + QStringLiteral("</p>"));
    ASSERT_EQ(outputs.size(), qsizetype(chosen.size()));
    for (size_t i = 0; i < chosen.size(); ++i) {
        const QString expected = visibleText(chosen[i].html);
        const QString shown = visibleText(outputs[qsizetype(i)]);
        if (expected != shown) {
            ADD_FAILURE() << "example " << chosen[i].number << "\nhtml: " << chosen[i].html.toStdString()
                          << "\nmarkdown: " << markdowns[qsizetype(i)].toStdString() << "\ncmark: " << outputs[qsizetype(i)].toStdString();
        }
    }
}

} // namespace
