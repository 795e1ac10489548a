// The text view's core: construction, the note text and the selection, the one edit primitive and what
// follows each reported change (the inserter and link-picker queries, thumbnails and grids), and line
// positions. The rest is split by concern: ...Keys.cpp (key handling and the input method),
// ...Commands.cpp (editing commands), ...Triggers.cpp (the inserter and link-picker triggers),
// ...Display.cpp (mouse, paint, geometry, focus, paste and drop), ...Images.cpp (thumbnails and image
// paste) and ...Tables.cpp (the table grids).

#include "Editor/MarkdownTextView.h"

#include "Editor/MarkdownDocumentLayout.h"
#include "Editor/MarkdownHighlighter.h"
#include "Editor/MarkdownTextViewDelegate.h"
#include "Editor/TableGridRenderer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <utility>

namespace vesk {
MarkdownTextView::MarkdownTextView(QWidget* parent) : QTextEdit(parent)
{
    auto* doc = new QTextDocument(this);
    m_layout = new MarkdownDocumentLayout(doc);
    doc->setDocumentLayout(m_layout);
    doc->setUndoRedoEnabled(true);
    doc->setDocumentMargin(0);
    setDocument(doc);
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    m_tableGrid = std::make_unique<TableGridRenderer>(true, MarkdownHighlighterTheme());
    m_retry.setSingleShot(true);
    m_retry.setInterval(2000);
    // A restyle or an edit above what is shown (a caret leaving a paragraph out of sight, lines styled in idle
    // slices) leaves the shown text where it is: the view's offset follows the height the text above gained or
    // lost. The offset is set with the scroll bar's signals blocked, so the viewport is not scrolled (its
    // pixels already show the right text).
    m_layout->viewTop = [this]() -> std::optional<int> {
        if (!isVisible() || verticalScrollBar()->value() <= 0)
            return std::nullopt;
        return verticalScrollBar()->value();
    };
    m_layout->moveViewTop = [this](int y) {
        QScrollBar* bar = verticalScrollBar();
        if (y < bar->minimum() || y > bar->maximum())
            return false;
        const QSignalBlocker blocker(bar);
        bar->setValue(y);
        return bar->value() == y;
    };
    connect(&m_retry, &QTimer::timeout, this, [this] { refreshImageEmbeds(); });
    // The caret's blink repaints the caret's rectangle, which the base class reads from the layout.
    for (QObject* child : children()) {
        if (child->inherits("QWidgetTextControl")) {
            m_control = child;
            m_control->installEventFilter(this);
        }
    }
    connect(this, &QTextEdit::textChanged, this, &MarkdownTextView::afterChange);
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        if (inserterTriggerLocation || linkTriggerLocation)
            updateActiveQuery();
    });
}

MarkdownTextView::~MarkdownTextView() = default;

