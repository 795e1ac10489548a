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

class IndexStatus final : public QWidget {
    Q_OBJECT
public:
    explicit IndexStatus(VaultSession& session, QWidget* parent = nullptr);
    QProgressBar* progress() const { return m_progress; }
    QLabel* status() const { return m_status; }
    QLabel* conflicts() const { return m_conflicts; }

private:
    void refresh();

    QPointer<VaultSession> m_session;
    QProgressBar* m_progress;
    QLabel* m_status;
    QLabel* m_conflicts;
};

} // namespace vesk
