/*
 * Loads and saves the folder colours of a vault and converts palette colours to and from their
 * text names. Reading and writing share the same two decoding steps, bytes to JSON object and
 * object to colour map, but treat failure differently: load falls back to an empty style, while
 * save refuses to write. The palette functions are separate from the file code, which passes
 * colour strings through unchecked.
 */
#include "Vault/VaultStyle.h"

#include "Platform/FileSystem.h"
#include "Vault/AtomicWrite.h"
#include "Vault/Vault.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace vesk {

namespace {

const QString kFolderColorsKey = QStringLiteral("folderColors");

// The colours of a decoded style object; absent when the object is not a style (no "folderColors"
// object, or a value in it that is not text).
std::optional<QHash<QString, QString>> decodeColors(const QJsonObject& object)
{
    // One bad value rejects the whole map: {"a": "red", "b": 3} gives no colours at all, not just
    // "a". That lets save tell a damaged map from a complete one.
    const auto member = object.constFind(kFolderColorsKey);
    if (member == object.constEnd() || !member->isObject())
        return std::nullopt;
    QHash<QString, QString> colors;
    const QJsonObject map = member->toObject();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        colors.insert(it.key(), it.value().toString());
    }
    return colors;
}

std::optional<QJsonObject> decodeObject(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON with an array at the top is refused as well, because the callers need named
    // members.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

const std::array<FolderColor, 11>& allFolderColors()
{
    using C = FolderColor;
    // A colour added to the enum must also be added here and to the array size, or
    // folderColorFromRawValue will not find it.
    static const std::array<FolderColor, 11> colors = {C::red,    C::orange, C::yellow, C::green, C::teal, C::blue,
                                                       C::indigo, C::purple, C::pink,   C::brown, C::gray};
    return colors;
}

QString rawValue(FolderColor color)
{
    switch (color) {
    case FolderColor::red: return QStringLiteral("red");
    case FolderColor::orange: return QStringLiteral("orange");
    case FolderColor::yellow: return QStringLiteral("yellow");
    case FolderColor::green: return QStringLiteral("green");
    case FolderColor::teal: return QStringLiteral("teal");
    case FolderColor::blue: return QStringLiteral("blue");
    case FolderColor::indigo: return QStringLiteral("indigo");
    case FolderColor::purple: return QStringLiteral("purple");
    case FolderColor::pink: return QStringLiteral("pink");
    case FolderColor::brown: return QStringLiteral("brown");
    case FolderColor::gray: return QStringLiteral("gray");
    }
    // Reached only by a value outside the enumerators; displayName checks for this empty result
    // before it touches the first letter.
    return {};
}

QString displayName(FolderColor color)
{
    QString name = rawValue(color);
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

std::optional<FolderColor> folderColorFromRawValue(QStringView raw)
{
    for (FolderColor color : allFolderColors()) {
        if (rawValue(color) == raw)
            return color;
    }
    return std::nullopt;
}

QString VaultStyle::fileURL(const Vault& vault)
{
    return vault.root() + QStringLiteral("/.vesk/style.json");
}

VaultStyle VaultStyle::load(const Vault& vault)
{
    VaultStyle style;
    QByteArray bytes;
    try {
        bytes = FileSystem::readAll(fileURL(vault));
    } catch (const Error&) {
        return style;
    }
    // The colours are assigned only once both steps succeed, so a partly decoded map never reaches
    // the caller.
    if (const auto object = decodeObject(bytes)) {
        if (auto colors = decodeColors(*object))
            style.folderColors = std::move(*colors);
    }
    return style;
}

bool VaultStyle::save(const Vault& vault) const
{
    try {
        vault.ensureSupportDirectory();
    } catch (const Error&) {
        // The write below fails on its own if the folder is really missing.
    }
    const QString path = fileURL(vault);

    // Start from what the file holds, so keys this version does not know survive. A file that is there
    // but unreadable or not a style is left alone: writing over it would drop colours the user set.
    QJsonObject object;
    if (FileSystem::itemExists(path)) {
        std::optional<QJsonObject> existing;
        try {
            existing = decodeObject(FileSystem::readAll(path));
        } catch (const Error&) {
            return false;
        }
        if (!existing)
            return false;
        // An object without "folderColors" is accepted here, although load reads it as empty:
        // there are no colours to lose, and its other keys are carried over.
        if (existing->contains(kFolderColorsKey) && !decodeColors(*existing))
            return false;
        object = std::move(*existing);
    }

    // Built from this style alone and not merged with the map in the file, so a colour removed
    // from folderColors also disappears from disk.
    QJsonObject colors;
    for (auto it = folderColors.constBegin(); it != folderColors.constEnd(); ++it)
        colors.insert(it.key(), it.value());
    object.insert(kFolderColorsKey, colors);
    try {
        AtomicWrite::write(QJsonDocument(object).toJson(QJsonDocument::Compact), path);
    } catch (const Error&) {
        return false;
    }
    return true;
}

} // namespace vesk
