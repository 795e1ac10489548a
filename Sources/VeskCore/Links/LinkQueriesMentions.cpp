// The unlinked-mention search of LinkQueries: the note's names, the LIKE prefilter on a read-only connection
// of its own, the masking of links and code, and the whole-word matching.

#include "Links/LinkQueries.h"

#include "Markdown/CommonMark.h"
#include "Markdown/UnicodeText.h"
#include "Platform/LowPriority.h"
#include "Vault/Vault.h"

#include <QFile>
#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

namespace vesk {

namespace {

// How long one scan stands aside for the index's writes in all, in microseconds (see GiveWay).
std::atomic<long long> s_giveWayBudget{LinkQueries::giveWayBudgetMicroseconds};

// The scan stands aside whenever one of the index's writes is pending (a save above all): before each page
// of the prefilter and every hundred steps inside one (a few rows, some microseconds), before the sort of the
// candidates, before each candidate's body and before each expression's pass over it. A save takes well under
// a millisecond, and the scan beside it would take the processor time, caches and memory bandwidth the save
// needs (on a machine with two processors the save's time grew by half and more). The waits are bounded: at
// most a second in all per scan, after which it reads on beside the writes, so that a series of writes that
// never pauses (a full reindex's batches) delays it by that much and no more.
class GiveWay {
public:
    explicit GiveWay(const PendingWrites& writes) : m_writes(writes), m_budget(s_giveWayBudget.load()) {}

    void operator()()
    {
        if (m_writes.count() == 0 || m_budget <= 0)
            return;
        const auto start = std::chrono::steady_clock::now();
        m_writes.awaitNone(m_budget);
        m_budget -= std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    }

private:
    const PendingWrites& m_writes;
    long long m_budget;
};

// A read-only connection to the index file for the search's reads: the prefilter's LIKE scans read every note
// body, which in a large vault takes long enough that holding the index's one lock meanwhile would make the GUI
// thread's saves wait (and they read a page of rows at a time, see paths()); the candidates' bodies and
// titles (up to 1,500 of them) are read here too, through two statements prepared once. The file is in
// write-ahead mode, so this connection reads a snapshot while the index writes. The progress handler
// interrupts a running statement within a hundred virtual-machine steps of the stop test turning true, and
// stands aside there while a write is pending (the snapshot it holds meanwhile keeps no writer waiting).
class MentionPrefilterConnection {
public:
    MentionPrefilterConnection(const QString& file, const LinkQueries::Cancelled& cancelled, GiveWay& giveWay)
        : m_cancelled(cancelled), m_giveWay(giveWay)
    {
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                            nullptr)
            != SQLITE_OK) {
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            return;
        }
        sqlite3_busy_timeout(m_db, 5000);
        sqlite3_progress_handler(m_db, 100, &MentionPrefilterConnection::progress, this);
    }
    ~MentionPrefilterConnection()
    {
        sqlite3_finalize(m_page);
        sqlite3_finalize(m_body);
        sqlite3_finalize(m_title);
        sqlite3_close_v2(m_db);
    }

    // The body or title column of one note's row, as NoteIndex reads it; absent without a row or on failure.
    std::optional<QString> body(const QString& path) { return single(m_body, "SELECT body FROM note_text WHERE note_path = ?", path); }
    std::optional<QString> title(const QString& path) { return single(m_title, "SELECT title FROM notes WHERE relative_path = ?", path); }
    MentionPrefilterConnection(const MentionPrefilterConnection&) = delete;
    MentionPrefilterConnection& operator=(const MentionPrefilterConnection&) = delete;

