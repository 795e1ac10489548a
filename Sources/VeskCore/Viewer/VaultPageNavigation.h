#pragma once

// The decision over every navigation a page viewer's web view is about to make: proceed, refuse, open the vault
// document in Vesk, or hand a web or mail address to the desktop. Nothing ever leaves the vault inside the view.
// Pure apart from the file-system look-ups of `VaultPageAddress::resolve`; keeps no state.

#include "Viewer/VaultPageAddress.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

namespace VaultPageNavigation {

enum class Kind { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };

struct Decision {
    enum class Action { openInVesk, openOutside, allow, cancel };
    Action action = Action::cancel;
    QString relativePath; // openInVesk
    QUrl url;             // openOutside

    static Decision openInVesk(QString relativePath) { return {Action::openInVesk, std::move(relativePath), {}}; }
    static Decision openOutside(QUrl url) { return {Action::openOutside, {}, std::move(url)}; }
    static Decision allow() { return {Action::allow, {}, {}}; }
    static Decision cancel() { return {Action::cancel, {}, {}}; }
    friend bool operator==(const Decision&, const Decision&) = default;
};

struct Request {
    std::optional<QString> url;        // the address of the navigation's request, fully encoded
    Kind kind = Kind::other;
    bool isMainFrame = false;          // the target frame exists and is the main frame
    bool opensNewWindow = false;       // no target frame: a request for a new window
    std::optional<QString> currentURL; // what the view shows now
    std::optional<QString> requestedURL; // the vault address the pane itself last asked the view to load
    bool navigatesItself = false;      // the source frame is the target frame
};

Decision decide(const Request& request, const VaultPageAddress& address);

// Same scheme and host (letter case ignored), same decoded path and query; ports, user and fragment not compared.
bool sameDocument(const std::optional<QString>& a, const std::optional<QString>& b);

} // namespace VaultPageNavigation

} // namespace vesk
