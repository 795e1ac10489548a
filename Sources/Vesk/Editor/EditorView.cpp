#include "Editor/EditorView.h"

#include "Editor/BlockInserter.h"
#include "Editor/MarkdownDocumentLayout.h"
#include "Editor/MarkdownHighlighter.h"
#include "Editor/MarkdownTextView.h"
#include "Editor/TableGridRenderer.h"
#include "Vault/Vault.h"
#include "Watch/Departures.h"
#include "Editor/SpellChecker.h"

#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace vesk {

// --- Coordinator ---

EditorCoordinator::EditorCoordinator(EditorView* view) : QObject(view), highlighter(std::make_unique<MarkdownHighlighter>())
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(800);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] {
        if (textView)
            deliverSave(currentText());
        isEditing = false;
    });
}

EditorCoordinator::~EditorCoordinator()
{
    if (textView && textView->mdDelegate == this)
        textView->mdDelegate = nullptr;
    delete popover.data();
}

QString EditorCoordinator::currentText() const
{
    return highlighter->document() == textView->document() ? highlighter->text() : textView->string();
}

void EditorCoordinator::textDidChange()
{
    if (!textView)
        return;
    isEditing = true;
    // Called after a reported change, when the highlighter's copy of the text has followed it. No copy of the
    // text is kept here: a copy held across the next keystroke would make the highlighter's copy be copied
    // whole when it follows that edit.
    if (parent.onTextChanged)
        parent.onTextChanged(currentText());
    scheduleSave();
}

void EditorCoordinator::scheduleSave()
{
    m_saveTimer.start();
}

void EditorCoordinator::flushSave(MarkdownTextView* from)
{
    if (!isEditing)
        return;
    m_saveTimer.stop();
    MarkdownTextView* view = from ? from : textView.data();
    if (view)
        deliverSave(view->string());
    isEditing = false;
}

void EditorCoordinator::deliverSave(const QString& text)
{
    // The owner answers a save by handing back new inputs when the save made the note's text change (a merge,
    // the disk's version): `parent` and its callbacks are then replaced while `onSave` still runs. The call
    // goes through a copy, so the callback and everything it captured live until it returns.
    const std::function<void(const QString&)> onSave = parent.onSave;
    if (onSave)
        onSave(text);
}

void EditorCoordinator::selectionDidChange()
{
    if (!textView)
        return;
    const QString& text = highlighter->text();
    const qsizetype start = std::min<qsizetype>(textView->selectedRange().location, text.size());
    if (highlighter->reveal(MarkdownHighlighter::paragraphRange(text, TextRange{start, 0})))
        textView->refreshTables();
    textView->tableGrid().selectionChanged(*textView);
    resetTypingAttributes();
}

void EditorCoordinator::resetTypingAttributes()
{
    // Styling lives in layout formats, so the document's own character format stays the default; only a
    // caret (never a selection, which would turn this into an edit) is reset when it differs.
    if (textView && !textView->textCursor().hasSelection() && textView->currentCharFormat() != QTextCharFormat())
        textView->setCurrentCharFormat(QTextCharFormat());
}

void EditorCoordinator::showPopover(InserterPopup* popup, const QRect& anchor)
{
    popover = popup;
    popup->adjustSize();
    popup->move(textView->viewport()->mapToGlobal(anchor.bottomLeft()));
    popup->show();
}

void EditorCoordinator::showInserter(MarkdownTextView* view, const QString& query, const QRect& anchor)
{
    closePopover();
    const QList<InserterItem> items = BlockInserter::filter(query);
    if (items.isEmpty())
        return;
    QPointer<MarkdownTextView> target(view);
    showPopover(new InserterPopup(items, [target](const MarkdownBlock::Kind& kind) {
                    if (target)
                        target->applyInserter(kind);
                }, view), anchor);
}

void EditorCoordinator::showLinkPicker(MarkdownTextView* view, const QString& query, const QRect& anchor)
{
    closePopover();
    const QStringList names = BlockInserter::filterLinks(linkTargets, query);
    if (names.isEmpty())
        return;
    QPointer<MarkdownTextView> target(view);
    showPopover(new InserterPopup(names, [target](const QString& name) {
                    if (target)
                        target->applyLink(name);
                }, view), anchor);
}

void EditorCoordinator::closePopover()
{
    if (popover) {
        popover->hide();
        popover->deleteLater();
    }
    popover = nullptr;
}

void EditorCoordinator::openLink(const QString& target)
{
    // Opening a link loads another note, which hands the editor new inputs: called through a copy, as a save is.
    const std::function<void(const QString&)> onOpenLink = parent.onOpenLink;
    if (onOpenLink)
        onOpenLink(target);
}

std::optional<QString> EditorCoordinator::attachImage(const PastedImage& image)
{
    const std::function<std::optional<QString>(const PastedImage&)> onAttachImage = parent.onAttachImage;
    if (!onAttachImage)
        return std::nullopt;
    return onAttachImage(image);
}

// --- View ---

bool EditorView::hasUnkeepableBreaks(const QString& text)
{
    return text.contains(u'\r') || text.contains(QChar::ParagraphSeparator);
}

std::optional<QString> EditorView::titleFor(const QString& notePath)
{
    if (notePath.isEmpty() || Vault::isUntitled(notePath))
        return std::nullopt;
    return QFileInfo(notePath).completeBaseName();
}

