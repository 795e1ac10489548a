// The answers' reading against the CommonMark examples, with cmark-gfm (its strikethrough and autolink
// extensions attached, as the reading has them) as the oracle of span kinds and ranges. An answer keeps its
// white space and block markers as typed where cmark folds them; the comparison folds every run of white space
// to one blank on both sides, and takes the examples cmark reads as one paragraph, whatever their section.

#include "InlineMarkdownTagging.h"

#include "Model/Assistant/InlineMarkdown.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <vector>

#include <gtest/gtest.h>

#ifdef VESK_HAVE_CMARK_GFM
#include "Markdown/CmarkGfm.h"
#endif

using namespace vesk;

namespace {

QString foldInlineWhiteSpace(QString s)
{
    static const QRegularExpression runs(QStringLiteral("\\s+"));
    return s.replace(runs, QStringLiteral(" ")).trimmed();
}

#ifdef VESK_HAVE_CMARK_GFM
// The oracle's rendering in the tagging of taggedInline, or nothing when the example is not one paragraph.
// Raw HTML is text to an answer, a hard break a line break, an image's "!" stays before its link.
std::optional<QString> cmarkTagged(const QByteArray& markdown)
{
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"autolink", "strikethrough"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    cmark_parser_feed(parser, markdown.constData(), size_t(markdown.size()));
    cmark_node* doc = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    std::optional<QString> out;
    cmark_node* para = cmark_node_first_child(doc);
    if (para && cmark_node_get_type(para) == CMARK_NODE_PARAGRAPH && !cmark_node_next(para)) {
        QString tagged;
        cmark_iter* iter = cmark_iter_new(para);
        for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
            cmark_node* node = cmark_iter_get_node(iter);
            const bool enter = ev == CMARK_EVENT_ENTER;
            const cmark_node_type type = cmark_node_get_type(node);
            if (type == CMARK_NODE_TEXT || type == CMARK_NODE_HTML_INLINE)
                tagged += QString::fromUtf8(cmark_node_get_literal(node));
            else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK)
                tagged += u'\n';
            else if (type == CMARK_NODE_CODE)
                tagged += u"<code>"_qs + QString::fromUtf8(cmark_node_get_literal(node)) + u"</code>"_qs;
            else if (type == CMARK_NODE_EMPH)
                tagged += enter ? u"<em>"_qs : u"</em>"_qs;
            else if (type == CMARK_NODE_STRONG)
                tagged += enter ? u"<strong>"_qs : u"</strong>"_qs;
            else if (type == CMARK_NODE_STRIKETHROUGH)
                tagged += enter ? u"<del>"_qs : u"</del>"_qs;
            else if (type == CMARK_NODE_LINK)
                tagged += enter ? u"<a>"_qs : u"</a>"_qs;
            else if (type == CMARK_NODE_IMAGE)
                tagged += enter ? u"!<a>"_qs : u"</a>"_qs;
        }
        cmark_iter_free(iter);
        // A link without text has nothing to click: the reading drops it rather than keep an empty span.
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
        QString markdown = example.value(u"markdown"_qs).toString();
        // A reference definition stays in an answer as typed, where cmark takes it out of the paragraph.
        if (markdown.contains(u"]:"_qs))
            continue;
        // cmark-gfm gives no true position to the text after a backslash hard break (it keeps the line of the
        // break), nor to an address its autolink extension finds across an escape; the reading copies the
        // source by position, so these two stay out until the tree's positions are mended.
        const int number = example.value(u"number"_qs).toInt();
        if (number == 639 || number == 606)
            continue;
        const auto expected = cmarkTagged(markdown.toUtf8());
        if (!expected)
            continue;
        if (markdown.endsWith(u'\n'))
            markdown.chop(1);
        const QString actual = inline_tests::taggedInline(InlineMarkdown::parse(markdown), false);
        EXPECT_EQ(foldInlineWhiteSpace(actual).toStdString(), foldInlineWhiteSpace(*expected).toStdString())
            << "example " << number << ": " << markdown.toStdString();
        ++compared;
    }
    // The filter above must leave the bulk of the inline examples in play.
    EXPECT_GT(compared, 250);
#endif
}

// Whatever the blocks (lists, quotes, tables, HTML, code of every kind), the spans lie inside the text, come
// ordered by start and nest: an answer view applies them with one stack.
TEST(InlineMarkdownOracle, EveryExampleGivesNestedSpansInsideTheText)
{
    const QJsonArray examples = commonMarkExamples();
    ASSERT_FALSE(examples.isEmpty());
    for (const QJsonValue& value : examples) {
        const QJsonObject example = value.toObject();
        const QString markdown = example.value(u"markdown"_qs).toString();
        const InlineMarkdown::Rendered r = InlineMarkdown::parse(markdown);
        std::vector<qsizetype> open; // the ends of the spans holding the current one
        qsizetype lastStart = 0;
        for (const InlineMarkdown::Span& span : r.spans) {
            SCOPED_TRACE(example.value(u"number"_qs).toInt());
            ASSERT_GT(span.length, 0);
            ASSERT_GE(span.start, lastStart);
            ASSERT_LE(span.start + span.length, r.text.size());
            while (!open.empty() && open.back() <= span.start)
                open.pop_back();
            if (!open.empty())
                ASSERT_LE(span.start + span.length, open.back());
            open.push_back(span.start + span.length);
            lastStart = span.start;
        }
    }
}
