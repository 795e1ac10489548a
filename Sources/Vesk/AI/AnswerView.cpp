#include "AI/AnswerView.h"

#include "AI/AnswerText.h"
#include "Model/Assistant/AnswerLinks.h"
#include "Markdown/CommonMark.h"
#include "Model/Assistant/MarkdownCache.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

#include <cmath>
#include <vector>

namespace vesk {

AnswerView::AnswerView(QWidget* parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (isOpenableAnswerLink(url))
            linkOpener()(url);
    });
}

std::function<void(const QUrl&)>& AnswerView::linkOpener()
{
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

QVariant AnswerView::loadResource(int, const QUrl&)
{
    // Nothing named in an answer is ever loaded, not even an image of a local file.
    return {};
}

void AnswerView::setRendered(const InlineMarkdown::Rendered& rendered)
{
    m_plain.clear();
    m_styledLines = -1;
    setAnswerText(*document(), rendered);
    contentChanged();
}

void AnswerView::setStreamingText(const QString& text)
{
    // Each line is styled once, when its line break arrives (an answer's "**bold**" reads bold while it
    // streams, not only once it ends); the line still being written is shown as typed, so a marker not closed
    // yet never flickers between styles. A line is parsed on its own and appended. Lines of a code or HTML
    // block, as CommonMark reads the lines so far, stay as typed, and emphasis that spans lines waits for the
    // answer's end, when the whole text is rendered at once.
    const bool extends = m_styledLines >= 0 && text.startsWith(m_plain);
    if (!extends) {
        document()->clear();
        m_styledLines = 0;
        m_styledEnd = 0;
        m_blocksFrom = 0;
        m_plain.clear();
    }
    const qsizetype styled = text.lastIndexOf(u'\n') + 1;
    QTextCursor cursor(document());
    if (styled > m_styledLines) {
        // The plain tail becomes styled lines, and the new tail follows them.
        cursor.setPosition(m_styledEnd);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        // Past the parser's limit an answer shows as typed, as its finished rendering will.
        const bool tooLong = text.size() > MarkdownCache::ParseLimit && MarkdownCache::exceedsParseLimit(text);
        // The blocks are read from the start of the last block of the lines read before: the blocks above it
        // are closed, and nothing after them changes what they are. Only the new lines' kinds are needed.
        std::vector<TextRange> literalBlocks;
        if (!tooLong) {
            const CommonMarkTree tree(QStringView(text).sliced(m_blocksFrom, styled - m_blocksFrom));
            tree.walk([&](cmark_node* node) {
                const CommonMarkTree::Kind kind = CommonMarkTree::kind(node);
                if (kind == CommonMarkTree::Kind::codeBlock || kind == CommonMarkTree::Kind::htmlBlock) {
                    const qsizetype first = tree.lineStart(tree.firstLine(node));
                    const qsizetype last = tree.lineEnd(tree.lastLine(node));
                    literalBlocks.push_back(TextRange::fromBounds(m_blocksFrom + first, m_blocksFrom + last + 1));
                    return false;
                }
                return CommonMarkTree::isBlock(kind) && kind != CommonMarkTree::Kind::paragraph
                    && kind != CommonMarkTree::Kind::heading && kind != CommonMarkTree::Kind::table;
            });
            cmark_node* last = CommonMarkTree::firstChild(tree.root());
            while (last && CommonMarkTree::next(last))
                last = CommonMarkTree::next(last);
            if (last)
                m_blocksFrom += tree.lineStart(tree.firstLine(last));
        }
        qsizetype at = m_styledLines;
        auto block = literalBlocks.begin();
        while (at < styled) {
            const qsizetype end = text.indexOf(u'\n', at) + 1;
            const QStringView line = QStringView(text).mid(at, end - at);
            while (block != literalBlocks.end() && block->end() <= at)
                ++block;
            const bool literal = block != literalBlocks.end() && block->location <= at;
            if (literal || tooLong)
                appendAnswerText(*document(), InlineMarkdown::plain(line.toString()));
            else
                appendAnswerText(*document(), InlineMarkdown::parse(line.toString()));
            at = end;
        }
        m_styledLines = styled;
        cursor.movePosition(QTextCursor::End);
        m_styledEnd = cursor.position();
        cursor.insertText(text.mid(styled), QTextCharFormat());
    } else {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text.mid(m_plain.size()), QTextCharFormat());
    }
    m_plain = text;
    contentChanged();
}

void AnswerView::setLineLimit(int lines)
{
    m_lineLimit = lines;
    contentChanged();
}

int AnswerView::heightForWidth(int width) const
{
    QTextDocument* doc = document();
    int h = 0;
    if (width == viewport()->width() && qFuzzyCompare(doc->textWidth(), qreal(width))) {
        // The width the view is laid out at: the document's own layout answers, and a streaming answer that
        // grows at its end is laid out only where it grew.
        h = int(std::ceil(doc->size().height()));
    } else {
        const qreal saved = doc->textWidth();
        doc->setTextWidth(width);
        h = int(std::ceil(doc->size().height()));
        doc->setTextWidth(saved);
    }
    if (m_lineLimit > 0)
        h = std::min(h, m_lineLimit * fontMetrics().lineSpacing());
    return h;
}

QSize AnswerView::sizeHint() const
{
    const int w = width() > 0 ? width() : 260;
    return QSize(w, heightForWidth(w));
}

QSize AnswerView::minimumSizeHint() const
{
    return QSize(40, heightForWidth(width() > 0 ? width() : 260));
}

void AnswerView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    const int wanted = heightForWidth(viewport()->width());
    if (wanted != height())
        updateGeometry();
}

void AnswerView::contentChanged()
{
    updateGeometry();
}

} // namespace vesk
