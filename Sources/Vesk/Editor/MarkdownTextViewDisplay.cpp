// Mouse, paint and geometry: clicks on grids, wikilinks and thumbnails, drawing the thumbnails and grids
// over the text, the text width, focus (and the view focused last), and paste and drop as images or plain text.

#include "Editor/MarkdownTextView.h"

#include "Editor/EmbedStandIn.h"
#include "Editor/ImageLightbox.h"
#include "Editor/MarkdownDocumentLayout.h"
#include "Editor/MarkdownTextViewDelegate.h"
#include "Editor/TableGridRenderer.h"
#include "Markdown/CommonMark.h"
#include "Markdown/MarkdownScanner.h"
#include "Markdown/MarkdownSpans.h"
#include "Support/OpenSafely.h"

#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <cmath>

namespace vesk {
namespace {

QPointer<MarkdownTextView>& lastFocusedSlot()
{
    static QPointer<MarkdownTextView> view;
    return view;
}

// The target of the wikilink holding `index`, when it names a note. Wikilinks are read as the note scan reads
// them: on their line, outside code and raw HTML as CommonMark reads the note (a link in a code span, a code
// block or an HTML tag is text, not a link). The frontmatter is no Markdown: its links are all links.
std::optional<QString> wikilinkTargetAt(const QString& text, qsizetype index)
{
    TextRange line = MarkdownHighlighter::paragraphRange(text, TextRange{index, 0});
    if (line.length > 0 && text[line.end() - 1] == u'\n')
        --line.length;
    const QStringView lineText = QStringView(text).sliced(line.location, line.length);
    if (!lineText.contains(u"[["))
        return std::nullopt;
    std::vector<TextRange> masked;
    const std::optional<TextRange> frontmatter = MarkdownSpans::frontmatterRange(text);
    const qsizetype bodyStart = frontmatter ? frontmatter->end() : 0;
    if (line.location >= bodyStart) {
        const CommonMarkTree tree(QStringView(text).sliced(bodyStart));
        for (const TextRange& range : tree.codeAndHTML()) {
            const TextRange part = TextRange{range.location + bodyStart, range.length}.intersection(line);
            if (!part.isEmpty())
                masked.push_back(TextRange{part.location - line.location, part.length});
        }
    }
    NoteScan scan;
    MarkdownScanner::extractWikilinks(MarkdownScanner::blankedCharacters(lineText, masked), line.location, scan,
                                      lineText);
    for (const NoteScan::Wikilink& link : scan.wikilinks) {
        if (index >= link.range.location && index < link.range.end())
            return link.target.isEmpty() ? std::nullopt : std::optional<QString>(link.target);
    }
    return std::nullopt;
}

} // namespace

void MarkdownTextView::mousePressEvent(QMouseEvent* event)
{
    const QPointF docPoint = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    if (event->button() == Qt::LeftButton) {
        if (!(event->modifiers() & Qt::MetaModifier)) {
            if (auto hit = m_tableGrid->hit(docPoint, *this)) {
                setFocus(Qt::MouseFocusReason);
                if (event->modifiers() & Qt::ShiftModifier) {
                    const TextRange s = selectedRange();
                    setSelectedRange(TextRange::fromBounds(std::min(s.location, hit->second), std::max(s.end(), hit->second)));
                } else {
                    setSelectedRange(TextRange{hit->second, 0});
                }
                ensureCursorVisible();
                event->accept();
                return;
            }
        }
        if (event->modifiers() & Qt::ControlModifier) {
            const int index = m_layout->hitTest(docPoint, Qt::FuzzyHit);
            if (index >= 0) {
                if (const std::optional<QString> target = wikilinkTargetAt(string(), index)) {
                    if (mdDelegate)
                        mdDelegate->openLink(*target);
                    event->accept();
                    return;
                }
            }
        }
        for (const RenderedEmbed& embed : m_embeds) {
            if (auto rect = embedRect(embed); rect && rect->contains(docPoint)) {
                if (embed.standIn)
                    OpenSafely::open(embed.path);
                else
                    ImageLightbox::show(embed.path);
                event->accept();
                return;
            }
        }
    }
    QTextEdit::mousePressEvent(event);
}

void MarkdownTextView::paintEvent(QPaintEvent* event)
{
    QTextEdit::paintEvent(event);
    QPainter painter(viewport());
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-offset);
    const QRectF dirty = QRectF(event->rect()).translated(offset);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal pixelRatio = std::max<qreal>(viewport()->devicePixelRatioF(), 1);
    const QRectF reach = dirty.adjusted(0, -280, 0, 280);
    for (RenderedEmbed& embed : m_embeds) {
        const std::optional<QRectF> rect = embedRect(embed);
        // The embeds are in text order, so their tops only grow: past the bottom of what is painted, the rest
        // are too (and their places, which would have every line above them laid out, are not needed).
        if (rect && rect->top() > reach.bottom())
            break;
        if (!rect || !rect->intersects(reach))
            continue;
        if (embed.standIn) {
            const QRectF place(QPointF(std::round(rect->left()), std::round(rect->top())), rect->size());
            EmbedStandIn::draw(painter, place, embed.path.mid(embed.path.lastIndexOf(u'/') + 1), palette(), font());
            continue;
        }
        // Scaling the full image down on every paint costs about a millisecond per thumbnail: it is scaled
        // once per size and drawn as it is.
        const QSize pixels = (rect->size() * pixelRatio).toSize();
        if (pixels.isEmpty())
            continue;
        if (embed.shown.size() != pixels || embed.shown.devicePixelRatio() != pixelRatio) {
            embed.shown = embed.image.size() == pixels
                              ? embed.image
                              : embed.image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            embed.shown.setDevicePixelRatio(pixelRatio);
        }
        // At a whole pixel, so the copy is a plain blit.
        painter.drawImage(QPointF(std::round(rect->left()), std::round(rect->top())), embed.shown);
    }
    QList<TextRange> selections;
    if (textCursor().hasSelection())
        selections.append(selectedRange());
    m_tableGrid->draw(painter, *this, dirty, selections, isActiveWindow());
}

