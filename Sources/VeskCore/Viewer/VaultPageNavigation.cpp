/*
 * Judges a navigation by its scheme, by what started it and by the frame it targets. `decide`
 * tries the cases for about, vault, web and mail addresses in turn and ends in cancel for the
 * rest. For top-level vault navigations it uses `sameDocument`, which compares addresses in
 * decoded form, to tell the pane's own loads and jumps within a page from those that open in Vesk.
 */
#include "Viewer/VaultPageNavigation.h"

namespace vesk::VaultPageNavigation {

namespace {

struct Document {
    std::optional<QString> scheme, host, path, query;
    friend bool operator==(const Document&, const Document&) = default;
};

std::optional<QString> decodedOrAbsent(const std::optional<QString>& encoded)
{
    if (!encoded)
        return std::nullopt;
    return strictPercentDecoded(*encoded);
}

// An absent address and one that does not parse both become the empty Document and so compare
// equal. `decide` compares only a parsed address with a non-empty scheme, which never equals the
// empty one.
Document documentOf(const std::optional<QString>& address)
{
    if (!address)
        return {};
    const auto parts = PageAddressParts::parse(*address);
    if (!parts)
        return {};
    Document document;
    document.scheme = parts->scheme.toLower();
    if (parts->hasAuthority)
        document.host = parts->host.toLower();
    document.path = strictPercentDecoded(parts->encodedPath);
    document.query = decodedOrAbsent(parts->encodedQuery);
    return document;
}

} // namespace

bool sameDocument(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return documentOf(a) == documentOf(b);
}

Decision decide(const Request& request, const VaultPageAddress& address)
{
    if (!request.url)
        return Decision::cancel();
    const auto parts = PageAddressParts::parse(*request.url);
    if (!parts || parts->scheme.isEmpty())
        return Decision::cancel();
    const QString scheme = parts->scheme.toLower();
    const bool topLevel = request.isMainFrame || request.opensNewWindow;

    if (scheme == u"about") {
        const QString whole = request.url->toLower();
        if (whole == u"about:blank" || whole == u"about:srcdoc")
            return topLevel ? Decision::cancel() : Decision::allow();
        return Decision::cancel();
    }
    if (scheme == VaultPageAddress::scheme) {
        if (topLevel) {
            if (!request.opensNewWindow) {
                // Lets through the load the pane itself asked for, and a reload of it.
                if ((request.kind == Kind::reload || request.kind == Kind::other) && request.requestedURL
                    && sameDocument(request.url, request.requestedURL))
                    return Decision::allow();
                // A jump to a fragment of the page already shown stays in the view.
                if (parts->encodedFragment && request.currentURL && sameDocument(request.url, request.currentURL))
                    return Decision::allow();
                if (request.kind != Kind::linkActivated)
                    return Decision::cancel();
            }
            // Reached by link clicks and by new-window requests of whatever kind; the latter skip
            // the tests above, so they are never allowed inside the view.
            const auto resolution = address.resolve(*request.url);
            if (resolution.kind == VaultPageAddress::Resolution::Kind::refused)
                return Decision::cancel();
            return Decision::openInVesk(resolution.relativePath);
        }
        if (request.kind == Kind::reload)
            return Decision::cancel();
        // Another frame may fill this one, but a frame may move itself only through a clicked
        // link.
        if (request.kind != Kind::linkActivated && request.navigatesItself)
            return Decision::cancel();
        return Decision::allow();
    }
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto") {
        if (request.kind == Kind::linkActivated || request.opensNewWindow)
            return Decision::openOutside(QUrl(*request.url));
        return Decision::cancel();
    }
    return Decision::cancel();
}

} // namespace vesk::VaultPageNavigation
