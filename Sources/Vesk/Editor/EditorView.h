#pragma once

// One note's Markdown in the live-styling editor. The note pane owns the inputs (text, path, link names and
// callbacks) and hands every new set to `setInputs`; the editor keeps the owner's text in step with what is
// typed, saves through `onSave` after 0.8 s without typing (or at once on a flush), and never touches files
// itself. `EditorCoordinator` is the text view's delegate: it owns the highlighter and the inserter popups.
//
// A note holding a lone CR or U+2029, which the text document cannot keep, is shown read-only and never
// saved, so it is never silently rewritten. Main thread only.

#include "Editor/EditorHandle.h"
#include "Editor/ImagePasteboard.h"
#include "Editor/MarkdownTextViewDelegate.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace vesk {

class InserterPopup;
class MarkdownHighlighter;
class MarkdownTextView;
class SpellChecker;
class SpellCheckerSource;
class EditorView;

struct EditorInputs {
    QString text;
    QString notePath;
    QStringList linkTargets;
    // The write side of the owner's text: told the full text after every change.
    std::function<void(const QString&)> onTextChanged;
    std::function<void(const QString&)> onOpenLink;
    std::function<void(const QString&)> onSave;
    std::function<std::optional<QString>(const PastedImage&)> onAttachImage;
    std::optional<QString> attachmentBase; // folder image embeds resolve against
    std::shared_ptr<EditorHandle> handle;
    int loadGeneration = 0;
    // Where the spelling checker comes from (read when the view is made); null: the process's shared one.
    SpellCheckerSource* spelling = nullptr;
};

class EditorCoordinator : public QObject, public MarkdownTextViewDelegate {
    Q_OBJECT

public:
    explicit EditorCoordinator(EditorView* view);
    ~EditorCoordinator() override;

    EditorInputs parent;
    std::unique_ptr<MarkdownHighlighter> highlighter;
    QPointer<MarkdownTextView> textView;
    QStringList linkTargets;
    bool isEditing = false;
    QString notePath;
    int shownGeneration = 0;
    QPointer<InserterPopup> popover;

    void textDidChange();
    void selectionDidChange();
    // Starts (or restarts) the save debounce; the text saved is the note's text when it runs out.
    void scheduleSave();
    void flushSave(MarkdownTextView* from = nullptr);
    void resetTypingAttributes();
    // The save debounce (0.8 s; tests shorten it).
    void setSaveDelay(int milliseconds) { m_saveTimer.setInterval(milliseconds); }
    bool savePending() const { return m_saveTimer.isActive(); }

    void showInserter(MarkdownTextView* view, const QString& query, const QRect& anchor) override;
    void showLinkPicker(MarkdownTextView* view, const QString& query, const QRect& anchor) override;
    void closePopover() override;
    void openLink(const QString& target) override;
    std::optional<QString> attachImage(const PastedImage& image) override;

private:
    void showPopover(InserterPopup* popup, const QRect& anchor);
    // Hands the text to the owner's `onSave`.
    void deliverSave(const QString& text);
    // The note text now: the highlighter's copy when it follows the view's document.
    QString currentText() const;
    QTimer m_saveTimer;
};

class EditorView : public QWidget {
    Q_OBJECT

public:
    using Coordinator = EditorCoordinator;

    explicit EditorView(EditorInputs inputs, QWidget* parent = nullptr);
    // Flushes a pending save.
    ~EditorView() override;

    // Applies a new set of inputs: a note switch flushes the old note's pending text first; the owner's text
    // replaces the shown text only while nothing typed is waiting to be saved.
    void setInputs(EditorInputs inputs);

    MarkdownTextView* textView() const { return m_textView; }
    EditorCoordinator* coordinator() const { return m_coordinator.get(); }
    // Spelling marks (null turns them off); not owned. Without a call, the view asks its spelling source for
    // a checker once it first holds text, and marks the text when the checker arrives.
    void setSpellChecker(SpellChecker* checker);
    // True while the shown note holds line breaks the editor cannot keep (shown read-only).
    bool isUnsupportedText() const { return m_unsupported; }

    // The title heading the highlighter hides: the file name without extension, none for an untitled note.
    static std::optional<QString> titleFor(const QString& notePath);
    // True for text the document cannot hold unchanged (a CR, or U+2029).
    static bool hasUnkeepableBreaks(const QString& text);

private:
    void replaceText(const QString& text, bool same);
    void restyleAll();
    // Asks the spelling source for its checker the first time the view holds text.
    void askForSpelling();

    std::unique_ptr<EditorCoordinator> m_coordinator;
    MarkdownTextView* m_textView = nullptr;
    QLabel* m_notice = nullptr;
    bool m_unsupported = false;
    SpellCheckerSource* m_spelling = nullptr;
    bool m_spellingAsked = false; // the source was asked for its checker
    bool m_spellingGiven = false; // setSpellChecker chose the checker: the source's is not taken
};

} // namespace vesk