EditorView::EditorView(EditorInputs inputs, QWidget* parent)
    : QWidget(parent), m_coordinator(std::make_unique<EditorCoordinator>(this))
{
    m_coordinator->setParent(nullptr);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_notice = new QLabel(this);
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(12, 6, 12, 6);
    m_notice->hide();
    column->addWidget(m_notice);
    m_textView = new MarkdownTextView(this);
    column->addWidget(m_textView);

    EditorCoordinator* c = m_coordinator.get();
    c->parent = inputs;
    c->linkTargets = inputs.linkTargets;
    c->notePath = inputs.notePath;
    m_textView->mdDelegate = c;
    m_textView->setFont(c->highlighter->theme.body);
    m_textView->document()->setDefaultFont(c->highlighter->theme.body);
    m_textView->connectTables(c->highlighter.get());
    c->highlighter->setTitleHeading(titleFor(inputs.notePath));
    m_spelling = inputs.spelling ? inputs.spelling : &sharedSpellCheckerSource();
    c->textView = m_textView;
    replaceText(inputs.text, false);
    if (inputs.attachmentBase)
        m_textView->setAttachmentBase(*inputs.attachmentBase);
    c->shownGeneration = inputs.loadGeneration;
    if (inputs.handle)
        inputs.handle->coordinator = c;

    connect(m_textView, &MarkdownTextView::textDidChange, c, &EditorCoordinator::textDidChange);
    connect(m_textView, &MarkdownTextView::textDidChange, this, &EditorView::askForSpelling);
    connect(m_textView, &QTextEdit::cursorPositionChanged, c, &EditorCoordinator::selectionDidChange);
    connect(m_textView, &QTextEdit::selectionChanged, c, &EditorCoordinator::selectionDidChange);
}

EditorView::~EditorView()
{
    m_coordinator->flushSave(m_textView);
    // The text view goes with this widget; the coordinator must not outlive its hooks into it.
    m_textView->mdDelegate = nullptr;
    m_coordinator->highlighter->attach(nullptr);
}

void EditorView::setSpellChecker(SpellChecker* checker)
{
    m_spellingGiven = true;
    m_coordinator->highlighter->setSpellChecker(checker);
    restyleAll();
}

void EditorView::askForSpelling()
{
    if (m_spellingAsked || m_spellingGiven || m_textView->document()->isEmpty())
        return;
    m_spellingAsked = true;
    // The checker comes from another thread's load (or at once, when an editor loaded it before): the text
    // shown meanwhile is styled without marks, which follow in idle slices. A checker given by
    // setSpellChecker meanwhile stays.
    m_spelling->request(this, [this](SpellChecker* checker) {
        if (m_spellingGiven)
            return;
        m_coordinator->highlighter->addSpellingMarks(checker);
    });
}

void EditorView::restyleAll()
{
    m_coordinator->highlighter->fullRestyle(m_textView->selectedRange().location);
    m_coordinator->resetTypingAttributes();
}

void EditorView::replaceText(const QString& text, bool same)
{
    EditorCoordinator* c = m_coordinator.get();
    const QString oldText = m_textView->string();
    const TextRange oldSelection = m_textView->selectedRange();
    const int scroll = m_textView->verticalScrollBar()->value();
    // Styled once below, not again while the document is being filled. Attached while the document is still
    // empty (the first time): attaching to a filled one makes Qt style every line on the next turn of the loop.
    if (c->highlighter->document() != m_textView->document())
        c->highlighter->attach(m_textView->document());
    c->highlighter->beginFill();
    m_textView->setString(text);
    c->highlighter->endFill(text);
    m_unsupported = hasUnkeepableBreaks(text);
    m_textView->setReadOnly(m_unsupported);
    m_notice->setText(m_unsupported ? tr("This note contains line breaks the editor cannot keep, so it is shown "
                                         "read-only to leave the file as it is.")
                                    : QString());
    m_notice->setVisible(m_unsupported);
    if (same) {
        const auto [location, length] = TextReload::mapSelection(oldSelection.location, oldSelection.length,
                                                                 oldText, m_textView->string());
        // The view is put back where it was, so setting the caret lays nothing out to bring it into view. Its
        // listeners hear of the new selection once the view is back and the layout answers true places again
        // (the restyle of the caret's paragraph reaches down to the bottom of the view).
        {
            const QSignalBlocker quiet(m_textView);
            m_textView->markdownLayout()->setEstimating(true);
            m_textView->setSelectedRange(TextRange{location, length});
            m_textView->markdownLayout()->setEstimating(false);
        }
        m_textView->verticalScrollBar()->setValue(std::min(scroll, m_textView->verticalScrollBar()->maximum()));
        c->selectionDidChange();
    }
    restyleAll();
    m_textView->refreshImageEmbeds(c->highlighter->text());
    if (same)
        m_textView->verticalScrollBar()->setValue(std::min(scroll, m_textView->verticalScrollBar()->maximum()));
    askForSpelling();
}

void EditorView::setInputs(EditorInputs inputs)
{
    EditorCoordinator* c = m_coordinator.get();
    c->linkTargets = inputs.linkTargets;
    if (inputs.handle)
        inputs.handle->coordinator = c;
    if (inputs.notePath != c->notePath) {
        if (c->isEditing)
            c->flushSave(nullptr);
        c->notePath = inputs.notePath;
    }
    const bool replacing = !c->isEditing && m_textView->string() != inputs.text;
    const std::optional<QString> title = titleFor(inputs.notePath);
    if (title != c->highlighter->titleHeading()) {
        c->highlighter->setTitleHeading(title);
        // A new text is styled under the new title when it is put in; only text that stays is styled again.
        if (!replacing)
            restyleAll();
    }
    c->parent = inputs;
    if (!c->isEditing) {
        if (replacing)
            replaceText(inputs.text, c->shownGeneration == inputs.loadGeneration);
        c->shownGeneration = inputs.loadGeneration;
    }
    const QString base = inputs.attachmentBase.value_or(QString());
    if (base != m_textView->attachmentBase())
        m_textView->setAttachmentBase(base);
}

} // namespace vesk
