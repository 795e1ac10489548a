#pragma once

// What happened to the paths of notes while editors held them: the vault session's log of moves, trashings
// and arrivals under a logical clock, which a save reads to follow its note to a new path or to learn that
// it was trashed. Also the decision about unsaved text when an editor leaves its note, and the mapping of a
// selection onto a text that replaced the editor's buffer.
//
// Plain values and pure functions. The owner serialises access to its log and hands each save a copy.
// Paths are vault-relative and compared exactly: on Linux "Café.md" spelled in NFC and in NFD are two files,
// so two spellings are never taken for one path.

#include "Watch/ForeignEditReminderKeys.h"

#include <QHash>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vesk {

namespace ForeignEdit {

struct Departures {
    struct Move {
        QString from;
        QString to;
        qint64 at = 0;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct Trashing {
        QString path;
        qint64 at = 0;
        friend bool operator==(const Trashing&, const Trashing&) = default;
    };
    struct Route {
        QString path; // where the note is now
        qint64 at = 0; // the stamp of the last move followed to get there
        friend bool operator==(const Route&, const Route&) = default;
    };

    qint64 clock = 0;                // every recorded event advances it first and takes the new value
    std::vector<Move> moves;         // in recording order
    std::vector<Trashing> trashings; // in recording order
    QHash<QString, qint64> arrivals; // path → stamp of its latest arrival
    bool follows = true;             // false in the copy a followed save hands on: it follows no further

    // A save landed at the path, or an editor loaded the note there.
    void arrived(const QString& path);
    // A note or folder moved. Nothing is recorded for a move onto itself, nor for a note renamed into a saved
    // web page or stylesheet (that is not the note any more).
    void moved(const QString& from, const QString& to);
    // A note or folder went to the trash.
    void trashed(const QString& path);

    // Where the note the editor knows at `path` is now, following at most 8 moves; absent when it has not
    // moved, came back, or `follows` is false.
    std::optional<Route> route(const QString& path) const;
    std::optional<QString> destination(const QString& path) const;
    // Whether the path, or a folder holding it, was trashed after the stamp.
    bool wasTrashed(const QString& path, qint64 after) const;
    bool wasTrashed(const QString& path) const;
    // The moment from which the note at the path is the one the editor knows: its latest arrival, or the
    // latest move into it or into a folder holding it; 0 when none.
    qint64 since(const QString& path) const;

    friend bool operator==(const Departures&, const Departures&) = default;
};

// What to do with an editor's unsaved text when it leaves its note.
struct LeavingDecision {
    enum class Kind {
        owe,      // the text differs from its baseline only in reminder keys: `change` is owed to the note
        hold,     // keep the text held
        keepCopy, // keep the text as a copy
    };
    Kind kind = Kind::keepCopy;
    ReminderKeyChange change; // for owe

    friend bool operator==(const LeavingDecision&, const LeavingDecision&) = default;
};

LeavingDecision leavingDecision(const std::optional<QString>& baseline, const QString& buffer, bool heldForDownload,
                                bool background, bool switchingVault);

} // namespace ForeignEdit

namespace TextReload {

// A selection (start and length in UTF-16 code units of the old text) carried onto the new text: before the
// changed region it stays, after it it shifts by the change in length, inside it it keeps its offset from the
// start of the region, clamped to the new region. Never splits a surrogate pair. Negative values count as 0.
std::pair<qsizetype, qsizetype> mapSelection(qsizetype location, qsizetype length, const QString& from,
                                             const QString& to);

} // namespace TextReload
} // namespace vesk
