#pragma once

// The questions the links pane asks about one note, answered from the per-vault index alone: which notes link
// to it (backlinks, each with the line that carries the link), what it links to (outgoing links grouped by
// target) and where other notes name it in plain text without linking it (unlinked mentions). Nothing here
// reads a note file or writes anything.
//
// Positions: every line number, offset, column and range counts in a note's indexed body (the text after its
// frontmatter, LF line ends, as NoteIndex::body gives it). Lines are the pieces of the body split at "\n"
// (0-based); offsets are UTF-16 code units from the start of the body.
//
// Threads: a LinkQueries value may be used from any thread; the link queries go through the index and its
// one lock. The mention prefilter's LIKE scans do not: they run on a read-only connection of their own to the
// index file (the file is in write-ahead mode, so the scan reads a snapshot while the GUI thread's saves go
// on), as do its reads of the candidates' bodies and titles, and that connection is interrupted through
// SQLite's progress handler as soon as `cancelled` says so. While one of the index's writes is pending (a
// save), the scan stands aside (NoteIndex::pendingWrites), for at most a second in all.
// Cancellation is cooperative everywhere else: tested before each linking note and each candidate.

#include "Index/NoteIndex.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vesk {

// One link, or one linking line, from another note to this one.
struct Backlink {
    QString id;          // the source path alone for an entry without a line, else source path "#" line
    QString sourcePath;
    QString sourceTitle; // the `title` column of the source's row in `notes`
    std::optional<qint64> line;
    QString context;     // that line trimmed of spaces and tabs; empty without a line
    bool isEmbed = false;
    friend bool operator==(const Backlink&, const Backlink&) = default;
};

// One target of this note's links.
struct OutgoingLink {
    QString id;     // "→" + resolved path, or "?" + link key of the target when unresolved
    QString target; // as stored in the index, from the group's first link
    std::optional<QString> resolvedPath;
    std::optional<QString> resolvedTitle;
    qint64 count = 1;
    bool isEmbed = false;
    friend bool operator==(const OutgoingLink&, const OutgoingLink&) = default;
};

struct LinkOverview {
    std::vector<Backlink> backlinks;
    std::vector<OutgoingLink> outgoing;
    std::optional<QString> failure;
    friend bool operator==(const LinkOverview&, const LinkOverview&) = default;
};

// One place where another note names this note without linking it.
struct UnlinkedMention {
    QString id; // source path "#" offset of the match in the source body
    QString sourcePath;
    QString sourceTitle;
    qint64 line = 0;
    QString context; // the whole line, untrimmed
    qint64 column = 0;
    QString matchedText; // as it stands in the source body
    qint64 rangeStart = 0, rangeEnd = 0; // half-open, UTF-16 offsets in the source body
    friend bool operator==(const UnlinkedMention&, const UnlinkedMention&) = default;
};

struct UnlinkedMentionScan {
    std::vector<UnlinkedMention> mentions; // by source path (scalar order), then offset
    QStringList terms;                     // at most 8
    QStringList skipped;                   // names of 1 or 2 characters
    bool truncated = false;
    qint64 searchedNotes = 0;
    qint64 candidateNotes = 0;
    std::optional<QString> failure;
    friend bool operator==(const UnlinkedMentionScan&, const UnlinkedMentionScan&) = default;
};

class LinkQueries {
public:
    using Cancelled = std::function<bool()>;

    static constexpr int contextSourceLimit = 300;
    static constexpr int markdownTargetLimit = 512;
    static constexpr int termLimit = 8;
    static constexpr int searchedNoteLimit = 1500;
    static constexpr int mentionsPerNote = 5;
    static constexpr int mentionLimit = 200;

    explicit LinkQueries(std::shared_ptr<NoteIndex> index, Cancelled cancelled = {});

    // The sentence shown instead of a list when the index cannot be read.
    static QString indexSentence();
    // The sentence shown when no expression could be built from the note's names.
    static QString noSearchSentence();

    // Throw the index's IndexError unchanged.
    std::vector<OutgoingLink> outgoingLinks(const QString& path) const;
    // Sorted by source title (file-browser order), then line (none first). When cancelled, what was built so
    // far, unsorted.
    std::vector<Backlink> backlinks(const QString& path) const;

    // (terms, skipped); never fails (a failing query contributes nothing).
    std::pair<QStringList, QStringList> mentionTerms(const QString& path) const;
    // Never throws: failures are in the scan. The note's names are read on the calling thread; the scan of
    // the bodies runs on a thread of its own at the lowest CPU and I/O priorities (Platform/LowPriority.h),
    // so that saves and searches meanwhile hardly notice it, and calls the cancellation test there. The
    // caller waits for it.
    UnlinkedMentionScan unlinkedMentions(const QString& path) const;

    // ---- Functions without index access ----
    static QString linkKey(QStringView target) { return NoteIndex::linkKey(target); }
    static std::optional<QString> markdownTargetKey(const QString& destination);
    struct LinkContext {
        qint64 line = 0;
        QString text;
        bool isEmbed = false;
        friend bool operator==(const LinkContext&, const LinkContext&) = default;
    };
    // `wikiTargets`, when not empty, narrows the wiki links to those written as one of these targets (lowercased,
    // spaces trimmed): "Plan.txt" and "Plan" share a key but may go to two notes.
    static std::vector<LinkContext> linkContexts(const QString& body, const QSet<QString>& keys,
                                                 const QSet<QString>& wikiTargets = {});
    static std::vector<qint64> lineStartOffsets(QStringView body);
    static std::optional<qint64> lineIndex(qint64 offset, const std::vector<qint64>& starts);
    static QString likeEscaped(QStringView term);
    // The body with code (blocks and spans), raw HTML, Markdown links, images and autolinks (as CommonMark
    // reads them), wikilinks and embeds blanked to spaces; same UTF-16 length, every line feed kept.
    static QString maskedForMentions(QStringView body);
    // The whole-word, case-insensitive pattern of a term.
    static QString mentionPattern(const QString& term);
    // Ascending Unicode scalar order of the NFC forms (canonically equivalent spellings compare equal).
    static bool scalarLess(const QString& a, const QString& b);

    // The prefilter's SQL, for benchmarks that run the same text through the sqlite3 shell.
    static QString prefilterSQL();
    // The same over one page of `note_text`: every row after rowid ?3, at most ?4 of them in rowid order,
    // each with its path when it passes the prefilter (note path ?1, pattern ?2), else NULL.
    static QString prefilterPageSQL();
    static constexpr int prefilterPageRows = 256;
    // Test seam: the rows of a page, and a function called on the scanning thread between two pages (null by
    // default). Reset with (prefilterPageRows, nullptr).
    static void setPrefilterPageForTesting(int rows, void (*betweenPages)());
    // Test seam: how long one scan stands aside for the index's pending writes in all (a second unless
    // changed; 0 never waits).
    static constexpr long long giveWayBudgetMicroseconds = 1'000'000;
    static void setGiveWayBudgetForTesting(long long microseconds);

private:
    bool isCancelled() const { return m_cancelled && m_cancelled(); }

    std::shared_ptr<NoteIndex> m_index;
    Cancelled m_cancelled;
};

} // namespace vesk