void MarkdownTextView::updateTextWidth()
{
    const qreal width = viewport()->width();
    if (document()->textWidth() != width)
        document()->setTextWidth(width);
    // Thumbnails fitted and tables decided for another width (the one the view had when the note was put in,
    // before it was first laid out at its place) are fitted and decided again too. Without that, a note put
    // in while its page was hidden keeps its tables as source until the next edit, while the highlighter's
    // next restyle hides that source for the width the view has now: blank rows with no grid.
    const bool thumbnailsOff = !m_embeds.isEmpty() && std::abs(m_layout->width() - m_embedsWidth) > 0.5;
    const bool tablesOff = m_tablesWidth >= 0 && std::abs(m_layout->width() - m_tablesWidth) > 0.5;
    if ((m_lastWidth >= 0 && std::abs(width - m_lastWidth) > 0.5) || thumbnailsOff || tablesOff)
        scheduleTableWidthChanged();
    m_lastWidth = width;
}

void MarkdownTextView::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    updateTextWidth();
}

void MarkdownTextView::showEvent(QShowEvent* event)
{
    // The base class scrolls to the caret on the first show. Setting a text leaves the caret at its end, so
    // that would open every note scrolled to its bottom, with the whole note laid out first; a note shows
    // from where its view is scrolled, as after any replacement of the text.
    QWidget::showEvent(event);
}

MarkdownTextView* MarkdownTextView::lastFocused() { return lastFocusedSlot().data(); }

void MarkdownTextView::focusInEvent(QFocusEvent* event)
{
    lastFocusedSlot() = this;
    QTextEdit::focusInEvent(event);
    scheduleTablesFocusChanged();
}

void MarkdownTextView::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    scheduleTablesFocusChanged();
}

void MarkdownTextView::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        viewport()->update();
}

// --- Paste and drop ---

bool MarkdownTextView::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText() || source->hasUrls() || source->hasImage() || source->hasFormat(QStringLiteral("image/png"));
}

void MarkdownTextView::insertFromMimeData(const QMimeData* source)
{
    if (insertImages(*source, std::nullopt))
        return;
    if (!source->hasText())
        return;
    // Plain text only, whatever else the clipboard holds.
    const TextRange selection = selectedRange();
    const QString text = source->text();
    replace(selection, text);
    setSelectedRange(TextRange{selection.location + text.size(), 0});
}

} // namespace vesk
