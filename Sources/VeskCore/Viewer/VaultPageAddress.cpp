/*
 * Maps between vault-relative paths and viewer addresses, and supplies the response metadata that
 * goes with a file. Outgoing paths are split at slashes and encoded piece by piece. Incoming
 * addresses are parsed, percent-decoded, checked as names and only then looked up on disk, where
 * canonical paths decide whether the result lies inside the root. The canonical root is computed
 * once in the constructor and read by the later checks, so no call changes shared state.
 */
#include "Viewer/VaultPageAddress.h"

#include "Vault/UbiquityStatus.h"
#include "Vault/Vault.h"

#include <QFile>
#include <QHash>
#include <QMimeDatabase>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace vesk {

namespace {

// Resolves every symbolic link and dot segment through realpath, which succeeds only for something
// that exists. An embedded NUL is refused because the C call would stop there and resolve a
// shorter path.
std::optional<QString> canonicalPath(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || encoded.contains('\0'))
        return std::nullopt;
    char resolved[PATH_MAX];
    if (!::realpath(encoded.constData(), resolved))
        return std::nullopt;
    return QFile::decodeName(resolved);
}

// The bytes that stay literal in a path piece. Slash, percent, question mark and hash are not
// among them, so a file name holding one cannot split the address or start an escape, query or
// fragment.
bool isSegmentCharacter(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case '=': case ':': case '@':
        return true;
    default:
        return false;
    }
}

// Works on UTF-8 bytes rather than characters: "é" is C3 A9 and becomes "%C3%A9". Three output
// characters for each byte is the worst case, which the reservation covers.
QString encodedSegment(QStringView piece)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = piece.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Without the cast a byte above 7F could be negative where char is signed, and the shift
        // below would index in front of the hex table.
        const auto c = static_cast<unsigned char>(ch);
        if (isSegmentCharacter(c)) {
            out += QLatin1Char(char(c));
        } else {
            out += u'%';
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 15]);
        }
    }
    return out;
}