QString MarkdownTextView::string() const
{
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

QString MarkdownTextView::reportedText() const
{
    if (m_highlighter && m_highlighter->document() == document())
        return m_highlighter->text();
    return string();
}

void MarkdownTextView::setString(const QString& text)
{
    m_settingString = true;
    document()->setPlainText(text);
    document()->clearUndoRedoStacks();
    m_settingString = false;
}

TextRange MarkdownTextView::selectedRange() const
{
    const QTextCursor c = textCursor();
    return TextRange::fromBounds(c.selectionStart(), c.selectionEnd());
}

void MarkdownTextView::setSelectedRange(TextRange range)
{
    const qsizetype length = document()->characterCount() - 1;
    QTextCursor c(document());
    c.setPosition(int(std::clamp<qsizetype>(range.location, 0, length)));
    c.setPosition(int(std::clamp<qsizetype>(range.end(), 0, length)), QTextCursor::KeepAnchor);
    if (m_editGroups > 0) {
        const QSignalBlocker blocker(this);
        setTextCursor(c);
        m_caretMovedInGroup = true;
        return;
    }
    setTextCursor(c);
}

MarkdownTextView::EditGroup::EditGroup(MarkdownTextView& view) : m_view(view), m_cursor(view.document())
{
    ++m_view.m_editGroups;
    m_cursor.beginEditBlock();
}

MarkdownTextView::EditGroup::~EditGroup()
{
    // The document reports the group's change here (the highlighter and the view follow it), then the caret.
    m_cursor.endEditBlock();
    if (--m_view.m_editGroups == 0 && std::exchange(m_view.m_caretMovedInGroup, false))
        Q_EMIT m_view.cursorPositionChanged();
}

void MarkdownTextView::replace(TextRange range, const QString& text)
{
    if (isReadOnly())
        return;
    const qsizetype length = document()->characterCount() - 1;
    if (range.location < 0 || range.end() > length)
        return;
    QTextCursor c(document());
    c.beginEditBlock();
    c.setPosition(int(range.location));
    c.setPosition(int(range.end()), QTextCursor::KeepAnchor);
    c.insertText(text);
    c.endEditBlock();
}

void MarkdownTextView::insertAtSelection(const QString& text, std::optional<qsizetype> caretOffset)
{
    const TextRange selection = selectedRange();
    replace(selection, text);
    if (caretOffset)
        setSelectedRange(TextRange{selection.location + *caretOffset, 0});
}

void MarkdownTextView::afterChange()
{
    if (m_settingString || (m_highlighter && m_highlighter->isRestyling()))
        return;
    // A reported change: the highlighter's copy of the text has followed it, no need to read the document.
    const QString text = reportedText();
    Q_EMIT textDidChange();
    updateActiveQuery();
    // Edits inside one line that holds no embed, table or fence syntax change neither thumbnails nor grids:
    // what lies after them only moves.
    if (m_highlighter && m_highlighter->document() == document() && text.size() < imageSizeLimit) {
        const int log = m_highlighter->editLogNumber();
        const auto edits = m_highlighter->takeEditLog();
        // Thumbnails and grids must both be as the last full refresh left them when this log started.
        if (edits && m_embedsLog == log && m_gridsLog == log) {
            std::vector<std::pair<qsizetype, qsizetype>> moves;
            bool pipeLine = false;
            bool embedLine = false;
            for (const MarkdownHighlighter::InertEdit& edit : *edits) {
                moves.emplace_back(edit.position, edit.delta);
                pipeLine = pipeLine || edit.pipeLine;
                embedLine = embedLine || edit.embedLine;
                for (RenderedEmbed& embed : m_embeds) {
                    if (embed.lineRange.location > edit.position)
                        embed.lineRange.location += edit.delta;
                    else if (embed.lineRange.end() > edit.position)
                        embed.lineRange.length += edit.delta; // typed in the embed's paragraph
                }
            }
            if (!pipeLine) {
                m_tableGrid->followInertEdits(moves, text);
                // Typed on an embed's line: its thumbnail may come, go or change; the grids only move.
                // A single keystroke there looks at its own line only.
                auto ownLine = [&] {
                    const qsizetype at = edits->front().position;
                    return at == 0 ? 0 : text.lastIndexOf(u'\n', at - 1) + 1;
                };
                if (embedLine && (edits->size() != 1 || !refreshEmbedLine(text, ownLine())))
                    refreshImageEmbeds(text, true, false);
                else
                    m_embedsLog = m_gridsLog = m_highlighter->startEditLog();
                return;
            }
            // A keystroke on a line with a pipe (a table row, or a line that may join or leave one): the
            // grids are refreshed; the thumbnails only move, unless a table took in or gave up lines, which
            // can hide or show an embed in one of its rows.
            if (edits->size() == 1 && !embedLine && m_tableGrid->isEnabled()) {
                const std::vector<MarkdownTable::Table>& tables = m_tableGrid->currentTables(text);
                if (m_tableGrid->tablesKeptTheirLines()) {
                    // Typed in the table shown as source at the caret (or on a pipe line in no table): every
                    // grid stays as it was and only moves with the text.
                    const qsizetype at = edits->front().position;
                    auto holds = [at](TextRange range) { return range.location <= at && at <= range.end(); };
                    const auto table = std::find_if(tables.begin(), tables.end(),
                                                    [&](const MarkdownTable::Table& t) { return holds(t.range); });
                    const auto& grids = m_tableGrid->rendered();
                    const bool gridsStay = table == tables.end()
                                           || (m_tableGrid->isRevealed(*table)
                                               && std::none_of(grids.begin(), grids.end(), [&](const auto& grid) {
                                                      return holds(grid.table.range);
                                                  }));
                    if (gridsStay)
                        m_tableGrid->followInertEdits(moves, text);
                    else
                        refreshTables(text);
                    m_embedsLog = m_gridsLog = m_highlighter->startEditLog();
                    return;
                }
            }
        }
    }
    refreshImageEmbeds(text, true);
}

TextRange MarkdownTextView::caretLine() const
{
    const QString text = string();
    const qsizetype start = selectedRange().location;
    if (start > text.size())
        return TextRange{0, 0};
    return MarkdownHighlighter::paragraphRange(text, TextRange{start, 0});
}

qsizetype MarkdownTextView::lineIndex(qsizetype offset) const
{
    const QString text = string();
    return QStringView(text).left(std::min(offset, text.size())).count(u'\n');
}

qsizetype MarkdownTextView::locationOfLine(qsizetype line) const
{
    const QString text = string();
    qsizetype position = 0;
    for (qsizetype i = 0; i < line; ++i) {
        const qsizetype next = text.indexOf(u'\n', position);
        if (next < 0)
            return text.size();
        position = next + 1;
    }
    return std::min(position, text.size());
}

} // namespace vesk
