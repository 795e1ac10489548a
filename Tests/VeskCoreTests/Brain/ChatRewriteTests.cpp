// The replacement block of chat rewrites: extraction, removal, detection, and the prompt texts.

#include "Brain/ChatRewrite.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;

namespace {

// The table holds plain UTF-8 literals, so its rows need no QString construction until a test uses
// them.
QString rewriteText(const char* utf8) { return QString::fromUtf8(utf8); }

// One reply with the expected result of three functions, so that they are checked against the same
// input. An absent extracted value means no complete block was found, while "" means a block whose
// content is empty. In the first case removed equals the reply, untrimmed; in the second the block
// is gone and the rest is trimmed.
struct RewriteRow {
    const char* name;
    const char* reply;
    std::optional<const char*> extracted;
    const char* removed;
    bool looksLike;
};

// A fence with a label opens an inner block, whose bare fence closes that block and not the
// replacement. In the python row the first bare fence ends the code and the second ends the
// replacement, so "Tail line" is kept. A fence followed by other words closes nothing, but
// trailing blanks are allowed. Removal takes out the block from fence to fence and leaves the line
// breaks around it, which is why prose on both sides ends up separated by an empty line.
const RewriteRow rewriteRows[] = {
    {"no fence", "Just an answer.", {}, "Just an answer.", false},
    {"fence without a line after it", "Here: ```replacement", {}, "Here: ```replacement", true},
    {"opening fence but no closing fence", "Done.\n```replacement\nnew text\n", {}, "Done.\n```replacement\nnew text\n",
     true},
    {"empty block without a line between the fences", "```replacement\n```", {}, "```replacement\n```", true},
    {"one empty line between the fences", "```replacement\n\n```", "", "", true},
    {"plain block with prose around it", "  I tightened it.\n```replacement\nNew text\nline two\n```\nEnjoy!  ",
     "New text\nline two", "I tightened it.\n\nEnjoy!", true},
    {"text after the marker is ignored", "```replacement markdown\nBody\n```", "Body", "", true},
    {"rest of the closing fence's line stays", "Intro\n```replacement\nBody\n```\t \nEnd", "Body",
     "Intro\n\t \nEnd", true},
    {"a fence with a word after it is no closing fence", "```replacement\nBody\n``` trailing\nEnd", {},
     "```replacement\nBody\n``` trailing\nEnd", true},
    {"a labelled code block inside with a remark after",
     "Fixed.\n```replacement\n# Title\n```python\nprint(1)\n```\nTail line\n```\nHope this helps.",
     "# Title\n```python\nprint(1)\n```\nTail line", "Fixed.\n\nHope this helps.", true},
    {"an unlabelled code block inside, block at the end",
     "```replacement\nIntro\n```\ncode\n```\nTail\n```", "Intro\n```\ncode\n```\nTail", "", true},
    {"a labelled code block inside, long prose after",
     "```replacement\nA\n```sh\nls\n```\nB\n```\nWhat changed:\n- one\n- two\n- three",
     "A\n```sh\nls\n```\nB", "What changed:\n- one\n- two\n- three", true},
    {"first of two blocks", "```replacement\none\n```\nand\n```replacement\ntwo\n```", "one",
     "and\n```replacement\ntwo\n```", true},
    {"labelled inner block never closed", "```replacement\ntext\n```python\ncode\n```", {},
     "```replacement\ntext\n```python\ncode\n```", true},
    {"a fence right after the fence line opens an inner block", "```replacement\n```\ncode\n```\nafter\n```", "```\ncode\n```\nafter",
     "", true},
    {"CR LF reply keeps its carriage returns inside, not the closing break's",
     "```replacement\r\nA\r\nB\r\n```", "A\r\nB", "", true},
    {"CR LF reply with a remark after the block", "```replacement\r\nA\r\n```\r\nThanks.\r\n", "A", "Thanks.",
     true},
    {"CR LF reply with one empty line between the fences", "```replacement\r\n\r\n```", "", "", true},
};

TEST(ChatRewriteTests, ExtractTakesTheWholeBlock)
{
    for (const RewriteRow& row : rewriteRows) {
        // Converted by hand to keep absent and empty apart: std::nullopt never equals an optional
        // holding an empty string, so a function returning "" for an unfinished block fails.
        const std::optional<QString> expected =
            row.extracted ? std::optional<QString>(rewriteText(*row.extracted)) : std::nullopt;
        EXPECT_EQ(ChatRewrite::extract(rewriteText(row.reply)), expected) << row.name;
    }
}

TEST(ChatRewriteTests, RemovingLeavesTheProse)
{
    for (const RewriteRow& row : rewriteRows)
        EXPECT_EQ(ChatRewrite::removing(rewriteText(row.reply)), rewriteText(row.removed)) << row.name;
}

// Broader than extraction: an opening fence is enough, even in mid-line or with no closing fence,
// so a reply can look like a replacement while extract() finds nothing.
TEST(ChatRewriteTests, LooksLikeReplacementSeesAnOpeningFence)
{
    for (const RewriteRow& row : rewriteRows)
        EXPECT_EQ(ChatRewrite::looksLikeReplacement(rewriteText(row.reply)), row.looksLike) << row.name;
    EXPECT_EQ(ChatRewrite::marker(), QStringLiteral("replacement"));
}

// SHA-256 of each prompt as `sha256sum` prints it for the text's UTF-8 bytes.
TEST(ChatRewriteTests, PromptTextsAreExact)
{
    const struct {
        const char* name;
        QString text;
        const char* sha256;
    } prompts[] = {
        {"instructions", ChatRewrite::instructions(), "bdcf36031318e1e53436553916cb0c20201128102255cdedf0011dacbfa19a95"},
        {"noteFileInstructions", ChatRewrite::noteFileInstructions(),
         "4413b86d257349923b84e27db807ad7a999415092d5cd651d01a9ca558926477"},
    };
    // A second opinion on the expected hashes, independent of Qt. Where the tool is not installed,
    // the loop stops after the Qt comparison and the test can still pass.
    const QString sha256sum = QStandardPaths::findExecutable(QStringLiteral("sha256sum"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& prompt : prompts) {
        const QByteArray bytes = prompt.text.toUtf8();
        EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), QByteArray(prompt.sha256))
            << prompt.name;
        if (sha256sum.isEmpty())
            continue;
        QFile file(dir.filePath(QString::fromUtf8(prompt.name)));
        // Opened without QIODevice::Text, so line feeds are not translated and the tool hashes the
        // same bytes as above.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Flushes the buffered bytes to disk; the process started below would otherwise hash an
        // incomplete file.
        file.close();
        QProcess process;
        process.start(sha256sum, {file.fileName()});
        ASSERT_TRUE(process.waitForFinished());
        // The output starts with 64 hex digits, two per byte of a 32-byte digest, and continues
        // with the file name, which is cut off here.
        EXPECT_EQ(process.readAllStandardOutput().left(64), QByteArray(prompt.sha256)) << prompt.name;
    }
    // The shape the hashes stand for: the rewrite paragraph after one line break, the file prompt's
    // nine-space gaps and em dashes.
    EXPECT_TRUE(ChatRewrite::instructions().startsWith(QStringLiteral("\nWHEN THE USER ASKS YOU TO CHANGE THE TEXT \u2014")));
    EXPECT_FALSE(ChatRewrite::instructions().endsWith(u'\n'));
    const QStringList lines = ChatRewrite::noteFileInstructions().split(u'\n');
    // Thirteen line feeds give fourteen pieces, the first empty because the text begins with a
    // line feed. The ASSERT protects the fixed indexes below.
    ASSERT_EQ(lines.size(), 14);
    EXPECT_TRUE(lines[0].isEmpty());
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\u2014 move         it to a folder")));
    EXPECT_EQ(lines[7], QStringLiteral("    {\"op\": \"rename\", \"from\": \"<the exact path in the note's context header>\", "
                                       "\"to\": \"Folder/Name.md\"},"));
    EXPECT_TRUE(lines[13].startsWith(QStringLiteral("Use the note's exact path as given in its context header. Only THIS         note")));
}

} // namespace
