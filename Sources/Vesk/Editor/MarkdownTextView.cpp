#include "Editor/MarkdownTextView.h"

#include "Editor/BlockCommands.h"
#include "Editor/BlockModel.h"
#include "Editor/ImageLightbox.h"
#include "Editor/MarkdownDocumentLayout.h"
#include "Editor/MarkdownHighlighter.h"
#include "Editor/MarkdownTextViewDelegate.h"
#include "Editor/TableGridRenderer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

namespace vesk {
namespace {

QPointer<MarkdownTextView>& lastFocusedSlot()
{
    static QPointer<MarkdownTextView> view;
    return view;
}

// The stretch that differs between two texts: the common prefix and suffix left out, never splitting a
// surrogate pair.
struct Difference {
    qsizetype start = 0;
    qsizetype oldEnd = 0;
    qsizetype newEnd = 0;
};

Difference difference(QStringView a, QStringView b)
{
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(a.size(), b.size());
    while (prefix < shorter && a[prefix] == b[prefix])
        ++prefix;
    if (prefix > 0 && prefix < shorter && a[prefix - 1].isHighSurrogate())
        --prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    if (suffix > 0 && suffix < shorter - prefix && a[a.size() - suffix].isLowSurrogate())
        --suffix;
    return Difference{prefix, a.size() - suffix, b.size() - suffix};
}

QString withoutLineFeeds(QStringView s)
{
    QString out = s.toString();
    out.remove(u'\n');
    return out;
}

} // namespace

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
    setTextCursor(c);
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

// --- Keys ---

// A caret on a line not laid out yet lies below everything drawn (what is drawn is laid out first), so the
// blink that repaints it and the input method asking where it is need no exact place: an estimate spares
// laying out every line above it (all of a long note, when a text put in leaves the caret at its end).
// Scrolling to the caret, when typing or moving it, still lays out what it must.
bool MarkdownTextView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_control && event->type() == QEvent::Timer) {
        m_layout->setEstimating(true);
        const bool handled = m_control->event(event);
        m_layout->setEstimating(false);
        return handled;
    }
    return QTextEdit::eventFilter(watched, event);
}

QVariant MarkdownTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query != Qt::ImCursorRectangle && query != Qt::ImAnchorRectangle && query != Qt::ImQueryAll
        && query != Qt::ImQueryInput)
        return QTextEdit::inputMethodQuery(query);
    m_layout->setEstimating(true);
    const QVariant answer = QTextEdit::inputMethodQuery(query);
    m_layout->setEstimating(false);
    return answer;
}

bool MarkdownTextView::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        // A switch between light and dark: styled text and grid cells take the new colours.
        const bool result = QTextEdit::event(event);
        if (m_highlighter)
            m_highlighter->updateColours();
        m_tableGrid->updateColours();
        viewport()->update();
        return result;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool ours = (mods == Qt::ControlModifier
                           && (key->key() == Qt::Key_B || key->key() == Qt::Key_I || key->key() == Qt::Key_K
                               || key->key() == Qt::Key_D || key->key() == Qt::Key_Slash))
                          || (mods == (Qt::ControlModifier | Qt::ShiftModifier)
                              && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down));
        if (ours) {
            event->accept();
            return true;
        }
    }
    return QTextEdit::event(event);
}

bool MarkdownTextView::handleShortcut(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_D:
            duplicateCurrentBlock();
            return true;
        case Qt::Key_Slash:
            showTurnIntoMenu();
            return true;
        case Qt::Key_B:
            toggleInlineMarker(QStringLiteral("**"));
            return true;
        case Qt::Key_I:
            toggleInlineMarker(QStringLiteral("*"));
            return true;
        case Qt::Key_K:
            insertMarkdownLink();
            return true;
        default:
            return false;
        }
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (event->key() == Qt::Key_Up) {
            moveCurrentBlock(true);
            return true;
        }
        if (event->key() == Qt::Key_Down) {
            moveCurrentBlock(false);
            return true;
        }
    }
    return false;
}

