#pragma once

// The note pane of the main window's detail column: the selected note in the Markdown editor, under its
// title row and formatting toolbar, with the save-notice banner over its bottom edge; a view while the note
// downloads and one when it cannot be opened. It also makes the pane's toolbar items (reminder bell,
// dictation, the inspector's tab picker and toggle), which the editor pane hands to the window's toolbar.
//
// The logic lives in NotePaneModel; this widget shows its state and hands it the editor's typing, saves,
// link clicks and pasted images. Its window title is the note's name and its "subtitle" property the note's
// folder. A selected saved page or stylesheet is shown in a document pane, made afresh for each document.
// The window shows it while the workspace holds a session (see EditorPane). Main thread only.

#include "Model/NotePane/NotePaneModel.h"
#include "Views/Documents/DocumentPane.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vesk {

class DictationService;
class EditorHandle;
class EditorView;
class ReminderBell;
class ReminderCenter;
class SaveNoticeBanner;
class VaultSession;
class Workspace;
class WorkspaceNotePaneHost;

class NotePane : public QWidget {
    Q_OBJECT
public:
    explicit NotePane(Workspace* workspace, QWidget* parent = nullptr);
    // Tests give the model's seams.
    NotePane(Workspace* workspace, NotePaneModel::Seams seams, QWidget* parent = nullptr);
    ~NotePane() override;

    // Asked for notification permission when a reminder is set; none: no request.
    void setReminderCenter(ReminderCenter* center);
    void setDictation(DictationService* dictation);

    NotePaneModel& model() const { return *m_model; }
    // The items the window puts in its toolbar, in order: bell, dictation, panel picker, panel toggle.
    QWidget* toolbarItems() const { return m_toolbar; }

    enum class Page { empty, downloading, loaded, failed, document };
    Page page() const;
    EditorView* editor() const { return m_editor; }
    // What shows with no note selected (an EmptyNoteView).
    QWidget* emptyPage() const { return m_emptyPage; }
    // The pane of the selected saved page or stylesheet; null while none is selected.
    DocumentPane* documentPane() const { return m_documentPane; }
    QLineEdit* titleField() const { return m_titleField; }
    QLabel* olderCopyLabel() const { return m_olderCopy; }
    QLabel* failedMessage() const { return m_failedMessage; }
    QPushButton* tryAgainButton() const { return m_tryAgain; }
    SaveNoticeBanner* banner() const { return m_banner; }
    ReminderBell* bell() const { return m_bell; }
    QToolButton* dictationButton() const { return m_dictate; }
    QToolButton* linksTab() const { return m_linksTab; }
    QToolButton* aiTab() const { return m_aiTab; }
    QToolButton* inspectorToggle() const { return m_toggle; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void wire();
    void followSession();
    void refreshBody();
    void refreshDocument(const std::optional<VaultDocument>& document);
    void refreshState();
    void refreshNotice();
    void refreshTitle();
    void refreshToolbar();
    void pushInputs();
    QWidget* buildToolbar();

    Workspace& m_workspace;
    WorkspaceNotePaneHost& m_host;
    std::unique_ptr<NotePaneModel> m_model;
    std::shared_ptr<EditorHandle> m_handle;
    std::shared_ptr<QHash<QString, QString>> m_lastHeld;
    QPointer<VaultSession> m_session;
    QMetaObject::Connection m_revisionConnection;
    QMetaObject::Connection m_typedTextConnection;
    QMetaObject::Connection m_typedTextReplacedConnection;
    ReminderCenter* m_reminders = nullptr;
    QPointer<DictationService> m_dictation;
    bool m_showingNote = false;
    // The editor's link targets (every note's name), built once per note list: a push happens on every
    // text replaced and every session change, and a vault has thousands of notes.
    QStringList m_linkTargets;
    std::optional<quint64> m_linkTargetsVersion;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_emptyPage = nullptr;
    QPointer<DocumentPane> m_documentPane;
    QWidget* m_downloadingPage = nullptr;
    QLabel* m_downloadingTitle = nullptr;
    QWidget* m_loadedPage = nullptr;
    QLineEdit* m_titleField = nullptr;
    QLabel* m_olderCopy = nullptr;
    EditorView* m_editor = nullptr;
    QWidget* m_failedPage = nullptr;
    QLabel* m_failedMessage = nullptr;
    QPushButton* m_tryAgain = nullptr;
    SaveNoticeBanner* m_banner = nullptr;

    QWidget* m_toolbar = nullptr;
    ReminderBell* m_bell = nullptr;
    QToolButton* m_dictate = nullptr;
    QButtonGroup* m_tabs = nullptr;
    QToolButton* m_linksTab = nullptr;
    QToolButton* m_aiTab = nullptr;
    QToolButton* m_toggle = nullptr;
};

} // namespace vesk
