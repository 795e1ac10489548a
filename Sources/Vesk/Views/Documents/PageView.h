#pragma once

// What the document pane shows for a saved web page: the page's phases (checking, downloading, shown, failed)
// drawn from a PageViewModel, and, once shown, the viewer's own view with its two notices over it ("This page
// stopped", and "Can't show this page" when the page was not found), each with "Try Again", which builds a new
// viewer. Appearing and disappearing drive the model's start-up task; a spontaneous hide (the window minimised)
// is no disappearance.
//
// The viewer comes from a factory the program installs (the web engine lives in a library of its own); without
// one the page is refused with the sentence that no viewer could be prepared. Main thread only.

#include "Model/Documents/PageViewModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vesk {

class ShownPage;
class Vault;
class VaultSession;

class PageView final : public QWidget {
    Q_OBJECT
public:
    // Makes the viewer of a page that passed its checks; throws a vesk::Error when it cannot be prepared.
    using ViewerFactory = std::function<std::shared_ptr<ShownPage>(
        const Vault& vault, const QString& pagePath, VaultSession* session, std::function<void(const QString&)> open)>;
    static void setViewerFactory(ViewerFactory factory);

    // `open` receives the vault-relative path of every link to a vault file the page follows.
    PageView(const VaultDocument& document, VaultSession& session, std::function<void(const QString&)> open,
             QWidget* parent = nullptr);
    // Tests give the model's seams and address.
    PageView(const VaultDocument& document, const VaultPageAddress& address, PageViewModel::Seams seams,
             QWidget* parent = nullptr);

    PageViewModel& model() const { return *m_model; }
    // What is on screen: one of the pages below, or the viewer's view.
    QWidget* current() const;
    QWidget* checkingPage() const { return m_checking; }
    QWidget* downloadingPage() const { return m_downloading; }
    QWidget* failedPage() const { return m_failed; }
    QWidget* stoppedPage() const { return m_stopped; }
    QWidget* notFoundPage() const { return m_notFound; }
    QLabel* failedMessage() const { return m_failedMessage; }
    QPushButton* failedTryAgain() const { return m_failedTryAgain; }
    QPushButton* stoppedTryAgain() const { return m_stoppedTryAgain; }
    QPushButton* notFoundTryAgain() const { return m_notFoundTryAgain; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void refresh();

    std::unique_ptr<PageViewModel> m_model;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_checking = nullptr;
    QWidget* m_downloading = nullptr;
    QWidget* m_failed = nullptr;
    QWidget* m_stopped = nullptr;
    QWidget* m_notFound = nullptr;
    QLabel* m_downloadingName = nullptr;
    QLabel* m_failedMessage = nullptr;
    QPushButton* m_failedTryAgain = nullptr;
    QPushButton* m_stoppedTryAgain = nullptr;
    QPushButton* m_notFoundTryAgain = nullptr;
    QPointer<ShownPage> m_hosted;
    QPointer<QWidget> m_hostedView;
};

} // namespace vesk
