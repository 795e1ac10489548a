// The inline parser against the CommonMark examples of the inline sections, with cmark-gfm as the oracle of
// span kinds and ranges. cmark parses blocks and folds white space at line edges; the comparison folds every
// run of white space to one blank on both sides, which is the only place the two may differ by design.

#include "InlineMarkdownTagging.h"

#include "Model/Assistant/InlineMarkdown.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#ifdef VESK_HAVE_CMARK_GFM
#include <cmark-gfm.h>
#endif

using namespace vesk;

namespace {

QString foldInlineWhiteSpace(QString s)
{
    static const QRegularExpression runs(QStringLiteral("\\s+"));
    return s.replace(runs, QStringLiteral(" ")).trimmed();
}

#ifdef VESK_HAVE_CMARK_GFM
// The oracle's rendering in the tagging of taggedInline, or nothing when the example is out of scope: not one
// paragraph, or holding constructs the inline parser leaves to others (raw HTML, images, hard breaks).
std::optional<QString> cmarkTagged(const QByteArray& markdown)
{
    cmark_node* doc = cmark_parse_document(markdown.constData(), size_t(markdown.size()), CMARK_OPT_DEFAULT);
    std::optional<QString> out;
    cmark_node* para = cmark_node_first_child(doc);
    if (para && cmark_node_get_type(para) == CMARK_NODE_PARAGRAPH && !cmark_node_next(para)) {
        QString tagged;
        bool inScope = true;
        cmark_iter* iter = cmark_iter_new(para);
        for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
            cmark_node* node = cmark_iter_get_node(iter);
            const bool enter = ev == CMARK_EVENT_ENTER;
            switch (cmark_node_get_type(node)) {
            case CMARK_NODE_PARAGRAPH:
                break;
            case CMARK_NODE_TEXT:
                tagged += QString::fromUtf8(cmark_node_get_literal(node));
                break;
            case CMARK_NODE_SOFTBREAK:
                tagged += u'\n';
                break;
            case CMARK_NODE_CODE:
                tagged += u"<code>"_qs + QString::fromUtf8(cmark_node_get_literal(node)) + u"</code>"_qs;
                break;
            case CMARK_NODE_EMPH:
                tagged += enter ? u"<em>"_qs : u"</em>"_qs;
                break;
            case CMARK_NODE_STRONG:
                tagged += enter ? u"<strong>"_qs : u"</strong>"_qs;
                break;
            case CMARK_NODE_LINK:
                tagged += enter ? u"<a>"_qs : u"</a>"_qs;
                break;
            default:
                inScope = false;
                break;
            }
        }
        cmark_iter_free(iter);
        // A link without text has nothing to click: the parser drops it rather than keep an empty span.
        if (inScope)
            out = tagged.remove(u"<a></a>"_qs);
    }
    cmark_node_free(doc);
    return out;
}
#endif

QJsonArray commonMarkExamples()
{
    QFile file(QStringLiteral(VESK_FIXTURES_DIR "/CommonMark/commonmark-examples.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(u"examples"_qs).toArray();
}

bool isInlineSection(const QString& section)
{
    return section == u"Emphasis and strong emphasis"_qs || section == u"Code spans"_qs
        || section == u"Links"_qs || section == u"Backslash escapes"_qs || section == u"Autolinks"_qs
        || section == u"Textual content"_qs || section == u"Soft line breaks"_qs;
}

} // namespace

TEST(InlineMarkdownOracle, AgreesWithCmarkOnTheInlineExamples)
{
#ifndef VESK_HAVE_CMARK_GFM
    GTEST_SKIP() << "libcmark-gfm-dev is not installed";
#else
    const QJsonArray examples = commonMarkExamples();
    ASSERT_FALSE(examples.isEmpty());
    int compared = 0;
    for (const QJsonValue& value : examples) {
        const QJsonObject example = value.toObject();
        if (!isInlineSection(example.value(u"section"_qs).toString()))
            continue;
        QString markdown = example.value(u"markdown"_qs).toString();
        // Entity references and reference definitions belong to the block and HTML layers, which answers do
        // not use.
        if (markdown.contains(u'&') || markdown.contains(u"]:"_qs) || markdown.contains(u"]["_qs))
            continue;
        const auto expected = cmarkTagged(markdown.toUtf8());
        if (!expected)
            continue;
        if (markdown.endsWith(u'\n'))
            markdown.chop(1);
        const QString actual = inline_tests::taggedInline(InlineMarkdown::parse(markdown), false);
        EXPECT_EQ(foldInlineWhiteSpace(actual).toStdString(), foldInlineWhiteSpace(*expected).toStdString())
            << "example " << example.value(u"number"_qs).toInt() << ": " << markdown.toStdString();
        ++compared;
    }
    // The filter above must leave the bulk of the inline examples in play.
    EXPECT_GT(compared, 150);
#endif
}
