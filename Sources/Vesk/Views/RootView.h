#pragma once

// The content of every main window. It shows one of three faces, chosen again whenever the workspace
// publishes a change: the first-run onboarding while Workspace::needsOnboarding, the working face while a
// vault is open (with or without a session), else the welcome view. The working face is a splitter: the
// sidebar (200 to 360 pixels wide, 260 at first), the editor pane (the note pane, or the "No vault open"
// placeholder while the workspace holds no session), and the inspector (260 to 460, 320 at first), which shows
// while Workspace::showInspector. Hiding a column by dragging it shut writes the workspace back. The vault
// warning banner sits over every face.
//
// The root view also carries out the answers to reminder notifications that the delegate keeps: when it is
// shown and whenever new answers arrive, it takes them all and handles each in arrival order (a click
// selects the note and brings the window forward; Snooze and Done go to the workspace with their own tap
// times). Main thread only.

#include "Views/Sheets/TitleProposalSheet.h"
#include "Export/ExportView.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QSplitter;
class QStackedWidget;

namespace vesk {

class EditorPane;
class NotificationAnswerQueue;
class Workspace;
struct NotificationAnswer;

class RootView final : public QWidget {
    Q_OBJECT
public:
    enum class Face { onboarding, working, welcome };

    RootView(Workspace* workspace, NotificationAnswerQueue* answers, QWidget* parent = nullptr);

    Face face() const { return m_face; }
    QWidget* currentFace() const;
    QSplitter* splitter() const { return m_splitter; }
    QWidget* sidebarColumn() const { return m_sidebar; }
    QWidget* detailColumn() const;
    EditorPane* editorPane() const { return m_detail; }
    QWidget* inspectorColumn() const { return m_inspector; }

    // What is done with each notification answer; default: the workspace's selection for a click, its
    // reminder action for Snooze and Done.
    std::function<void(const NotificationAnswer&)> answerHandler;

    // Takes every answer the delegate keeps and handles them in order.
    void consumeNotificationRequests();

    // The sheet of the workspace's pending title proposal, while one shows.
    TitleProposalSheet* titleSheet() const { return m_titleSheet; }
    // The export sheet, while Workspace::showExport is set and this window presents it.
    ExportView* exportSheet() const { return m_exportSheet; }

    static constexpr int sidebarMinimum = 200, sidebarIdeal = 260, sidebarMaximum = 360;
    static constexpr int inspectorMinimum = 260, inspectorIdeal = 320, inspectorMaximum = 460;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // Another face (onboarding, working or welcome) shows.
    void faceChanged();

private:
    void chooseFace();
    QWidget* buildWorkingFace();
    void followColumns();
    void handle(const NotificationAnswer& answer);
    void presentTitleProposal();
    void presentExport();

    QPointer<Workspace> m_workspace;
    QPointer<NotificationAnswerQueue> m_answers;
    QPointer<TitleProposalSheet> m_titleSheet;
    QPointer<ExportView> m_exportSheet;
    QStackedWidget* m_faces = nullptr;
    QWidget* m_onboardingFace = nullptr;
    QWidget* m_workingFace = nullptr;
    QWidget* m_welcomeFace = nullptr;
    QSplitter* m_splitter = nullptr;
    QWidget* m_sidebar = nullptr;
    EditorPane* m_detail = nullptr;
    QWidget* m_inspector = nullptr;
    Face m_face = Face::welcome;
    bool m_applyingColumns = false;
    bool m_columnsSized = false;
};

} // namespace vesk
