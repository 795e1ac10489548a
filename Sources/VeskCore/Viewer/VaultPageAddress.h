#pragma once

// The private "vesk-vault" addresses of the page viewer: a vault-relative path turned into an address, and a
// requested address checked and mapped to the one file (if any) that may be served for it. Also the small HTTP
// metadata the viewer needs: MIME types, the charset rule for text, strict UTF-8 and the content security policy.
//
// Addresses are read by Vesk's own strict parser: a malformed escape ("%zz") is refused, never repaired into
// "%25zz" as QUrl's tolerant mode does. A symbolic link is never served; folder links inside the vault are
// followed while the file they lead to lies inside the vault's canonical root. Hidden names (a leading dot) and
// the vault's ignored folder names are never served.
//
// An immutable value: copy it into every request; `resolve` may run on any thread at once. It touches the file
// system with lstat and realpath only.

#include "Vault/SyncProvider.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace vesk {

class Vault;

class VaultPageAddress final {
public:
    static inline const QString scheme = QStringLiteral("vesk-vault");
    static inline const QString host = QStringLiteral("vault");

    enum class Refusal { notThisVault, hiddenComponent, dotSegment, outsideVault, missing, notAFile };

    struct Resolution {
        enum class Kind { file, notDownloaded, refused };
        Kind kind = Kind::refused;
        QString path;         // file, notDownloaded: the root plus the relative path
        QString relativePath; // from the canonical path of the file, never copied from the request
        QString mimeType;     // file
        Refusal refusal = Refusal::missing; // refused

        static Resolution file(QString path, QString relativePath, QString mimeType);
        static Resolution notDownloaded(QString path, QString relativePath);
        static Resolution refused(Refusal refusal);
        bool isFile() const { return kind == Kind::file; }
        friend bool operator==(const Resolution&, const Resolution&) = default;
    };

    explicit VaultPageAddress(const Vault& vault);
    // For tests and tools: a root folder and whether iCloud placeholder stubs are looked for.
    VaultPageAddress(const QString& root, bool listsStubs);

    const QString& root() const { return m_root; }
    const std::optional<QString>& realRoot() const { return m_realRoot; }
    bool listsStubs() const { return m_listsStubs; }

    // The address of a vault-relative path; empty, leading, trailing and doubled slashes are dropped, every piece
    // percent-encoded on its own. Never fails ("vesk-vault://vault/" for the root).
    QUrl url(QStringView relativePath) const;
    // The same address as text.
    static QString addressText(QStringView relativePath);

    // Checks a requested address (as text, read strictly) and maps it to a file, a placeholder or a refusal.
    Resolution resolve(QStringView address) const;
    Resolution resolve(const QString& address) const { return resolve(QStringView(address)); }
    // The same for a QUrl (its fully encoded form).
    Resolution resolve(const QUrl& url) const;

    // The vault-relative path of a canonical absolute path strictly inside the canonical root; absent otherwise.
    std::optional<QString> relativePathOfReal(const QString& canonicalPath) const;

    static QString mimeType(QStringView pathExtension);
    // The Content-Type for a file of `mimeType` whose first bytes are `prefix`: "text/" types get
    // "; charset=utf-8" when the prefix is UTF-8 (a cut final sequence allowed when `endsMidFile`).
    static QString contentType(const QString& mimeType, QByteArrayView prefix, bool endsMidFile);
    // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. With `allowingCutEnd`, a sequence cut
    // by the end of the buffer is accepted while some completion of it would be valid.
    static bool isUTF8(QByteArrayView bytes, bool allowingCutEnd);
    static const QString& contentSecurityPolicy();

private:
    QString m_root;
    std::optional<QString> m_realRoot;
    bool m_listsStubs = false;
};

// The pieces of an address as Vesk's strict reader sees it: the scheme (as written), whether there is an
// authority ("//"), the host, whether a user, password or port is present, and the path, query and fragment in
// their encoded form.
struct PageAddressParts {
    QString scheme;
    bool hasAuthority = false;
    QString host;
    bool hasUserOrPort = false;
    QString encodedPath;
    std::optional<QString> encodedQuery;
    std::optional<QString> encodedFragment;

    static std::optional<PageAddressParts> parse(QStringView address);
};

// Strict percent-decoding: every "%" must start two hexadecimal digits and the decoded bytes must be UTF-8.
// Absent otherwise.
std::optional<QString> strictPercentDecoded(QStringView encoded);

} // namespace vesk
