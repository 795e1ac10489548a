#include "EditorTestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace vesk {
namespace {

// Every example of the CommonMark spec: loaded, fully restyled, the caret moved through every line (so every
// line is revealed and hidden again) and read back: the text is the input, byte for byte, and no layout
// format reaches outside its line.
TEST(RoundTrip, CommonMarkExamples)
{
    QFile file(QStringLiteral(VESK_FIXTURES_DIR "/CommonMark/spec-examples.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray examples = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("examples")).toArray();
    ASSERT_GT(examples.size(), 600);

    auto editor = test::makeEditor(QString(), 0);
    int generation = 0;
    for (const QJsonValue& value : examples) {
        const QJsonObject example = value.toObject();
        const QString markdown = example.value(QStringLiteral("markdown")).toString();
        const int number = example.value(QStringLiteral("number")).toInt();
        EditorInputs inputs = editor->view->coordinator()->parent;
        inputs.text = markdown;
        inputs.loadGeneration = ++generation;
        editor->view->setInputs(inputs);
        MarkdownTextView& view = editor->text();
        QTextDocument* doc = view.document();
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            view.setSelectedRange(TextRange{block.position(), 0});
            view.setSelectedRange(TextRange{block.position() + block.length() - 1, 0});
        }
        ASSERT_EQ(view.string(), markdown) << "example " << number;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            for (const QTextLayout::FormatRange& f : block.layout()->formats()) {
                ASSERT_GE(f.start, 0) << "example " << number;
                ASSERT_LE(f.start + f.length, block.length() - 1) << "example " << number;
            }
        ASSERT_TRUE(editor->saves.isEmpty());
    }
}

} // namespace
} // namespace vesk
