#pragma once

// The two banners of the main window, which share one look (a symbol, a title over a detail, an optional
// action and "Dismiss", on a rounded panel), and the index status at the foot of the sidebar.
//
// SaveNoticeBanner words a note pane's save notice and forwards its buttons; WarningBanner shows the most
// important vault warning of the workspace; IndexStatus shows the session's rebuild progress, status line
// and conflict count. Main thread only.

#include "Model/NotePane/NotePaneModel.h"
#include "Model/NotePane/NotePaneTexts.h"

#include <QFrame>
#include <QPointer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vesk {

class VaultSession;
class Workspace;

// The shared look: symbol, title over detail, a stretch, the action button and "Dismiss".
class BannerFrame : public QFrame {
    Q_OBJECT
public:
    explicit BannerFrame(QWidget* parent = nullptr);

    QLabel* symbol() const { return m_symbol; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* dismissButton() const { return m_dismiss; }

protected:
    void setContent(const QString& symbol, const QColor& tone, const QString& title, const QString& detail,
                    const QString& action);

private:
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_detail;
    QPushButton* m_action;
    QPushButton* m_dismiss;
};

class SaveNoticeBanner final : public BannerFrame {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const QString& path)> open;
        std::function<void()> retry;
        std::function<void()> dismiss;
    };

    explicit SaveNoticeBanner(Callbacks callbacks, QWidget* parent = nullptr);
    void show(const SaveNotice& notice, bool textStillOnScreen, bool noteExists);
    const SaveNoticeText::Content& content() const { return m_content; }

private:
    Callbacks m_callbacks;
    SaveNoticeText::Content m_content;
};

class WarningBanner final : public BannerFrame {
    Q_OBJECT
public:
    explicit WarningBanner(Workspace& workspace, QWidget* parent = nullptr);
    const std::optional<VaultWarning>& shownWarning() const { return m_shown; }
    // "Download All" of a vault without a session; tests replace it.
    std::function<void(const QString& root)> materialiseAll;

private:
    void refresh();
    void remove();
    void downloadAll();

    Workspace& m_workspace;
    std::optional<VaultWarning> m_shown;
};

// The row at the foot of the sidebar while the workspace holds a session: a progress bar 70 px wide while the
// index is rebuilt, the session's status line (caption size, secondary colour, one line cut at its end, the
// whole line as tooltip) and, while the session reports sync conflicts, their count in orange with a tooltip
// saying how many need attention. It reacts to no click. It follows the session it was made for and shows
// nothing more once that session is gone; the sidebar replaces it with the next session's.
class IndexStatus final : public QWidget {
    Q_OBJECT
public:
    explicit IndexStatus(VaultSession& session, QWidget* parent = nullptr);
    // The session shown; null once it is gone.
    VaultSession* session() const { return m_session; }
    QProgressBar* progress() const { return m_progress; }
    // The status line as shown (cut to its width); its tooltip is the whole line.
    QLabel* status() const { return m_status; }
    // The conflict count: the symbol and the number, with the tooltip.
    QWidget* conflicts() const { return m_conflicts; }
    QLabel* conflictCount() const { return m_conflictCount; }

private:
    void refresh();

    QPointer<VaultSession> m_session;
    QProgressBar* m_progress;
    QLabel* m_status;
    QWidget* m_conflicts;
    QLabel* m_conflictCount;
};

} // namespace vesk