    // The paths the prefilter finds for one LIKE pattern, read a page of rows at a time: each page is the
    // rows after the last one read, in rowid order, in a statement of its own that is reset before the next.
    // No read lasts longer than a page and none stays open between pages, so a save meanwhile never waits
    // behind the scan and the log is not held at its length by the scan's snapshot. Before each page the
    // scan stands aside for pending writes. Absent when a statement fails (interrupted included).
    std::optional<QStringList> paths(const QByteArray& notePath, const QByteArray& pattern)
    {
        if (!m_db)
            return std::nullopt;
        if (!m_page) {
            const QByteArray sql = LinkQueries::prefilterPageSQL().toUtf8();
            if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &m_page, nullptr) != SQLITE_OK) {
                sqlite3_finalize(m_page);
                m_page = nullptr;
                return std::nullopt;
            }
        }
        const int pageRows = std::max(1, s_pageRows.load());
        QStringList found;
        qint64 after = std::numeric_limits<qint64>::min();
        for (;;) {
            m_giveWay();
            sqlite3_bind_text(m_page, 1, notePath.constData(), int(notePath.size()), SQLITE_STATIC);
            sqlite3_bind_text(m_page, 2, pattern.constData(), int(pattern.size()), SQLITE_STATIC);
            sqlite3_bind_int64(m_page, 3, after);
            sqlite3_bind_int(m_page, 4, pageRows);
            int rows = 0;
            int result = SQLITE_ROW;
            while ((result = sqlite3_step(m_page)) == SQLITE_ROW) {
                ++rows;
                after = sqlite3_column_int64(m_page, 0);
                if (sqlite3_column_type(m_page, 1) != SQLITE_NULL) {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_page, 1));
                    found << QString::fromUtf8(text, sqlite3_column_bytes(m_page, 1));
                }
            }
            sqlite3_reset(m_page);
            sqlite3_clear_bindings(m_page);
            if (result != SQLITE_DONE)
                return std::nullopt;
            if (rows < pageRows)
                return found;
            if (void (*observer)() = s_betweenPages.load())
                observer();
        }
    }

    static std::atomic<int> s_pageRows;
    static std::atomic<void (*)()> s_betweenPages;

private:
    std::optional<QString> single(sqlite3_stmt*& statement, const char* sql, const QString& path)
    {
        if (!m_db)
            return std::nullopt;
        if (!statement && sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            statement = nullptr;
            return std::nullopt;
        }
        const QByteArray key = path.toUtf8();
        sqlite3_bind_text(statement, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        std::optional<QString> text;
        if (sqlite3_step(statement) == SQLITE_ROW)
            text = Row(statement).text(0);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return text;
    }

    static int progress(void* context)
    {
        auto* self = static_cast<MentionPrefilterConnection*>(context);
        self->m_giveWay();
        return self->m_cancelled && self->m_cancelled() ? 1 : 0;
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_page = nullptr;
    sqlite3_stmt* m_body = nullptr;
    sqlite3_stmt* m_title = nullptr;
    const LinkQueries::Cancelled& m_cancelled;
    GiveWay& m_giveWay;
};

std::atomic<int> MentionPrefilterConnection::s_pageRows{LinkQueries::prefilterPageRows};
std::atomic<void (*)()> MentionPrefilterConnection::s_betweenPages{nullptr};

QString mentionFileStem(const QString& path)
{
    QString last = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot > 0)
        last.truncate(dot);
    return last;
}

// Blanks the wikilinks and embeds of one line: "[[" (with a "!" before it) through the first "]]" after it.
void maskMentionWikilinks(QChar* line, qsizetype length)
{
    qsizetype i = 0;
    while (i + 3 < length) {
        if (line[i] != u'[' || line[i + 1] != u'[') {
            ++i;
            continue;
        }
        qsizetype close = -1;
        for (qsizetype k = i + 2; k + 1 < length; ++k)
            if (line[k] == u']' && line[k + 1] == u']') {
                close = k;
                break;
            }
        if (close < 0)
            return; // no "]]" after this "[[", nor after any later one
        for (qsizetype k = (i > 0 && line[i - 1] == u'!') ? i - 1 : i; k <= close + 1; ++k)
            line[k] = u' ';
        i = close + 2;
    }
}

} // namespace

