#pragma once

// The note editor's text view: a QTextEdit whose document holds exactly the note's Markdown and nothing
// else. Styling comes from the highlighter's layout formats and geometry from the Markdown document layout,
// so the text read back (`string()`, from `toRawText()`) is always the note, byte for byte.
//
// Every command goes through `replace`, the one edit primitive: one undoable change, then the inserter and
// link-picker queries and the thumbnails are refreshed. Keys: Ctrl+B, Ctrl+I, Ctrl+K, Ctrl+D, Ctrl+/ and
// Ctrl+Shift+Up/Down are claimed before the base class sees them; Return, Shift+Return, Tab, Shift+Tab,
// Backspace and Esc are list- and trigger-aware. Rich paste is off: paste and drop insert images through the
// owner, or plain text. Main thread only.

#include "Editor/ImagePasteboard.h"
#include "Editor/MarkdownBlock.h"
#include "Editor/MarkdownHighlighter.h"
#include "Markdown/TextRange.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace vesk {

namespace BlockModel {
enum class ListKey;
}
struct ImageEmbed;
class MarkdownDocumentLayout;
class MarkdownHighlighter;
class MarkdownTextViewDelegate;
class TableGridRenderer;

class MarkdownTextView : public QTextEdit {
    Q_OBJECT

public:
    explicit MarkdownTextView(QWidget* parent = nullptr);
    ~MarkdownTextView() override;

    // Not owned; the owner clears it before it goes away.
    MarkdownTextViewDelegate* mdDelegate = nullptr;
    std::optional<qsizetype> inserterTriggerLocation;
    std::optional<qsizetype> linkTriggerLocation;
    bool movingDownByKey = false;

    // The note text: the document's raw text with its block separators as "\n".
    QString string() const;
    // Replaces the whole text without an undo step and without telling the owner of a change. The undo
    // history is cleared, so nothing can be undone into the new text.
    void setString(const QString& text);
    // Selection as (location, length) in UTF-16 units.
    TextRange selectedRange() const;
    // The text view that most recently took the keyboard focus, while it lives. Focus moving on to another
    // pane (the assistant's composer) leaves it, and its selection stays on screen.
    static MarkdownTextView* lastFocused();
    void setSelectedRange(TextRange range);
    MarkdownDocumentLayout* markdownLayout() const { return m_layout; }

    // The one edit primitive: one undoable change, then query and thumbnail refresh. The selection is not set.
    void replace(TextRange range, const QString& text);
    // Quick capture's insertion: replaces the selection; with a caret offset the caret goes to the old
    // selection start plus that offset.
    void insertAtSelection(const QString& text, std::optional<qsizetype> caretOffset);

    // Commands (also the formatting toolbar's).
    void insertNewline();
    void insertLineBreak();
    void insertTab();
    void insertBacktab();
    void deleteBackward();
    void toggleInlineMarker(const QString& marker);
    void insertMarkdownLink();
    void toggleLinePrefix(const QString& prefix);
    void insertWikilink();
    void insertDividerLine();
    void duplicateCurrentBlock();
    void moveCurrentBlock(bool up);
    void showTurnIntoMenu();
    void turnSelectionInto(const MarkdownBlock::Kind& kind);
    // Return, Tab or Shift-Tab on the list CommonMark reads at the caret (see BlockModel::listKey): the key's
    // edit and the renumbering of the list it touched as one undoable change, the caret left with its text.
    void applyListKey(BlockModel::ListKey key);
    qsizetype lineIndex(qsizetype offset) const;
    qsizetype locationOfLine(qsizetype line) const;
    // The menu last shown by showTurnIntoMenu (tests pick from it).
    QMenu* turnIntoMenu() const { return m_turnIntoMenu; }

    // Inserter and link-picker triggers.
    void updateActiveQuery();
    void dismissPopovers();
    void applyInserter(const MarkdownBlock::Kind& kind);
    void applyLink(const QString& target);

    // Images. An embed whose file is there but is no picture the editor can read (a Windows metafile, a
    // sound, a damaged image) gets a stand-in with the file's name (`standIn`, no `image`), which a click opens
    // with the desktop's default application; a thumbnail opens in the lightbox.
    struct RenderedEmbed {
        TextRange lineRange;
        QImage image;
        QSizeF size;
        QString path;
        // `image` scaled once to the size it is drawn at (device pixels), so a repaint is a plain copy.
        QImage shown;
        bool standIn = false;
    };
    QString attachmentBase() const { return m_attachmentBase; }
    void setAttachmentBase(const QString& folder);
    void refreshImageEmbeds();
    // The same with the note text already at hand (after a reported change, the highlighter's copy).
    void refreshImageEmbeds(const QString& text);
    const QList<RenderedEmbed>& renderedEmbeds() const { return m_embeds; }
    // The thumbnail rectangle in document coordinates, or absent.
    std::optional<QRectF> embedRect(const RenderedEmbed& embed) const;
    bool insertImages(const QMimeData& mime, std::optional<TextRange> at);
    // Told each sentence of a refused paste or drop (too large); shows a message box when not set.
    std::function<void(const QStringList&)> onImagesRefused;
    // The retry interval while images download (2 s; tests shorten it).
    void setPlaceholderRetryInterval(int milliseconds) { m_retry.setInterval(milliseconds); }

