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

void AnswerView::setStreamingText(const QString& text)
{
    // The complete lines are shown styled (an answer's "**bold**" reads bold while it streams, not only once
    // it ends); the line still being written is appended as plain text until its line break arrives, so a
    // marker that is not closed yet never flickers between styles. The complete lines are parsed again only
    // when a new line break arrives: once per line rather than once per token, each parse linear in the text.
    const qsizetype lastBreak = text.lastIndexOf(u'\n');
    const qsizetype styled = lastBreak + 1;
    const bool extends = !m_plain.isEmpty() && text.startsWith(m_plain) && document()->characterCount() > 1;
    if (extends && styled == m_styledLines) {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text.mid(m_plain.size()), QTextCharFormat());
    } else {
        const QString lines = text.left(styled);
        if (MarkdownCache::exceedsParseLimit(lines))
            setAnswerText(*document(), InlineMarkdown::plain(lines));
        else
            setAnswerText(*document(), InlineMarkdown::parse(lines));
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.setBlockFormat(QTextBlockFormat());
        cursor.insertText(text.mid(styled), QTextCharFormat());
        m_styledLines = styled;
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
