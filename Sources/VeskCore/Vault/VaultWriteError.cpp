#include "Vault/VaultWriteError.h"

#include "Platform/FileSystem.h"

namespace vesk {

namespace {

using FileSystem::fileName;

// The name without the text from its last dot on ("Plan.md" → "Plan", "Plans" → "Plans"). A name whose
// only dot is its first character (".hidden") has no extension and stays whole.
QString fileNameWithoutExtension(const QString& path)
{
    const QString name = fileName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString describe(VaultWriteError::Kind kind, const QString& path)
{
    const auto quoted = [](const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); };
    switch (kind) {
    case VaultWriteError::Kind::notMaterialised:
        return quoted(fileName(path)) + QStringLiteral(" hasn't finished downloading yet.");
    case VaultWriteError::Kind::outsideVault:
        return quoted(path) + QStringLiteral(" is outside the vault.");
    case VaultWriteError::Kind::encodingFailed:
        return QStringLiteral("Couldn't encode ") + quoted(fileName(path)) + QStringLiteral(" as UTF-8.");
    case VaultWriteError::Kind::alreadyExists:
        return QStringLiteral("One called \u201C") + fileNameWithoutExtension(path)
            + QStringLiteral("\u201D is already in this folder.");
    case VaultWriteError::Kind::notCurrent:
        return QStringLiteral("A newer version of ") + quoted(fileName(path))
            + QStringLiteral(" is still downloading.");
    case VaultWriteError::Kind::readOnlyDocument:
        return quoted(fileName(path)) + QStringLiteral(" is a web page or stylesheet, which Vesk opens read-only.");
    case VaultWriteError::Kind::throughLink:
        return quoted(path) + QStringLiteral(" lies behind a symbolic link, which Vesk doesn't follow.");
    case VaultWriteError::Kind::invalidPath: {
        // The NUL itself would end the sentence early wherever it is shown: it is written as its symbol.
        QString shown = path;
        shown.replace(QChar(0), QChar(0x2400));
        return quoted(shown) + QStringLiteral(" holds a NUL character, which no file name can hold.");
    }
    }
    return {};
}

} // namespace

VaultWriteError::VaultWriteError(Kind kind, QString path)
    : Error(describe(kind, path))
    , m_kind(kind)
    , m_path(std::move(path))
{
}

} // namespace vesk
