#include "AI/AnswerView.h"

#include "AI/AnswerText.h"
#include "Model/Assistant/AnswerLinks.h"
#include "Model/Assistant/MarkdownCache.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

#include <cmath>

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

namespace {

// A fence line of a code block: three or more backticks or tildes after at most three spaces. Returns the
// fence character, or 0.
char16_t fenceOf(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && i < 3 && line[i] == u' ')
        ++i;
    if (i + 2 >= line.size())
        return 0;
    const QChar c = line[i];
    if ((c != u'`' && c != u'~') || line[i + 1] != c || line[i + 2] != c)
        return 0;
    return c.unicode();
}

} // namespace

void AnswerView::setStreamingText(const QString& text)
{
    // Each line is styled once, when its line break arrives (an answer's "**bold**" reads bold while it
    // streams, not only once it ends); the line still being written is shown as typed, so a marker not closed
    // yet never flickers between styles. A line is parsed on its own and appended, so a token costs what its
    // own line costs, however long the answer has grown. Lines inside a fenced code block stay as typed, and
    // emphasis that spans lines waits for the answer's end, when the whole text is rendered at once.
    const bool extends = m_styledLines >= 0 && text.startsWith(m_plain);
    if (!extends) {
        document()->clear();
        m_styledLines = 0;
        m_styledEnd = 0;
        m_fence = 0;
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
        qsizetype at = m_styledLines;
        while (at < styled) {
            const qsizetype end = text.indexOf(u'\n', at) + 1;
            const QStringView line = QStringView(text).mid(at, end - at);
            const char16_t fence = fenceOf(line);
            if (m_fence != 0 || fence != 0 || tooLong) {
                if (fence != 0)
                    m_fence = m_fence == 0 ? fence : (fence == m_fence ? char16_t(0) : m_fence);
                appendAnswerText(*document(), InlineMarkdown::plain(line.toString()));
            } else {
                appendAnswerText(*document(), InlineMarkdown::parse(line.toString()));
            }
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