// The leading-dot rule also matches "." and "..", so a caller that wants to tell those apart has
// to test for them first.
bool isHiddenPiece(QStringView piece)
{
    if (piece.startsWith(u'.'))
        return true;
    for (const QString& ignored : Vault::ignoredDirectories()) {
        if (piece.compare(ignored, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isHidden(const QStringList& pieces)
{
    return std::any_of(pieces.begin(), pieces.end(), [](const QString& piece) { return isHiddenPiece(piece); });
}

// Gives -1 for anything that is not a hexadecimal digit; callers must test for it before combining
// two digits.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Digits, plus, minus and dot are accepted only after the first character, which must be an ASCII
// letter.
bool isSchemeCharacter(QChar c, bool first)
{
    const char16_t u = c.unicode();
    const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    if (first)
        return letter;
    return letter || (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
}

// Keys are lower case without a dot, so a lookup must lower the extension first. Extensions listed
// here get the same answer on every machine, whatever its MIME database says.
const QHash<QString, QString>& webTypes()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("html"), QStringLiteral("text/html")},
        {QStringLiteral("htm"), QStringLiteral("text/html")},
        {QStringLiteral("xhtml"), QStringLiteral("application/xhtml+xml")},
        {QStringLiteral("css"), QStringLiteral("text/css")},
        {QStringLiteral("js"), QStringLiteral("text/javascript")},
        {QStringLiteral("mjs"), QStringLiteral("text/javascript")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("md"), QStringLiteral("text/plain")},
        {QStringLiteral("xml"), QStringLiteral("text/xml")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("avif"), QStringLiteral("image/avif")},
        {QStringLiteral("ico"), QStringLiteral("image/x-icon")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("tif"), QStringLiteral("image/tiff")},
        {QStringLiteral("tiff"), QStringLiteral("image/tiff")},
        {QStringLiteral("woff"), QStringLiteral("font/woff")},
        {QStringLiteral("woff2"), QStringLiteral("font/woff2")},
        {QStringLiteral("ttf"), QStringLiteral("font/ttf")},
        {QStringLiteral("otf"), QStringLiteral("font/otf")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("m4v"), QStringLiteral("video/mp4")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("webm"), QStringLiteral("video/webm")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
    };
    return table;
}

QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }
// The clamp matters when there is no slash: left(-1) would return the whole string instead of an
// empty folder.
QString folderOf(const QString& path) { return path.left(std::max<qsizetype>(path.lastIndexOf(u'/'), 0)); }

// A dot in first position does not start an extension: ".css" gives an empty one, while
// "a.min.css" gives "css".
QString pathExtension(const QString& path)
{
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

// Reports on the link itself rather than its target, which is how resolve can recognise a symbolic
// link.
bool lstatPath(const QString& path, struct stat& info)
{
    const QByteArray encoded = QFile::encodeName(path);
    return !encoded.contains('\0') && ::lstat(encoded.constData(), &info) == 0;
}

} // namespace

VaultPageAddress::Resolution VaultPageAddress::Resolution::file(QString path, QString relativePath, QString mimeType)
{
    Resolution r;
    r.kind = Kind::file;
    r.path = std::move(path);
    r.relativePath = std::move(relativePath);
    r.mimeType = std::move(mimeType);
    return r;
}

VaultPageAddress::Resolution VaultPageAddress::Resolution::notDownloaded(QString path, QString relativePath)
{
    Resolution r;
    r.kind = Kind::notDownloaded;
    r.path = std::move(path);
    r.relativePath = std::move(relativePath);
    return r;
}

// Kind is left at its default, which is already the refused one.
VaultPageAddress::Resolution VaultPageAddress::Resolution::refused(Refusal refusal)
{
    Resolution r;
    r.refusal = refusal;
    return r;
}

// Placeholder lookup is switched on only for vaults synchronised by iCloud Drive.
VaultPageAddress::VaultPageAddress(const Vault& vault)
    : VaultPageAddress(vault.root(), vault.provider() == SyncProvider::iCloudDrive)
{
}

// The canonical root is fixed here. If the folder cannot be resolved at this moment, this value
// and its copies keep refusing files even when the folder appears later.
VaultPageAddress::VaultPageAddress(const QString& root, bool listsStubs)
    : m_root(root), m_realRoot(canonicalPath(root)), m_listsStubs(listsStubs)
{
}

QString VaultPageAddress::addressText(QStringView relativePath)
{
    QStringList encoded;
    for (const QStringView piece : relativePath.split(u'/', Qt::SkipEmptyParts))
        encoded.append(encodedSegment(piece));
    return scheme + QStringLiteral("://") + host + u'/' + encoded.join(u'/');
}

// Falls back to the root address if QUrl rejects the text, so callers get a valid URL either way.
QUrl VaultPageAddress::url(QStringView relativePath) const
{
    const QUrl url(addressText(relativePath), QUrl::StrictMode);
    return url.isValid() ? url : QUrl(scheme + QStringLiteral("://") + host + u'/');
}

std::optional<PageAddressParts> PageAddressParts::parse(QStringView address)
{
    PageAddressParts parts;
    const qsizetype colon = address.indexOf(u':');
    // Covers both a missing colon (-1) and an empty scheme (0).
    if (colon <= 0)
        return std::nullopt;
    for (qsizetype i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(address[i], i == 0))
            return std::nullopt;
    }
    parts.scheme = address.left(colon).toString();
    QStringView rest = address.mid(colon + 1);
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        parts.encodedFragment = rest.mid(hash + 1).toString();
        rest = rest.left(hash);
    }
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        parts.encodedQuery = rest.mid(question + 1).toString();
        rest = rest.left(question);
    }
    if (rest.startsWith(u"//")) {
        parts.hasAuthority = true;
        rest = rest.mid(2);
        const qsizetype slash = rest.indexOf(u'/');
        const QStringView authority = slash < 0 ? rest : rest.left(slash);
        rest = slash < 0 ? QStringView() : rest.mid(slash);
        QStringView hostPart = authority;
        // The last "@" ends the user part, so in "a@b@vault" the host is "vault".
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0) {
            parts.hasUserOrPort = true;
            hostPart = authority.mid(at + 1);
        }
        if (hostPart.contains(u':')) {
            parts.hasUserOrPort = true;
            hostPart = hostPart.left(hostPart.indexOf(u':'));
        }
        parts.host = hostPart.toString();
    }
    parts.encodedPath = rest.toString();
    return parts;
}

