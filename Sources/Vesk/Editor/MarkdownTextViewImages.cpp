// Image thumbnails under embed lines, and image paste and drop.

#include "Editor/BlockPresentation.h"
#include "Editor/EmbedStandIn.h"
#include "Editor/MarkdownDocumentLayout.h"
#include "Editor/MarkdownTextView.h"
#include "Editor/MarkdownTextViewDelegate.h"
#include "Editor/TableGridRenderer.h"
#include "Editor/ImageThumbnails.h"
#include "Editor/ImageEmbeds.h"
#include "Vault/UbiquityStatus.h"
#include "Support/KeyboardReturn.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QHash>
#include <algorithm>
#include <utility>
#include <QTextBlock>
#include <QTextDocument>

namespace vesk {
namespace {

constexpr qsizetype sizeLimit = 200000;
constexpr qreal lineFragmentPadding = 5;

QString fileName(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

QSizeF MarkdownTextView::embedSize(const ImageEmbed& embed, const QString& path, const QImage& image) const
{
    const qreal containerWidth = m_layout->width() - 2 * m_layout->horizontalInset();
    if (image.isNull()) {
        const qreal column = std::max<qreal>(containerWidth - 2 * lineFragmentPadding, 80);
        return EmbedStandIn::size(fileName(path), font(), column);
    }
    return ImageThumbnails::fittedSize(QSizeF(image.size()), containerWidth, 2 * lineFragmentPadding, embed.maxWidth,
                                       embed.maxHeight);
}

void MarkdownTextView::setAttachmentBase(const QString& folder)
{
    if (folder == m_attachmentBase)
        return;
    m_attachmentBase = folder;
    refreshImageEmbeds();
}

void MarkdownTextView::clearImageSpacing(const QSet<qsizetype>& keep)
{
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        auto* record = static_cast<BlockPresentation*>(block.userData());
        if (record && record->spacingAfter > 0 && !keep.contains(block.position())) {
            record->spacingAfter = 0;
            m_layout->updateBlock(block);
        }
    }
}

void MarkdownTextView::refreshImageEmbeds()
{
    refreshImageEmbeds(string());
}

void MarkdownTextView::refreshImageEmbeds(const QString& text)
{
    refreshImageEmbeds(text, false);
}

void MarkdownTextView::refreshImageEmbeds(const QString& text, bool afterEdit, bool withTables)
{
    m_embedsLog = -1;
    const qsizetype before = m_embeds.size();
    const QList<RenderedEmbed> previous = std::exchange(m_embeds, {});
    if (m_attachmentBase.isEmpty() || text.size() >= sizeLimit) {
        if (before > 0) {
            clearImageSpacing({});
            viewport()->update();
        }
        if (withTables)
            refreshTables(text);
        startEditLog(text);
        return;
    }
    const std::vector<MarkdownTable::Table>& tables = m_tableGrid->currentTables(text);
    m_embedsWidth = m_layout->width();
    QSet<qsizetype> kept;
    bool downloadAsked = false;
    QHash<QString, QImage> shownImages;
    QSet<QString> shownStandIns;
    if (afterEdit) {
        for (const RenderedEmbed& embed : previous) {
            if (embed.standIn)
                shownStandIns.insert(embed.path);
            else
                shownImages.insert(embed.path, embed.image);
        }
    }
    // The scaled copies drawn before, by image: one drawn again at the same size is not scaled again.
    QHash<qint64, QImage> scaledImages;
    for (const RenderedEmbed& embed : previous)
        if (!embed.shown.isNull())
            scaledImages.insert(embed.image.cacheKey(), embed.shown);
    // Thumbnails drawn before, by target: one drawn again as it was needs no repaint of its own.
    QHash<QString, std::pair<qint64, QSizeF>> drawn;
    for (const RenderedEmbed& embed : previous)
        drawn.insert(embed.path, {embed.image.cacheKey(), embed.size});
    bool repaint = false;
    // The highlighter's roles of the note's lines follow every key. Followed from the last refresh instead,
    // the keys typed since (far apart, on lines of their own) would make one stretch whose every line is
    // read again.
    const bool highlighted = m_highlighter && m_highlighter->document() == document()
                             && m_highlighter->text().constData() == text.constData()
                             && m_highlighter->text().size() == text.size();
    const QList<ImageEmbed> embeds = highlighted ? MarkdownSpans::imageEmbeds(text, m_highlighter->roles())
                                                 : MarkdownSpans::imageEmbeds(text);
    for (const ImageEmbed& embed : embeds) {
        const bool inTable = std::any_of(tables.begin(), tables.end(), [&](const MarkdownTable::Table& t) {
            return t.range.contains(embed.range.location);
        });
        if (inTable)
            continue;
        const QString path = m_attachmentBase + u'/' + embed.target;
        // Typing on an embed's line (or anywhere else) leaves an unchanged target's image or stand-in as it is.
        QImage image = shownImages.value(path);
        bool standIn = shownStandIns.contains(path);
        if (image.isNull() && !standIn)
            image = ImageThumbnails::thumbnail(path);
        if (image.isNull() && !standIn) {
            if (needsDownload(ubiquity::of(path))) {
                try {
                    ubiquity::startDownload(path);
                } catch (const std::exception&) {
                    // The retry below keeps asking while the file is missing.
                }
                downloadAsked = true;
                continue;
            }
            // A file that is there but no picture the editor reads stands as its name; a missing one as nothing.
            if (!QFileInfo(path).isFile())
                continue;
            standIn = true;
        }
        if (kept.contains(embed.lineRange.location))
            continue;
        kept.insert(embed.lineRange.location);
        const QSizeF size = embedSize(embed, path, image);
        const QTextBlock block = document()->findBlock(int(embed.lineRange.location));
        if (BlockPresentation* record = BlockPresentation::of(block); record && record->spacingAfter != size.height() + 16) {
            record->spacingAfter = size.height() + 16;
            m_layout->updateBlock(block); // repaints from the line down
        } else if (drawn.value(path) != std::pair(image.cacheKey(), size)) {
            repaint = true; // another image in the same room
        }
        const QImage scaled = standIn ? QImage() : scaledImages.value(image.cacheKey());
        m_embeds.append(RenderedEmbed{embed.lineRange, image, size, path, scaled, standIn});
    }
    if (before > 0 || !kept.isEmpty())
        clearImageSpacing(kept);
    m_retry.stop();
    if (downloadAsked)
        m_retry.start();
    // Room that came, went or changed has been laid out again and repainted from its line down; only an image
    // shown in a room that stayed as it was needs a repaint here.
    if (repaint)
        viewport()->update();
    if (withTables)
        refreshTables(text);
    startEditLog(text);
}

bool MarkdownTextView::refreshEmbedLine(const QString& text, qsizetype lineStart)
{
    // Only a line outside the frontmatter and any fenced block, in no table, with thumbnails fitted for the
    // current width: there its embeds are the line's own, whatever the rest of the note holds.
    if (m_attachmentBase.isEmpty() || text.size() >= sizeLimit || !m_highlighter || m_embedsWidth != m_layout->width()
        || lineStart < 0 || lineStart >= text.size())
        return false;
    const std::optional<TextRange> frontmatter = MarkdownSpans::frontmatterRange(text);
    if ((frontmatter && lineStart < frontmatter->end()) || m_highlighter->insideFenceAt(lineStart))
        return false;
    const qsizetype next = text.indexOf(u'\n', lineStart);
    const qsizetype lineEnd = next < 0 ? text.size() : next + 1;
    const std::vector<MarkdownTable::Table>& tables = m_tableGrid->currentTables(text);
    if (std::any_of(tables.begin(), tables.end(), [&](const MarkdownTable::Table& t) {
            return t.range.location < lineEnd && lineStart < t.range.end();
        }))
        return false;
    // The line on its own: one line is never a frontmatter nor holds a fence (an edited line is no fence line).
    const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
    if (MarkdownSpans::frontmatterRange(line))
        return false;
    QList<ImageEmbed> found = MarkdownSpans::imageEmbeds(line);
    // What the line showed before: its images are kept for an unchanged target.
    qsizetype firstIndex = 0;
    while (firstIndex < m_embeds.size() && m_embeds[firstIndex].lineRange.location < lineStart)
        ++firstIndex;
    qsizetype endIndex = firstIndex;
    while (endIndex < m_embeds.size() && m_embeds[endIndex].lineRange.location < lineEnd)
        ++endIndex;
    std::optional<RenderedEmbed> shown;
    for (const ImageEmbed& embed : found) {
        const QString path = m_attachmentBase + u'/' + embed.target;
        QImage image;
        bool standIn = false;
        for (qsizetype i = firstIndex; i < endIndex && image.isNull() && !standIn; ++i) {
            if (m_embeds[i].path == path) {
                image = m_embeds[i].image;
                standIn = m_embeds[i].standIn;
            }
        }
        if (image.isNull() && !standIn)
            image = ImageThumbnails::thumbnail(path);
        if (image.isNull() && !standIn) {
            if (needsDownload(ubiquity::of(path)))
                return false; // the full refresh asks for it and retries
            if (!QFileInfo(path).isFile())
                continue;
            standIn = true;
        }
        const QSizeF size = embedSize(embed, path, image);
        QImage scaled;
        for (const RenderedEmbed& previous : std::as_const(m_embeds))
            if (!standIn && !previous.shown.isNull() && previous.image.cacheKey() == image.cacheKey()) {
                scaled = previous.shown;
                break;
            }
        shown = RenderedEmbed{TextRange{embed.lineRange.location + lineStart, embed.lineRange.length}, image, size,
                              path, scaled, standIn};
        break; // one thumbnail per line: the first embed that has an image or a stand-in
    }
    const bool drewSame = endIndex - firstIndex == 1 && shown && m_embeds[firstIndex].path == shown->path
                          && m_embeds[firstIndex].standIn == shown->standIn
                          && m_embeds[firstIndex].image.cacheKey() == shown->image.cacheKey()
                          && m_embeds[firstIndex].size == shown->size;
    m_embeds.remove(firstIndex, endIndex - firstIndex);
    if (shown)
        m_embeds.insert(firstIndex, *shown);
    const QTextBlock block = document()->findBlock(int(lineStart));
    const qreal want = shown ? shown->size.height() + 16 : 0;
    if (BlockPresentation* record = BlockPresentation::of(block); record && record->spacingAfter != want) {
        record->spacingAfter = want;
        m_layout->updateBlock(block); // repaints from the line down
    } else if (!drewSame && (shown || endIndex > firstIndex)) {
        viewport()->update();
    }
    return true;
}

void MarkdownTextView::startEditLog(const QString& text)
{
    // From here on, edits that change no embed or table are followed without a full refresh, as long as
    // the highlighter's copy is this text.
    if (m_highlighter && m_highlighter->document() == document() && text.size() < sizeLimit
        && m_highlighter->text() == text)
        m_embedsLog = m_gridsLog = m_highlighter->startEditLog();
}

std::optional<QRectF> MarkdownTextView::embedRect(const RenderedEmbed& embed) const
{
    if (embed.lineRange.end() > document()->characterCount())
        return std::nullopt;
    const QTextBlock block = document()->findBlock(int(embed.lineRange.location));
    if (!block.isValid() || block.layout()->lineCount() == 0)
        return std::nullopt;
    const QRectF blockRect = m_layout->blockBoundingRect(block);
    const QTextLine last = block.layout()->lineAt(block.layout()->lineCount() - 1);
    const qreal x = block.layout()->lineAt(0).x();
    const qreal y = blockRect.top() + last.y() + last.height() + 8;
    return QRectF(QPointF(x, y), embed.size);
}

bool MarkdownTextView::insertImages(const QMimeData& mime, std::optional<TextRange> at)
{
    const ImagePasteboard::Result found = ImagePasteboard::images(mime);
    if (!found.refused.isEmpty()) {
        if (onImagesRefused) {
            onImagesRefused(found.refused);
        } else {
            auto* box = new QMessageBox(QMessageBox::Warning, tr("Image not added"), found.refused.join(u'\n'),
                                        QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            KeyboardReturn::onFinished(box);
            box->open();
        }
    }
    if (found.images.isEmpty())
        return !found.refused.isEmpty();
    QStringList answers;
    for (const PastedImage& image : found.images)
        if (mdDelegate)
            if (std::optional<QString> answer = mdDelegate->attachImage(image))
                answers.append(*answer);
    if (answers.isEmpty())
        return !found.refused.isEmpty();
    const QString joined = answers.join(u'\n');
    const TextRange range = at ? *at : selectedRange();
    replace(range, joined);
    setSelectedRange(TextRange{range.location + joined.size(), 0});
    ensureCursorVisible();
    const qsizetype start = selectedRange().location;
    QPointer<MarkdownTextView> self(this);
    QTimer::singleShot(500, this, [self, start] {
        if (self && self->selectedRange().location == start)
            self->ensureCursorVisible();
    });
    return true;
}

} // namespace vesk
