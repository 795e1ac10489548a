#pragma once

// A locked web page over one vault: its own off-the-record profile with the locks, the vault's files served
// through a VaultPageSchemeHandler, and every navigation put to the page navigation policy. A vault document is
// handed to Vesk (`openInVesk`), a web or mail address to the desktop (`openOutside`); new windows are never
// opened. Qt names no source frame of a navigation: a subframe navigation of kind "other" counts as not
// navigating itself (a frame loading its content), every other subframe kind as navigating itself.
//
// The address the page itself asked to load is let through once: as soon as its main-frame navigation has
// passed, the page cannot trigger a load of it again on its own. Downloads are cancelled, file choosers answer
// nothing.

#include "Viewer/VaultPageAddress.h"

#include <QUrl>
#include <QWebEnginePage>

#include <optional>

class QWebEngineNewWindowRequest;

namespace vesk {

class VaultPageSchemeHandler;

class LockedWebPage final : public QWebEnginePage {
    Q_OBJECT
public:
    LockedWebPage(const VaultPageAddress& address, double downloadWait, QObject* parent = nullptr);
    ~LockedWebPage() override;

    VaultPageSchemeHandler& handler() { return *m_handler; }
    // Loads the vault page at a vault-relative path (the address the policy lets through as the pane's own).
    void loadVaultPage(const QString& relativePath);
    // Reloads what is shown; loads the page at `relativePath` afresh when nothing is shown.
    void reloadVaultPage(const QString& relativePath);
    // The address let through as the page's own load, while its navigation has not passed yet.
    const std::optional<QString>& requestedAddress() const { return m_requested; }

Q_SIGNALS:
    void openInVesk(const QString& relativePath);
    void openOutside(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes) override;

private:
    void newWindow(QWebEngineNewWindowRequest& request);

    VaultPageAddress m_address;
    VaultPageSchemeHandler* m_handler;
    std::optional<QString> m_requested;
};

} // namespace vesk