// Gathers all bytes before validating them, since one character may be spread over several
// escapes: C3 and A9 are valid UTF-8 only together.
std::optional<QString> strictPercentDecoded(QStringView encoded)
{
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const QChar c = encoded[i];
        if (c == u'%') {
            if (i + 2 >= encoded.size())
                return std::nullopt;
            const int high = hexValue(encoded[i + 1]);
            const int low = hexValue(encoded[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes.append(char(high * 16 + low));
            // Skips the two digits; the loop's own increment then passes the last of them.
            i += 2;
        } else {
            // A run of literal characters goes over as its UTF-8 whole: a character above U+FFFF is two UTF-16
            // units, which one by one would each become "?". A lone surrogate has no UTF-8 form at all.
            qsizetype end = i;
            while (end < encoded.size() && encoded[end] != u'%')
                ++end;
            const QStringView run = encoded.mid(i, end - i);
            for (qsizetype k = 0; k < run.size(); ++k) {
                const QChar unit = run[k];
                if (unit.isHighSurrogate() && k + 1 < run.size() && run[k + 1].isLowSurrogate())
                    ++k;
                else if (unit.isSurrogate())
                    return std::nullopt;
            }
            bytes.append(run.toUtf8());
            // Stops on the last character of the run, because the loop increments once more.
            i = end - 1;
        }
    }
    // A final sequence may not be incomplete here, so "%C3" alone is refused instead of turning
    // into a replacement character.
    if (!VaultPageAddress::isUTF8(bytes, false))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

VaultPageAddress::Resolution VaultPageAddress::resolve(const QUrl& url) const
{
    return resolve(url.toString(QUrl::FullyEncoded));
}

// Checks the text of the address first and touches the disk only once the names are acceptable.
// The folder is then resolved, the last piece examined without following it, and the full
// canonical path checked again, since folder links can lead somewhere the request did not name.
// Each stage has its own refusal reason.
VaultPageAddress::Resolution VaultPageAddress::resolve(QStringView address) const
{
    const auto parts = PageAddressParts::parse(address);
    if (!parts || parts->scheme.compare(scheme, Qt::CaseInsensitive) != 0)
        return Resolution::refused(Refusal::notThisVault);
    if (!parts->hasAuthority || parts->host.compare(host, Qt::CaseInsensitive) != 0)
        return Resolution::refused(Refusal::notThisVault);
    if (parts->hasUserOrPort)
        return Resolution::refused(Refusal::notThisVault);

    const auto decoded = strictPercentDecoded(parts->encodedPath);
    // "%00" decodes to a NUL, which would end the path early in the system calls.
    if (!decoded || decoded->contains(QChar(0)))
        return Resolution::refused(Refusal::missing);
    // Splitting comes after decoding, so "%2F" separates pieces and "%2e%2e" is recognised as
    // "..".
    const QStringList pieces = decoded->split(u'/', Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        if (piece == u"." || piece == u"..")
            return Resolution::refused(Refusal::dotSegment);
    }
    // Must follow the dot-segment test, because ".." begins with a dot and would otherwise be
    // reported as hidden.
    if (isHidden(pieces))
        return Resolution::refused(Refusal::hiddenComponent);
    if (pieces.isEmpty())
        return Resolution::refused(Refusal::notAFile);

    const QString candidate = m_root + u'/' + pieces.join(u'/');
    if (!m_realRoot)
        return Resolution::refused(Refusal::missing);
    // Only the folder is resolved here. Resolving the whole candidate would fail for a file that
    // has just a placeholder, and would hide whether the last piece is a link.
    const auto realParent = canonicalPath(folderOf(candidate));
    if (!realParent)
        return Resolution::refused(Refusal::missing);
    if (!(*realParent + u'/').startsWith(*m_realRoot + u'/'))
        return Resolution::refused(Refusal::outsideVault);

    struct stat info {};
    if (!lstatPath(candidate, info)) {
        if (!m_listsStubs)
            return Resolution::refused(Refusal::missing);
        // Nothing exists under the requested name, so a regular placeholder file may stand for it.
        // The logical name is taken from the placeholder's canonical path, not from the request,
        // and any failure along the way counts as missing.
        const QString stub = ubiquity::stubURL(candidate);
        struct stat stubInfo {};
        if (!lstatPath(stub, stubInfo) || !S_ISREG(stubInfo.st_mode))
            return Resolution::refused(Refusal::missing);
        const auto realStub = canonicalPath(stub);
        if (!realStub)
            return Resolution::refused(Refusal::missing);
        const auto logical = ubiquity::logicalName(lastComponent(*realStub));
        if (!logical)
            return Resolution::refused(Refusal::missing);
        const auto relative = relativePathOfReal(folderOf(*realStub) + u'/' + *logical);
        if (!relative || isHidden(relative->split(u'/')))
            return Resolution::refused(Refusal::missing);
        return Resolution::notDownloaded(m_root + u'/' + *relative, *relative);
    }
    // The target is looked up only to choose the refusal: outside the root gives outsideVault,
    // while a broken link or a target inside gives notAFile.
    if (S_ISLNK(info.st_mode)) {
        const auto target = canonicalPath(candidate);
        if (!target)
            return Resolution::refused(Refusal::notAFile);
        if (!relativePathOfReal(*target))
            return Resolution::refused(Refusal::outsideVault);
        return Resolution::refused(Refusal::notAFile);
    }
    // Folders, pipes, sockets and devices end here.
    if (!S_ISREG(info.st_mode))
        return Resolution::refused(Refusal::notAFile);
    const auto real = canonicalPath(candidate);
    if (!real)
        return Resolution::refused(Refusal::missing);
    const auto relative = relativePathOfReal(*real);
    if (!relative)
        return Resolution::refused(Refusal::outsideVault);
    // The requested pieces passed this test earlier, but a folder link can change them: if "pub"
    // links to ".private", "pub/a.css" becomes ".private/a.css" and is refused here.
    if (isHidden(relative->split(u'/')))
        return Resolution::refused(Refusal::hiddenComponent);
    return Resolution::file(m_root + u'/' + *relative, *relative, mimeType(pathExtension(candidate)));
}

// Compares text only, so the argument must already be canonical. With root "/v", "/v/a/b.css"
// gives "a/b.css"; "/v2/a" does not match because the prefix ends in a slash. The root itself
// gives nothing.
std::optional<QString> VaultPageAddress::relativePathOfReal(const QString& canonicalPath) const
{
    if (!m_realRoot)
        return std::nullopt;
    // The root "/" is its own prefix: every absolute path continues it.
    const QString prefix = *m_realRoot == u"/" ? QStringLiteral("/") : *m_realRoot + u'/';
    if (!canonicalPath.startsWith(prefix))
        return std::nullopt;
    const QString rest = canonicalPath.mid(prefix.size());
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

// Ignores case and tries the fixed table, then the system database, then the generic binary type.
QString VaultPageAddress::mimeType(QStringView pathExtension)
{
    const QString extension = pathExtension.toString().toLower();
    const auto found = webTypes().constFind(extension);
    if (found != webTypes().constEnd())
        return *found;
    if (!extension.isEmpty()) {
        static const QMimeDatabase database;
        // Matching by extension alone uses the invented name "file.<extension>" and needs no file
        // on disk.
        const QMimeType type = database.mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault())
            return type.name();
    }
    return QStringLiteral("application/octet-stream");
}

// Text that is not UTF-8 keeps its bare type, so no wrong charset is declared for it. Types
// outside "text/", such as "application/json", pass through unchanged.
QString VaultPageAddress::contentType(const QString& mimeType, QByteArrayView prefix, bool endsMidFile)
{
    if (mimeType.toLower().startsWith(u"text/") && isUTF8(prefix, endsMidFile))
        return mimeType + QStringLiteral("; charset=utf-8");
    return mimeType;
}

// The well-formed byte sequences of Unicode's Table 3-7: after the lead byte every byte lies in 80-BF, except
// that the second byte is narrower after E0 (A0-BF, else overlong), ED (80-9F, else a surrogate), F0 (90-BF,
// else overlong) and F4 (80-8F, else above U+10FFFF). Each byte is checked as it comes, so a sequence cut by
// the end of the buffer is accepted only while some completion of it is well-formed.
bool VaultPageAddress::isUTF8(QByteArrayView bytes, bool allowingCutEnd)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned char secondLow = 0x80;
        unsigned char secondHigh = 0xBF;
        // C0 and C1 are left out because they could only start overlong forms. Together with stray
        // continuation bytes and F5 to FF they reach the final branch and are rejected.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                secondLow = 0xA0;
            else if (lead == 0xED)
                secondHigh = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                secondLow = 0x90;
            else if (lead == 0xF4)
                secondHigh = 0x8F;
        } else {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            // With a cut end allowed, E2 82 is accepted here, but E0 80 has already failed because
            // 80 lies below A0.
            if (i + k == size)
                return allowingCutEnd;
            const unsigned char next = data[i + k];
            const unsigned char low = k == 1 ? secondLow : 0x80;
            const unsigned char high = k == 1 ? secondHigh : 0xBF;
            if (next < low || next > high)
                return false;
        }
        i += length;
    }
    return true;
}

// Denies everything by default, then reopens images, styles, fonts, media and frames for the vault
// scheme. The form-action and base-uri entries are needed because default-src does not govern
// them.
const QString& VaultPageAddress::contentSecurityPolicy()
{
    static const QString policy = QStringList{
        QStringLiteral("default-src 'none'"),
        QStringLiteral("img-src vesk-vault: data:"),
        QStringLiteral("style-src vesk-vault: 'unsafe-inline'"),
        QStringLiteral("font-src vesk-vault: data:"),
        QStringLiteral("media-src vesk-vault:"),
        QStringLiteral("frame-src vesk-vault:"),
        QStringLiteral("script-src 'none'"),
        QStringLiteral("connect-src 'none'"),
        QStringLiteral("object-src 'none'"),
        QStringLiteral("form-action 'none'"),
        QStringLiteral("base-uri vesk-vault:"),
    }.join(QStringLiteral("; "));
    return policy;
}

} // namespace vesk
