#pragma once

// What an Obsidian vault's ".obsidian" folder says about it: a few app and appearance settings and the
// enabled core and community plugins. Read once per plan; nothing acts on these values apart from the
// community plugin list, which becomes the plan's plugin issues.

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

struct ObsidianSettings {
    // "app.json"
    std::optional<QString> attachmentFolderPath;
    std::optional<QString> newLinkFormat;
    std::optional<bool> useMarkdownLinks;
    std::optional<bool> strictLineBreaks;
    std::optional<bool> readableLineLength;
    std::optional<qint64> tabSize;
    std::optional<bool> spellcheck;
    // "appearance.json"
    std::optional<QString> theme;
    std::optional<QString> accentColor; // never the empty string
    std::optional<qint64> baseFontSize;
    std::optional<QString> cssTheme; // never the empty string
    // "core-plugins.json" and "community-plugins.json"
    QStringList corePlugins;
    QStringList communityPlugins;

    // True without attachment folder, link format, theme and plugins; the other fields are not consulted.
    bool isEmpty() const;

    friend bool operator==(const ObsidianSettings&, const ObsidianSettings&) = default;
};

} // namespace vesk