void MarkdownTextView::keyPressEvent(QKeyEvent* event)
{
    if (handleShortcut(event)) {
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (!isReadOnly()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (mods == Qt::NoModifier) {
                insertNewline();
                event->accept();
                return;
            }
            if (mods == Qt::ShiftModifier) {
                // Never the base class's U+2028: a Markdown hard break.
                insertLineBreak();
                event->accept();
                return;
            }
            break;
        case Qt::Key_Tab:
            if (mods == Qt::NoModifier) {
                insertTab();
                event->accept();
                return;
            }
            break;
        case Qt::Key_Backtab:
            insertBacktab();
            event->accept();
            return;
        case Qt::Key_Backspace:
            if (mods == Qt::NoModifier) {
                deleteBackward();
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
    }
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier && (inserterTriggerLocation || linkTriggerLocation)) {
        dismissPopovers();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Down && mods == Qt::NoModifier) {
        movingDownByKey = true;
        const TextRange before = selectedRange();
        QTextEdit::keyPressEvent(event);
        movingDownByKey = false;
        if (auto target = m_tableGrid->arrowDownTarget(before, selectedRange()))
            setSelectedRange(*target);
        return;
    }
    const QString typed = event->text();
    QTextEdit::keyPressEvent(event);
    if (!isReadOnly() && (typed == u"/" || typed == u"["))
        handleTypedText(typed);
}

void MarkdownTextView::insertNewline()
{
    const TextRange line = caretLine();
    const QString text = string();
    const QString lineText = withoutLineFeeds(QStringView(text).mid(line.location, line.length));
    const BlockModel::Classification c = BlockModel::classify(lineText);
    if (c.kind.isListItem() && c.content.isEmpty()) {
        replace(line, QStringLiteral("\n"));
        return;
    }
    const TextRange selection = selectedRange();
    const std::optional<QString> continuation = BlockModel::continuation(lineText);
    if (!continuation) {
        replace(selection, QStringLiteral("\n"));
        return;
    }
    QTextCursor c2(document());
    c2.beginEditBlock();
    replace(selection, QStringLiteral("\n") + *continuation);
    setSelectedRange(TextRange{selection.location + 1 + continuation->size(), 0});
    renumberSurroundingList();
    c2.endEditBlock();
}

void MarkdownTextView::insertLineBreak()
{
    const TextRange selection = selectedRange();
    replace(selection, QStringLiteral("  \n"));
    setSelectedRange(TextRange{selection.location + 3, 0});
}

void MarkdownTextView::insertTab()
{
    const TextRange line = caretLine();
    const QString text = string();
    const QString lineText = withoutLineFeeds(QStringView(text).mid(line.location, line.length));
    const BlockModel::Classification c = BlockModel::classify(lineText);
    const TextRange selection = selectedRange();
    if (!c.kind.isListItem() && c.kind.tag != MarkdownBlock::Kind::Tag::quote) {
        replace(selection, QStringLiteral("\t"));
        setSelectedRange(TextRange{selection.location + 1, 0});
        return;
    }
    QTextCursor group(document());
    group.beginEditBlock();
    replace(TextRange{line.location, lineText.size()}, BlockModel::indent(lineText));
    setSelectedRange(TextRange{selection.location + 2, 0});
    renumberSurroundingList();
    group.endEditBlock();
}

void MarkdownTextView::insertBacktab()
{
    const TextRange line = caretLine();
    const QString text = string();
    const QString lineText = withoutLineFeeds(QStringView(text).mid(line.location, line.length));
    if (BlockModel::indentLevel(lineText) < 1)
        return;
    const qsizetype inLine = selectedRange().location - line.location;
    QTextCursor group(document());
    group.beginEditBlock();
    replace(TextRange{line.location, lineText.size()}, BlockModel::outdent(lineText));
    setSelectedRange(TextRange{line.location + std::max<qsizetype>(inLine - 2, 0), 0});
    renumberSurroundingList();
    group.endEditBlock();
}

void MarkdownTextView::deleteBackward()
{
    auto base = [this] {
        QTextCursor c = textCursor();
        c.deletePreviousChar();
        setTextCursor(c);
    };
    const TextRange selection = selectedRange();
    // A selection is deleted as such; the marker rules apply to a caret only.
    if (!selection.isEmpty()) {
        replace(selection, QString());
        return;
    }
    const TextRange line = caretLine();
    if (selection.location == line.location) {
        base();
        return;
    }
    const QString text = string();
    const QString lineText = withoutLineFeeds(QStringView(text).mid(line.location, line.length));
    const BlockModel::Classification c = BlockModel::classify(lineText);
    using Tag = MarkdownBlock::Kind::Tag;
    if (c.kind.tag == Tag::paragraph || c.kind.tag == Tag::blank) {
        base();
        return;
    }
    const qsizetype markerLength = lineText.size() - c.content.size();
    if (markerLength >= 1 && selection.location == line.location + markerLength) {
        if (BlockModel::indentLevel(lineText) < 1) {
            replace(TextRange{line.location, lineText.size()}, c.content);
            setSelectedRange(TextRange{line.location, 0});
        } else {
            insertBacktab();
        }
        return;
    }
    base();
}

void MarkdownTextView::renumberSurroundingList()
{
    const QString text = string();
    const TextRange selection = selectedRange();
    const QString renumbered = BlockModel::renumberOrderedList(text, lineIndex(selection.location));
    if (renumbered == text)
        return;
    const Difference d = difference(text, renumbered);
    replace(TextRange::fromBounds(d.start, d.oldEnd), renumbered.mid(d.start, d.newEnd - d.start));
    setSelectedRange(TextRange{std::min(selection.location, renumbered.size()), 0});
}

void MarkdownTextView::toggleInlineMarker(const QString& marker)
{
    const qsizetype n = marker.size();
    const TextRange selection = selectedRange();
    if (selection.isEmpty()) {
        replace(selection, marker + marker);
        setSelectedRange(TextRange{selection.location + n, 0});
        return;
    }
    const QString text = string();
    const QString selected = text.mid(selection.location, selection.length);
    const bool boldTakenForItalic = marker == u"*" && selected.startsWith(u"**") && selected.endsWith(u"**");
    if (selected.size() >= 2 * n && selected.startsWith(marker) && selected.endsWith(marker) && !boldTakenForItalic) {
        replace(selection, selected.mid(n, selected.size() - 2 * n));
        setSelectedRange(TextRange{selection.location, selection.length - 2 * n});
        return;
    }
    if (selection.location >= n && selection.end() + n <= text.size()
        && QStringView(text).mid(selection.location - n, n) == marker
        && QStringView(text).mid(selection.end(), n) == marker) {
        replace(TextRange::fromBounds(selection.location - n, selection.end() + n), selected);
        setSelectedRange(TextRange{selection.location - n, selection.length});
        return;
    }
    replace(selection, marker + selected + marker);
    setSelectedRange(TextRange{selection.location + n, selection.length});
}

void MarkdownTextView::insertMarkdownLink()
{
    const TextRange selection = selectedRange();
    if (selection.isEmpty()) {
        replace(selection, QStringLiteral("[]()"));
        setSelectedRange(TextRange{selection.location + 1, 0});
        return;
    }
    const QString selected = string().mid(selection.location, selection.length);
    if (selected.startsWith(QLatin1String("http://")) || selected.startsWith(QLatin1String("https://"))) {
        replace(selection, QStringLiteral("[](") + selected + u')');
        setSelectedRange(TextRange{selection.location + 1, 0});
        return;
    }
    replace(selection, u'[' + selected + QStringLiteral("]()"));
    setSelectedRange(TextRange{selection.location + selection.length + 3, 0});
}

void MarkdownTextView::toggleLinePrefix(const QString& prefix)
{
    const TextRange line = caretLine();
    const QString text = string();
    if (QStringView(text).mid(line.location, line.length).startsWith(prefix))
        replace(TextRange{line.location, prefix.size()}, QString());
    else
        replace(TextRange{line.location, 0}, prefix);
}

void MarkdownTextView::insertWikilink()
{
    const TextRange selection = selectedRange();
    const QString selected = string().mid(selection.location, selection.length);
    replace(selection, QStringLiteral("[[") + selected + QStringLiteral("]]"));
    setSelectedRange(TextRange{selection.location + 2 + selected.size(), 0});
}

void MarkdownTextView::insertDividerLine()
{
    const TextRange selection = selectedRange();
    const QString text = string();
    const bool atLineStart = selection.location == 0 || text[selection.location - 1] == u'\n';
    replace(selection, atLineStart ? QStringLiteral("---\n") : QStringLiteral("\n---\n"));
}

void MarkdownTextView::duplicateCurrentBlock()
{
    const QString text = string();
    const std::optional<BlockModel::BlockEdit> edit =
        BlockModel::duplicateBlock(text, lineIndex(selectedRange().location));
    if (!edit)
        return;
    const Difference d = difference(text, edit->text);
    replace(TextRange::fromBounds(d.start, d.oldEnd), edit->text.mid(d.start, d.newEnd - d.start));
    setSelectedRange(TextRange{locationOfLine(edit->lineRange.first), 0});
}

void MarkdownTextView::moveCurrentBlock(bool up)
{
    const QString text = string();
    const TextRange selection = selectedRange();
    const std::optional<BlockModel::BlockEdit> edit = BlockModel::moveBlock(text, lineIndex(selection.location), up);
    if (!edit) {
        QApplication::beep();
        return;
    }
    const qsizetype inLine = selection.location - caretLine().location;
    const Difference d = difference(text, edit->text);
    replace(TextRange::fromBounds(d.start, d.oldEnd), edit->text.mid(d.start, d.newEnd - d.start));
    setSelectedRange(TextRange{std::min(locationOfLine(edit->lineRange.first) + inLine, edit->text.size()), 0});
}

void MarkdownTextView::showTurnIntoMenu()
{
    using Kind = MarkdownBlock::Kind;
    const std::vector<Kind> kinds{Kind::paragraph(), Kind::heading(1),  Kind::heading(2),          Kind::heading(3),
                                  Kind::bullet(),    Kind::ordered(1),  Kind::task(false),          Kind::quote(),
                                  Kind::callout(QStringLiteral("note")), Kind::divider()};
    delete m_turnIntoMenu;
    m_turnIntoMenu = new QMenu(this);
    for (const Kind& kind : kinds) {
        QAction* action = m_turnIntoMenu->addAction(kind.displayName());
        connect(action, &QAction::triggered, this, [this, kind] { turnSelectionInto(kind); });
    }
    const QRect anchor = anchorRect();
    m_turnIntoMenu->popup(viewport()->mapToGlobal(anchor.bottomLeft()));
}

void MarkdownTextView::turnSelectionInto(const MarkdownBlock::Kind& kind)
{
    const QString text = string();
    const TextRange selection = selectedRange();
    const TextRange lines = MarkdownHighlighter::paragraphRange(text, selection);
    QStringView body = QStringView(text).mid(lines.location, lines.length);
    const bool trailingBreak = body.endsWith(u'\n');
    if (trailingBreak)
        body.chop(1);
    QStringList out;
    qint64 number = 0;
    for (QStringView line : body.split(u'\n')) {
        if (line.isEmpty())
            out.append(QString());
        else
            out.append(BlockModel::turnInto(line, kind, ++number));
    }
    replace(TextRange{lines.location, body.size()}, out.join(u'\n'));
    setSelectedRange(TextRange{lines.location, 0});
}

// --- Inserter and link-picker triggers ---

QRect MarkdownTextView::anchorRect() const
{
    return cursorRect();
}

void MarkdownTextView::handleTypedText(const QString& typed)
{
    const QString text = string();
    const qsizetype c = selectedRange().location;
    if (typed == u"/") {
        const qsizetype t = c - 1;
        if (t < 0 || text[t] != u'/')
            return;
        if (t == 0 || text[t - 1] == u'\n' || text[t - 1] == u' ') {
            inserterTriggerLocation = t;
            if (mdDelegate)
                mdDelegate->showInserter(this, QString(), anchorRect());
        }
        return;
    }
    if (c >= 2 && QStringView(text).mid(c - 2, 2) == u"[[") {
        linkTriggerLocation = c;
        if (mdDelegate)
            mdDelegate->showLinkPicker(this, QString(), anchorRect());
        return;
    }
    updateActiveQuery();
}

void MarkdownTextView::updateActiveQuery()
{
    if (!inserterTriggerLocation && !linkTriggerLocation)
        return;
    const QString text = string();
    const qsizetype c = selectedRange().location;
    if (inserterTriggerLocation) {
        const qsizetype t = *inserterTriggerLocation;
        if (t >= c || c > text.size()) {
            dismissPopovers();
            return;
        }
        const QString query = text.mid(t + 1, c - t - 1);
        if (query.contains(u' ') || query.contains(u'\n')) {
            dismissPopovers();
            return;
        }
        if (mdDelegate)
            mdDelegate->showInserter(this, query, anchorRect());
    }
    if (linkTriggerLocation) {
        const qsizetype l = *linkTriggerLocation;
        if (c < l || c > text.size()) {
            dismissPopovers();
            return;
        }
        const QString query = text.mid(l, c - l);
        if (query.contains(u'\n')) {
            dismissPopovers();
            return;
        }
        if (mdDelegate)
            mdDelegate->showLinkPicker(this, query, anchorRect());
    }
}

void MarkdownTextView::dismissPopovers()
{
    inserterTriggerLocation.reset();
    linkTriggerLocation.reset();
    if (mdDelegate)
        mdDelegate->closePopover();
}

void MarkdownTextView::applyInserter(const MarkdownBlock::Kind& kind)
{
    if (!inserterTriggerLocation)
        return;
    const qsizetype t = *inserterTriggerLocation;
    const qsizetype c = selectedRange().location;
    QTextCursor group(document());
    group.beginEditBlock();
    replace(TextRange::fromBounds(t, std::max(t, c)), QString());
    inserterTriggerLocation.reset();
    if (mdDelegate)
        mdDelegate->closePopover();
    if (kind.tag == MarkdownBlock::Kind::Tag::divider) {
        const TextRange selection = selectedRange();
        replace(selection, QStringLiteral("---\n"));
        setSelectedRange(TextRange{selection.location + 4, 0});
        group.endEditBlock();
        return;
    }
    turnSelectionInto(kind);
    group.endEditBlock();
    const TextRange line = caretLine();
    const QString text = string();
    const qsizetype end = line.length > 0 && text[line.end() - 1] == u'\n' ? line.end() - 1 : line.end();
    setSelectedRange(TextRange{end, 0});
}

void MarkdownTextView::applyLink(const QString& target)
{
    if (!linkTriggerLocation)
        return;
    const qsizetype l = *linkTriggerLocation;
    const qsizetype c = selectedRange().location;
    replace(TextRange::fromBounds(l, std::max(l, c)), target + QStringLiteral("]]"));
    linkTriggerLocation.reset();
    if (mdDelegate)
        mdDelegate->closePopover();
}

// --- Mouse, paint, geometry ---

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
                const QString text = string();
                const TextRange line = MarkdownHighlighter::paragraphRange(text, TextRange{index, 0});
                static const QRegularExpression wikilink(QStringLiteral("\\[\\[([^\\]\\n]+)\\]\\]"));
                const QString lineText = text.mid(line.location, line.length);
                for (auto it = wikilink.globalMatch(lineText); it.hasNext();) {
                    const QRegularExpressionMatch m = it.next();
                    const qsizetype start = line.location + m.capturedStart(0);
                    if (index >= start && index < start + m.capturedLength(0)) {
                        QString target = m.captured(1);
                        target = target.section(u'|', 0, 0).section(u'#', 0, 0);
                        while (!target.isEmpty() && (target.front() == u' ' || target.front() == u'\t'))
                            target.remove(0, 1);
                        while (!target.isEmpty() && (target.back() == u' ' || target.back() == u'\t'))
                            target.chop(1);
                        if (!target.isEmpty()) {
                            if (mdDelegate)
                                mdDelegate->openLink(target);
                            event->accept();
                            return;
                        }
                        break;
                    }
                }
            }
        }
        for (const RenderedEmbed& embed : m_embeds) {
            if (auto rect = embedRect(embed); rect && rect->contains(docPoint)) {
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
    // Thumbnails fitted for another width (the one the view had when the note was put in, before it was
    // first laid out at its place) are fitted again too.
    const bool thumbnailsOff = !m_embeds.isEmpty() && std::abs(m_layout->width() - m_embedsWidth) > 0.5;
    if ((m_lastWidth >= 0 && std::abs(width - m_lastWidth) > 0.5) || thumbnailsOff)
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
