#pragma once

// Folder asks: asking the file provider of a synchronised vault to list folders now. This header holds
// the plain values of an ask (how it reads, which folders, what it found) and the choice of folders;
// `ProviderAsks` (Watch/ProviderAsks.h) runs the asks.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

namespace vesk {

// How a folder ask reads the folder.
enum class FolderAskMode {
    off,          // no asks at all
    metadataOnly, // a coordinated read of the metadata that is available at once
    full,         // a plain coordinated read
};

const std::array<FolderAskMode, 3>& allFolderAskModes();
// "off", "metadataOnly", "full".
QString rawValue(FolderAskMode mode);
// Exactly one of the raw values; absent for any other text.
std::optional<FolderAskMode> folderAskModeFromRawValue(QStringView raw);

// Which folders a pass asks.
struct AskScope {
    enum class Kind {
        all,        // every eligible folder, in turns (from `rotation`) when more than fit
        containing, // the folders holding `notes`
        rootOnly,   // only the vault's root
    };
    Kind kind = Kind::rootOnly;
    qint64 rotation = 0;  // all only
    QSet<QString> notes;  // containing only: vault-relative note paths

    static AskScope all(qint64 rotation) { return {Kind::all, rotation, {}}; }
    static AskScope containing(QSet<QString> notes) { return {Kind::containing, 0, std::move(notes)}; }
    static AskScope rootOnly() { return {Kind::rootOnly, 0, {}}; }

    friend bool operator==(const AskScope&, const AskScope&) = default;
};

// The result of asking one folder.
struct FolderAsk {
    struct Outcome {
        enum class Kind {
            failed,   // the coordinated read failed; `message` says how
            done,     // the folder was listed inside the coordinated read
            timedOut, // the folder's time limit cancelled the read
            cancelled // the pass was cancelled (or was already when this ask would have started)
        };
        Kind kind = Kind::done;
        QString message; // failed only

        static Outcome failed(QString message) { return {Kind::failed, std::move(message)}; }
        static Outcome done() { return {Kind::done, {}}; }
        static Outcome timedOut() { return {Kind::timedOut, {}}; }
        static Outcome cancelled() { return {Kind::cancelled, {}}; }

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    QString folder;       // vault-relative; "" is the root
    QStringList revealed; // names of note files (or their iCloud placeholders) the ask brought to light, sorted
    double waited = 0;    // seconds from just before the coordinated read until after it; 0 when never started
    Outcome outcome;

    friend bool operator==(const FolderAsk&, const FolderAsk&) = default;
};

namespace FolderAsks {

// The most folders of one pass, root included.
inline constexpr int askFolderCap = 64;

// Whether a vault-relative folder may be asked: not the root, not the top-level "Attachments" folder or
// anything in it, no component starting with "." or named like an ignored folder.
bool isEligibleFolder(QStringView folder);

// The folders a pass asks, root ("") first, at most `cap` (at least 1) in all. `folders` are the vault's
// folder paths as a listing gives them. Pure; any thread.
QStringList foldersToAsk(const QStringList& folders, const AskScope& scope, int cap);

// Whether a name found in a folder is a note file or the iCloud placeholder of one (".Idea.md.icloud").
bool isNoteOrNotePlaceholder(QStringView name);

} // namespace FolderAsks
} // namespace vesk