QString LinkQueries::likeEscaped(QStringView term)
{
    QString escaped;
    escaped.reserve(term.size() + 4);
    for (const QChar c : term) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

QString LinkQueries::mentionPattern(const QString& term)
{
    return QStringLiteral("(?<![\\p{L}\\p{N}_])") + QRegularExpression::escape(term) + QStringLiteral("(?![\\p{L}\\p{N}_])");
}

QString LinkQueries::prefilterSQL()
{
    return QStringLiteral("SELECT note_path FROM note_text\nWHERE note_path <> ? AND body LIKE ? ESCAPE '\\' AND ")
        + Vault::sqlIsNote(u"note_path");
}

QString LinkQueries::prefilterPageSQL()
{
    return QStringLiteral("SELECT rowid, CASE WHEN note_path <> ?1 AND body LIKE ?2 ESCAPE '\\' AND ")
        + Vault::sqlIsNote(u"note_path")
        + QStringLiteral(" THEN note_path END\nFROM note_text\nWHERE rowid > ?3\nORDER BY rowid\nLIMIT ?4");
}

void LinkQueries::setPrefilterPageForTesting(int rows, void (*betweenPages)())
{
    MentionPrefilterConnection::s_pageRows = rows;
    MentionPrefilterConnection::s_betweenPages = betweenPages;
}

void LinkQueries::setGiveWayBudgetForTesting(long long microseconds) { s_giveWayBudget = microseconds; }

bool LinkQueries::scalarLess(const QString& a, const QString& b)
{
    const QString left = a.normalized(QString::NormalizationForm_C);
    const QString right = b.normalized(QString::NormalizationForm_C);
    qsizetype i = 0, j = 0;
    while (i < left.size() && j < right.size()) {
        qsizetype leftUnits = 1, rightUnits = 1;
        const char32_t x = unicode::scalarAt(left, i, &leftUnits);
        const char32_t y = unicode::scalarAt(right, j, &rightUnits);
        if (x != y)
            return x < y;
        i += leftUnits;
        j += rightUnits;
    }
    return i >= left.size() && j < right.size();
}

QString LinkQueries::maskedForMentions(QStringView body)
{
    QString masked = body.toString();
    QChar* units = masked.data();
    const qsizetype size = masked.size();
    const auto blank = [&](const TextRange& range) {
        for (qsizetype k = std::max<qsizetype>(range.location, 0), end = std::min(range.end(), size); k < end; ++k)
            if (units[k] != u'\n')
                units[k] = u' ';
    };
    // Code, raw HTML, links, images and addresses as CommonMark reads them.
    const CommonMarkTree tree(body);
    tree.walk([&](cmark_node* node) {
        switch (CommonMarkTree::kind(node)) {
        case CommonMarkTree::Kind::codeBlock:
        case CommonMarkTree::Kind::htmlBlock:
        case CommonMarkTree::Kind::code:
        case CommonMarkTree::Kind::htmlInline:
        case CommonMarkTree::Kind::link:
        case CommonMarkTree::Kind::image:
            blank(tree.range(node));
            return false;
        default:
            return true;
        }
    });
    // Then the wikilinks and embeds left in the text.
    qsizetype start = 0;
    while (start <= size) {
        qsizetype end = start;
        while (end < size && units[end] != u'\n')
            ++end;
        maskMentionWikilinks(units + start, end - start);
        start = end + 1;
    }
    return masked;
}

std::pair<QStringList, QStringList> LinkQueries::mentionTerms(const QString& path) const
{
    // On a reading connection (see NoteIndex::readQuery): the links pane waits for these, never for a
    // reindex's batch or a save that holds the index, and sees only committed rows.
    QStringList candidates{mentionFileStem(path)};
    try {
        m_index->readQuery(QStringLiteral("SELECT title, name FROM notes WHERE relative_path = ?"), {SQLValue::text(path)}, {},
                           [&](const Row& row) { candidates << row.text(0) << row.text(1); });
    } catch (const IndexError&) {
    }
    try {
        m_index->readQuery(QStringLiteral("SELECT value_text FROM properties\n"
                                          "WHERE note_path = ? AND key IN ('alias', 'aliases') AND value_text IS NOT NULL"),
                           {SQLValue::text(path)}, {}, [&](const Row& row) { candidates << row.text(0); });
    } catch (const IndexError&) {
    }
    QStringList terms, skipped;
    QSet<QString> seen;
    for (const QString& candidate : candidates) {
        const QString trimmed = unicode::trimmedWhitespaceAndNewlines(candidate);
        if (trimmed.isEmpty())
            continue;
        const QString folded = unicode::lowercased(trimmed);
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        (unicode::graphemeCount(trimmed) > 2 ? terms : skipped) << trimmed;
    }
    if (terms.size() > termLimit)
        terms = terms.mid(0, termLimit);
    return {terms, skipped};
}

UnlinkedMentionScan LinkQueries::unlinkedMentions(const QString& path) const
{
    UnlinkedMentionScan scan;
    std::tie(scan.terms, scan.skipped) = mentionTerms(path);
    if (scan.terms.isEmpty())
        return scan;

    std::vector<QRegularExpression> expressions;
    for (const QString& term : scan.terms) {
        QRegularExpression expression(mentionPattern(term), QRegularExpression::CaseInsensitiveOption);
        if (expression.isValid())
            expressions.push_back(std::move(expression));
    }
    if (expressions.empty()) {
        scan.failure = noSearchSentence();
        return scan;
    }

    // The reads and the matching need no index lock (the connection is the scan's own): they run at the
    // lowest priorities, so that a save or a search meanwhile hardly notices them.
    lowpriority::run([&] {
        QStringList candidates;
        GiveWay giveWay(m_index->pendingWrites());
        MentionPrefilterConnection connection(m_index->fileURL(), m_cancelled, giveWay);
        {
            QSet<QString> collected;
            const QByteArray notePath = path.toUtf8();
            for (const QString& term : scan.terms) {
                if (isCancelled())
                    return;
                const std::optional<QStringList> found
                    = connection.paths(notePath, (u'%' + likeEscaped(term) + u'%').toUtf8());
                if (!found) {
                    if (isCancelled())
                        return;
                    scan.failure = indexSentence();
                    return;
                }
                for (const QString& candidate : *found)
                    if (!collected.contains(candidate)) {
                        collected.insert(candidate);
                        candidates << candidate;
                    }
            }
        }
        scan.candidateNotes = candidates.size();
        // In scalarLess's order, each path's scalars (of its NFC form) taken once instead of at every one of
        // the sort's comparisons: thousands of candidates sorted in a fraction of the time, during which
        // the scan does not stand aside.
        giveWay();
        {
            std::vector<std::pair<std::vector<char32_t>, qsizetype>> keys;
            keys.reserve(std::size_t(candidates.size()));
            for (qsizetype i = 0; i < candidates.size(); ++i) {
                const QString normal = candidates[i].normalized(QString::NormalizationForm_C);
                std::vector<char32_t> scalars;
                scalars.reserve(std::size_t(normal.size()));
                for (qsizetype at = 0; at < normal.size();) {
                    qsizetype units = 1;
                    scalars.push_back(unicode::scalarAt(normal, at, &units));
                    at += units;
                }
                keys.emplace_back(std::move(scalars), i);
            }
            std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            QStringList sorted;
            sorted.reserve(candidates.size());
            for (const auto& key : keys)
                sorted << candidates[key.second];
            candidates = std::move(sorted);
        }

        struct Match {
            qsizetype start = 0, length = 0;
        };
        for (const QString& candidate : std::as_const(candidates)) {
            if (isCancelled())
                return;
            if (scan.searchedNotes >= searchedNoteLimit) {
                scan.truncated = true;
                return;
            }
            giveWay();
            const std::optional<QString> body = connection.body(candidate);
            if (!body || body->isEmpty())
                continue;
            ++scan.searchedNotes;
            const QString masked = maskedForMentions(*body);
            if (masked.size() != body->size())
                continue;
            const std::vector<qint64> starts = lineStartOffsets(*body);
            const QString title = connection.title(candidate).value_or(candidate);

            std::vector<Match> matches;
            for (const QRegularExpression& expression : expressions) {
                giveWay();
                QRegularExpressionMatchIterator it = expression.globalMatch(masked);
                while (it.hasNext()) {
                    const QRegularExpressionMatch match = it.next();
                    if (match.capturedLength() > 0)
                        matches.push_back({match.capturedStart(), match.capturedLength()});
                }
            }
            std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
                return a.start != b.start ? a.start < b.start : a.length > b.length;
            });
            std::vector<UnlinkedMention> accepted;
            qsizetype lastEnd = 0;
            for (const Match& match : matches) {
                if (match.start < lastEnd)
                    continue;
                const std::optional<qint64> line = lineIndex(match.start, starts);
                if (!line || *line >= qint64(starts.size()))
                    continue;
                lastEnd = match.start + match.length;
                const qint64 lineStart = starts[std::size_t(*line)];
                const qint64 lineEnd
                    = std::size_t(*line + 1) < starts.size() ? starts[std::size_t(*line + 1)] - 1 : qint64(body->size());
                UnlinkedMention mention;
                mention.id = candidate + u'#' + QString::number(match.start);
                mention.sourcePath = candidate;
                mention.sourceTitle = title;
                mention.line = *line;
                mention.context = body->mid(lineStart, lineEnd - lineStart);
                mention.column = match.start - lineStart;
                mention.matchedText = body->mid(match.start, match.length);
                mention.rangeStart = match.start;
                mention.rangeEnd = match.start + match.length;
                accepted.push_back(std::move(mention));
            }
            if (accepted.size() > std::size_t(mentionsPerNote)) {
                scan.truncated = true;
                accepted.resize(std::size_t(mentionsPerNote));
            }
            for (UnlinkedMention& mention : accepted)
                scan.mentions.push_back(std::move(mention));
            if (scan.mentions.size() >= std::size_t(mentionLimit)) {
                scan.truncated = true;
                scan.mentions.resize(std::size_t(mentionLimit));
                return;
            }
        }
    });
    return scan;
}

} // namespace vesk