    // Tables.
    TableGridRenderer& tableGrid() { return *m_tableGrid; }
    void connectTables(MarkdownHighlighter* highlighter);
    void refreshTables();
    void refreshTables(const QString& text);
    void tablesFocusChanged();
    MarkdownHighlighter* highlighter() const { return m_highlighter; }

    // Paste and drop: images through the owner, else plain text only.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

    // The caret's rectangle in viewport coordinates (anchor of the popovers).
    QRect anchorRect() const;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

Q_SIGNALS:
    // Emitted after each change of the text made by the user or a command (not by setString).
    void textDidChange();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Several edits made as one undoable change (a list key's new line or indent and its renumbering). A caret
    // set meanwhile is reported (cursorPositionChanged) once the group is closed, not before: reactions to it
    // restyle lines, and a restyle while the group's change is still unreported hands that change to the
    // document layout as a mere notice of new formats, so it would reach neither the highlighter's copy of
    // the text (which is what gets saved) nor the layout of the changed lines.
    class EditGroup {
    public:
        explicit EditGroup(MarkdownTextView& view);
        ~EditGroup();
        EditGroup(const EditGroup&) = delete;
        EditGroup& operator=(const EditGroup&) = delete;

    private:
        MarkdownTextView& m_view;
        QTextCursor m_cursor;
    };

    // The note text as of the last change the document reported (the highlighter's copy, kept in step), for
    // reactions to events outside an edit; inside an edit block only `string()` is current.
    QString reportedText() const;
    bool handleShortcut(QKeyEvent* event);
    void afterChange();
    void handleTypedText(const QString& text);
    void scheduleTablesFocusChanged();
    void scheduleTableWidthChanged();
    void updateTextWidth();
    TextRange caretLine() const;
    void clearImageSpacing(const QSet<qsizetype>& keep);
    void refreshTablesNow(const QString& text);
    // After a full refresh for `text`: lets the next edits be followed without one (see afterChange).
    void startEditLog(const QString& text);
    // The thumbnails for `text`, then the grids unless `withTables` is false (the caller has made them follow
    // the text). After an edit (`afterEdit`), an embed whose target is one already shown keeps that image and
    // its room without asking the file again; otherwise every image is looked up.
    void refreshImageEmbeds(const QString& text, bool afterEdit, bool withTables = true);
    // After one inert keystroke on the line starting at `lineStart` of `text`: that line's thumbnail only,
    // the others having moved with the text. False, with nothing changed, when the line needs the full refresh.
    bool refreshEmbedLine(const QString& text, qsizetype lineStart);
    // The drawn size of an embed's thumbnail of `image`, or of its stand-in when `image` is null.
    QSizeF embedSize(const ImageEmbed& embed, const QString& path, const QImage& image) const;

    MarkdownDocumentLayout* m_layout = nullptr;
    QObject* m_control = nullptr; // the base class's text control, whose caret blink is watched
    QPointer<MarkdownHighlighter> m_highlighter;
    std::unique_ptr<TableGridRenderer> m_tableGrid;
    QString m_attachmentBase;
    QList<RenderedEmbed> m_embeds;
    QTimer m_retry;
    QMenu* m_turnIntoMenu = nullptr;
    bool m_settingString = false;
    int m_editGroups = 0;             // open EditGroups
    bool m_caretMovedInGroup = false; // a caret set inside them, reported when the last one closes
    bool m_tablesFocusPending = false;
    bool m_tableWidthPending = false;
    bool m_mayHaveTableGaps = false;
    // Lines marked as a grid's last row, as far as this view knows: never fewer than there are (a line
    // removed with its mark still counts until the next look over every line).
    qsizetype m_tableGaps = 0;
    qreal m_lastWidth = -1;
    qreal m_embedsWidth = -1; // the layout width the thumbnails were last fitted for
    qreal m_tablesWidth = -1; // the layout width the tables were last decided for (-1: none decided)
    QElapsedTimer m_lastTableWidthRun;
    QElapsedTimer m_lastWidthChange;
    static constexpr qint64 liveResizeInterval = 100; // ms
    static constexpr qsizetype imageSizeLimit = 200000; // longer notes show no thumbnails or grids
    // The highlighter's edit log the thumbnails and the grids were last made or moved for (-1: none).
    int m_embedsLog = -1;
    int m_gridsLog = -1;
};

} // namespace vesk
