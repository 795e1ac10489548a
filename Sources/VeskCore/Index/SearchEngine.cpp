// Keyword search: the choice of fetching, the FTS5 statement with bm25 and marked snippets, the listing by
// filters, the same-line filter, and the term statistics that reduce a query to its informative words.

#include "Index/SearchEngine.h"

#include "Index/IndexLog.h"
#include "Index/NoteIndex.h"
#include "Index/TopRows.h"
#include "Vault/Vault.h"

#include <sqlite3.h>

#include <cmath>

namespace vesk {

QString rawValue(SearchHit::Mode mode)
{
    switch (mode) {
    case SearchHit::Mode::keyword:
        return QStringLiteral("keyword");
    case SearchHit::Mode::semantic:
        return QStringLiteral("semantic");
    case SearchHit::Mode::hybrid:
        return QStringLiteral("hybrid");
    }
    return {};
}

std::optional<SearchHit::Mode> searchHitModeFromRawValue(QStringView raw)
{
    if (raw == u"keyword")
        return SearchHit::Mode::keyword;
    if (raw == u"semantic")
        return SearchHit::Mode::semantic;
    if (raw == u"hybrid")
        return SearchHit::Mode::hybrid;
    return std::nullopt;
}

SearchEngine::SearchEngine(std::shared_ptr<NoteIndex> index) : m_index(std::move(index)) {}

KeywordBackend SearchEngine::backend() const { return m_index->keywordBackend(); }

QHash<QString, double> SearchEngine::Rarity::weights() const
{
    QHash<QString, double> result;
    for (const Frequency& frequency : frequencies)
        result.insert(frequency.term.text.toLower(),
                      std::log(double(std::max<qint64>(totalNotes, 1)) / double(std::max<qint64>(frequency.df, 1)) + 1.0));
    return result;
}

bool SearchEngine::isStylesheetPath(const QString& path)
{
    const QStringView last = QStringView(path).mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot >= 0 && Vault::stylesheetExtensions().contains(last.mid(dot + 1).toString().toLower());
}

QString SearchEngine::likeEscaped(QString text)
{
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'%', QStringLiteral("\\%"));
    text.replace(u'_', QStringLiteral("\\_"));
    return text;
}

SearchEngine::FilterClause SearchEngine::filterClause(const SearchQuery& query, const QString& alias)
{
    FilterClause clause;
    for (const QString& tag : query.tags) {
        clause.sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM tags g WHERE g.note_path = ") + alias
            + QStringLiteral(".relative_path AND (g.tag = ? COLLATE NOCASE OR g.tag LIKE ? ESCAPE '\\'))");
        clause.values.push_back(SQLValue::text(tag));
        clause.values.push_back(SQLValue::text(likeEscaped(tag) + QStringLiteral("/%")));
    }
    for (const QString& path : query.paths) {
        clause.sql += QStringLiteral(" AND ") + alias + QStringLiteral(".relative_path LIKE ? ESCAPE '\\'");
        clause.values.push_back(SQLValue::text(u'%' + likeEscaped(path) + u'%'));
    }
    for (const QString& file : query.files) {
        clause.sql += QStringLiteral(" AND ") + alias + QStringLiteral(".name LIKE ? ESCAPE '\\'");
        clause.values.push_back(SQLValue::text(u'%' + likeEscaped(file) + u'%'));
    }
    return clause;
}

std::pair<QString, std::vector<HighlightRange>> SearchEngine::parseMarkedSnippet(QString marked)
{
    if (!marked.contains(QChar(0x0001)))
        return {std::move(marked), {}};
    // The marks are dropped in place: `kept` characters are already final, the rest still to read.
    std::vector<HighlightRange> ranges;
    ranges.reserve(4);
    qsizetype start = 0;
    bool open = false;
    QChar* const data = marked.data();
    const qsizetype size = marked.size();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c == 0x0001) {
            if (!open)
                start = kept;
            open = true;
        } else if (c == 0x0002) {
            if (open && start < kept)
                ranges.push_back({start, kept});
            open = false;
        } else {
            data[kept++] = data[i];
        }
    }
    marked.truncate(kept);
    return {std::move(marked), std::move(ranges)};
}

SearchEngine::Failure SearchEngine::failure(const Error& error)
{
    if (const auto* index = dynamic_cast<const IndexError*>(&error)) {
        if (index->kind() == IndexError::Kind::cannotOpen)
            return {QStringLiteral("the index is not open"), index->detail()};
        if (index->isDamage())
            return {QStringLiteral("the index file is damaged and is rebuilt from the notes"), index->detail()};
        return {QStringLiteral("the query was refused"), index->detail()};
    }
    return {QStringLiteral("an error"), error.description()};
}

std::vector<SearchHit> SearchEngine::keyword(const SearchQuery& query, int limit) const
{
    if (query.isEmpty() || limit <= 0)
        return {};
    const int fetchLimit = query.lineGroups.empty() ? limit : limit * 4;
    std::vector<SearchHit> hits;
    try {
        hits = candidates(query, fetchLimit);
    } catch (const Error& error) {
        const Failure why = failure(error);
        qCWarning(searchLog).noquote() << "Keyword search failed:" << why.kind;
        qCDebug(searchLog).noquote() << "Keyword search failed:" << why.detail;
        return {};
    }
    hits = stylesheetsLast(applyLineFilter(std::move(hits), query), [](const SearchHit& hit) { return hit.notePath; });
    if (hits.size() > std::size_t(limit))
        hits.resize(std::size_t(limit));
    return hits;
}

std::vector<SearchHit> SearchEngine::candidates(const SearchQuery& query, int limit) const
{
    if (backend() == KeywordBackend::fts5)
        if (const std::optional<QString> expression = query.ftsExpression())
            return exactTitlesFirst(query, *expression, fullTextSearch(query, *expression, limit), limit);
    if (query.positiveTerms().empty() && query.lineGroups.empty())
        return metadataOnlySearch(query, limit);
    return likeSearch(query, limit);
}

namespace {

// The text of a result column, ending at its first NUL byte, as Row::text reads it.
QString columnText(sqlite3_stmt* statement, int column)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return bytes ? QString::fromUtf8(bytes) : QString();
}

// Fills the hit's snippet and ranges from the marked snippet; false when the snippet is empty.
bool takeMarkedSnippet(SearchHit& hit, QString marked)
{
    auto [snippet, ranges] = SearchEngine::parseMarkedSnippet(std::move(marked));
    if (snippet.isEmpty())
        return false;
    hit.snippet = std::move(snippet);
    hit.matchRanges = std::move(ranges);
    return true;
}

// A keyword hit from a row of the ranked full-text query: path, title, plain snippet, bm25 rank, marked snippet.
SearchHit keywordHit(const Row& row)
{
    SearchHit hit;
    hit.notePath = row.text(0);
    hit.title = row.text(1);
    if (!takeMarkedSnippet(hit, row.text(4)))
        hit.snippet = row.text(2);
    hit.score = -row.real(3);
    return hit;
}

} // namespace

namespace {

// The ranked full-text query of fullTextSearch(), its matches restricted by `restriction` (SQL that follows
// the MATCH condition, whose own parameters are bare and so numbered after ?2; the limit's follows them).
QString rankedQuery(const QString& restriction)
{
    return QStringLiteral(
        "SELECT ifnull(vesk_scored(?1, notes_fts.rowid), vesk_bm25(notes_fts, 8.0, 1.0)) AS score,\n"
        "       CASE WHEN vesk_contender(?1, notes_fts.rowid,\n"
        "                                ifnull(vesk_scored(?1, notes_fts.rowid), vesk_bm25(notes_fts, 8.0, 1.0)))\n"
        "            THEN ifnull((SELECT vesk_path_group(?1, s.rowid, s.note_path, s.body, s.title) FROM note_text s\n"
        "                         WHERE s.rowid = notes_fts.rowid), vesk_path_group(?1, notes_fts.rowid, NULL))\n"
        "            ELSE vesk_path_group(?1, notes_fts.rowid, NULL) END AS sheet,\n"
        "       CASE WHEN vesk_admitted(?1, notes_fts.rowid)\n"
        "            THEN vesk_snippet(notes_fts, 1, '\u0001', '\u0002', '\u2026', 14, ?1, 1) END AS marked,\n"
        "       CASE WHEN vesk_admitted(?1, notes_fts.rowid)\n"
        "            THEN ifnull((SELECT vesk_kept_fields(?1, notes_fts.rowid) FROM notes n\n"
        "                         WHERE n.relative_path = vesk_kept_path(?1, notes_fts.rowid)),\n"
        "                        (SELECT vesk_fields(n.relative_path, n.title, n.excerpt) FROM notes n\n"
        "                         WHERE n.relative_path = (SELECT t.note_path FROM note_text t\n"
        "                                                  WHERE t.rowid = notes_fts.rowid))) END AS note\n"
        "FROM notes_fts\n"
        "WHERE notes_fts MATCH ?2")
        + restriction + QStringLiteral("\nORDER BY sheet, score\nLIMIT ?");
}

} // namespace

std::vector<SearchHit> SearchEngine::fullTextSearch(const SearchQuery& query, const QString& expression, int limit) const
{
    // Ranked as stylesheets last, then by bm25 (8.0 for the title column, 1.0 for the body); the snippet of
    // the body column marks matches with U+0001 and U+0002 and holds at most 14 tokens. The query ranks
    // every match, but the costly parts, the path look-up, the snippet and the note row, are done only for
    // rows that can still reach the best `limit` (see TopRows).
    //
    // No note row is read per match: a contender's path, body and title are read once from its text row
    // and give its group and its snippet; an admitted row then only checks in the path index that its note
    // row exists (the text row's title is the note row's, both written from one note), and the excerpt is
    // read afterwards for the few hits whose snippet is empty. When the kept path is missing the note row is
    // read by the text row's path (path, title and excerpt, packed by vesk_fields). A row the query returns
    // is always admitted, so every one has its note row, or none when the note row is missing (then it is
    // left out, as an inner join would). SQLite computes the sort keys in ORDER BY order, the group before
    // the score, so the contender test takes the score itself and the score column reuses it; rows whose
    // keys cannot reach the best `limit` are dropped before the other columns are computed.
    //
    // Filters (tags, paths, file names) are checked only for contenders, in the WHERE clause, before the
    // row gets a key: a row that fails them is left out and never counts among the best; a row that is no
    // contender cannot reach the best `limit` among the rows kept, so it stays, in group 1 like the others,
    // whether its note passes the filters or not. A common word then costs a filter check for the few
    // hundred rows that improved the best keys on the way, not for every match.
    const FilterClause filter = filterClause(query, QStringLiteral("n"));
    static const QString unfiltered = rankedQuery({});
    const QString sql = filter.sql.isEmpty()
        ? unfiltered
        : rankedQuery(QStringLiteral("\n  AND (NOT vesk_contender(?1, notes_fts.rowid, vesk_bm25(notes_fts, 8.0, 1.0))\n"
                                     "       OR EXISTS (SELECT 1 FROM note_text t JOIN notes n ON n.relative_path = t.note_path\n"
                                     "                  WHERE t.rowid = notes_fts.rowid")
                      + filter.sql + QStringLiteral("))"));
    SQLValues values{SQLValue::null(), SQLValue::text(expression)};
    values.insert(values.end(), filter.values.begin(), filter.values.end());
    values.push_back(SQLValue::integer(limit));
    TopRows top(limit);
    std::vector<SearchHit> hits;
    hits.reserve(std::size_t(limit));
    std::vector<std::size_t> withoutExcerpt; // hits with an empty snippet, whose excerpt is read afterwards
    m_index->readQuery(
        sql, values,
        [&](sqlite3_stmt* statement) { sqlite3_bind_pointer(statement, 1, &top, TopRows::pointerType, nullptr); },
        [&](const Row& row) {
            sqlite3_stmt* statement = row.statement();
            const auto* packed = static_cast<const char*>(sqlite3_column_blob(statement, 3));
            const std::optional<TopRows::Fields> fields =
                TopRows::unpackFields(packed, sqlite3_column_bytes(statement, 3));
            if (!fields)
                return;
            SearchHit hit;
            hit.notePath = QString::fromUtf8(fields->path);
            hit.title = QString::fromUtf8(fields->title);
            if (!takeMarkedSnippet(hit, columnText(statement, 2))) {
                if (fields->excerpt)
                    hit.snippet = QString::fromUtf8(*fields->excerpt);
                else
                    withoutExcerpt.push_back(hits.size());
            }
            hit.score = -sqlite3_column_double(statement, 0);
            hits.push_back(std::move(hit));
        });
    for (const std::size_t i : withoutExcerpt)
        m_index->readQuery(QStringLiteral("SELECT excerpt FROM notes WHERE relative_path = ?"),
                             {SQLValue::text(hits[i].notePath)}, {},
                             [&](const Row& row) { hits[i].snippet = row.text(0); });
    titleSnippets(hits, expression);
    return hits;
}

// A stylesheet is indexed by its file name and its first 64,000 bytes: found by the name alone (its word
// stands further on, or nowhere), its snippet showed its first rules, without the word. Such a hit shows its
// file name instead, marked where it matched; one look-up of the title column per such hit, by row id.
// (A note matched by its title alone keeps the start of its text, which says more than its title again.)
void SearchEngine::titleSnippets(std::vector<SearchHit>& hits, const QString& expression) const
{
    static const QString sql = QStringLiteral(
        "SELECT snippet(notes_fts, 0, '\u0001', '\u0002', '\u2026', 14) FROM notes_fts\n"
        "WHERE notes_fts MATCH ? AND notes_fts.rowid = (SELECT rowid FROM note_text WHERE note_path = ?)");
    for (SearchHit& hit : hits) {
        if (!hit.matchRanges.empty() || !isStylesheetPath(hit.notePath))
            continue;
        try {
            m_index->readQuery(sql, {SQLValue::text(expression), SQLValue::text(hit.notePath)}, {}, [&](const Row& row) {
                auto [snippet, ranges] = parseMarkedSnippet(row.text(0));
                if (!ranges.empty()) {
                    hit.snippet = std::move(snippet);
                    hit.matchRanges = std::move(ranges);
                }
            });
        } catch (const Error& error) {
            // The body's snippet stands.
            const Failure why = failure(error);
            qCDebug(searchLog).noquote() << "Title snippet failed:" << why.kind << why.detail;
        }
    }
}

// Ranking by bm25 alone lets a note whose title is the query fall behind notes whose titles hold longer words
// that start with it ("Stun" behind "Stunning ...", "git-commit" behind longer titles): such a note comes
// first, then the bm25 order. The notes are found by one more full-text query that looks up the exact
// tokens at the start of the title column (no prefix expansion, so it costs a few doclist reads whatever
// the main query costs) and keeps the rows whose title is no longer; a note among them that the main query
// left out (beyond the limit) is read with its snippet and score through its row id.
std::vector<SearchEngine::ExactTitle> SearchEngine::exactTitles(const SearchQuery& query, int limit) const
{
    QStringList words;
    for (const SearchQuery::Term& term : query.positiveTerms())
        words << term.text;
    if (words.isEmpty() || limit <= 0 || backend() != KeywordBackend::fts5)
        return {};
    // The terms as one phrase, which FTS5 splits and folds as it did the titles; the negated terms still
    // exclude. Every other positive condition holds for a title made of exactly the terms' tokens.
    QString expression = QStringLiteral("{title} : ^") + SearchQuery::matchItem(words.join(u' '), false);
    QStringList negated;
    for (const SearchQuery::Term& term : query.negatedTerms())
        negated << SearchQuery::matchItem(term.text, false);
    if (!negated.isEmpty())
        expression += QStringLiteral(" NOT (") + negated.join(QStringLiteral(" OR ")) + u')';
    const FilterClause filter = filterClause(query, QStringLiteral("n"));
    const QString sql = QStringLiteral("SELECT n.relative_path, notes_fts.rowid FROM notes_fts\n"
                                       "JOIN note_text t ON t.rowid = notes_fts.rowid\n"
                                       "JOIN notes n ON n.relative_path = t.note_path\n"
                                       "WHERE notes_fts MATCH ? AND vesk_title_exact(notes_fts)")
        + filter.sql + QStringLiteral("\nLIMIT ?");
    SQLValues values{SQLValue::text(expression)};
    values.insert(values.end(), filter.values.begin(), filter.values.end());
    values.push_back(SQLValue::integer(limit));
    std::vector<ExactTitle> found;
    try {
        m_index->readQuery(sql, values, {}, [&](const Row& row) { found.push_back({row.text(0), row.integer(1)}); });
    } catch (const Error& error) {
        // The bm25 order stands.
        const Failure why = failure(error);
        qCDebug(searchLog).noquote() << "Exact-title look-up failed:" << why.kind << why.detail;
        return {};
    }
    return found;
}

std::vector<SearchHit> SearchEngine::exactTitlesFirst(const SearchQuery& query, const QString& expression,
                                                      std::vector<SearchHit> hits, int limit) const
{
    const std::vector<ExactTitle> exact = exactTitles(query, limit);
    if (exact.empty())
        return hits;
    std::vector<SearchHit> first;
    std::vector<SearchHit> rest;
    QSet<QString> exactPaths;
    for (const ExactTitle& title : exact)
        exactPaths.insert(title.path);
    QSet<QString> present;
    for (SearchHit& hit : hits) {
        if (exactPaths.contains(hit.notePath)) {
            present.insert(hit.notePath);
            first.push_back(std::move(hit));
        } else {
            rest.push_back(std::move(hit));
        }
    }
    for (const ExactTitle& title : exact) {
        if (present.contains(title.path))
            continue;
        static const QString sql = QStringLiteral(
            "SELECT n.relative_path, n.title, n.excerpt, bm25(notes_fts, 8.0, 1.0),\n"
            "       snippet(notes_fts, 1, '\u0001', '\u0002', '\u2026', 14)\n"
            "FROM notes_fts\n"
            "JOIN note_text t ON t.rowid = notes_fts.rowid\n"
            "JOIN notes n ON n.relative_path = t.note_path\n"
            "WHERE notes_fts MATCH ? AND notes_fts.rowid = ?");
        try {
            m_index->readQuery(sql, {SQLValue::text(expression), SQLValue::integer(title.rowid)}, {},
                                 [&](const Row& row) { first.push_back(keywordHit(row)); });
        } catch (const Error&) {
            // Left out, as the main query left it.
        }
    }
    // Among themselves in the main query's order: stylesheets last, then the best score.
    std::stable_sort(first.begin(), first.end(), [](const SearchHit& a, const SearchHit& b) {
        const bool aSheet = isStylesheetPath(a.notePath);
        const bool bSheet = isStylesheetPath(b.notePath);
        return aSheet != bSheet ? bSheet : a.score > b.score;
    });
    titleSnippets(first, expression);
    for (SearchHit& hit : rest)
        first.push_back(std::move(hit));
    if (first.size() > std::size_t(limit))
        first.resize(std::size_t(limit));
    return first;
}

std::vector<SearchHit> SearchEngine::metadataOnlySearch(const SearchQuery& query, int limit) const
{
    const FilterClause filter = filterClause(query, QStringLiteral("n"));
    if (filter.sql.isEmpty())
        return {};
    const QString sql = QStringLiteral("SELECT n.relative_path, n.title, n.excerpt\nFROM notes n\nWHERE 1") + filter.sql
        + QStringLiteral("\nORDER BY ") + Vault::sqlIsStylesheet(u"n.relative_path") + QStringLiteral(", n.modified DESC\nLIMIT ?");
    SQLValues values = filter.values;
    values.push_back(SQLValue::integer(limit));
    std::vector<SearchHit> hits;
    m_index->readQuery(sql, values, {}, [&](const Row& row) {
        SearchHit hit;
        hit.notePath = row.text(0);
        hit.title = row.text(1);
        hit.snippet = row.text(2);
        hit.score = 1.0;
        hits.push_back(std::move(hit));
    });
    return hits;
}

std::vector<SearchHit> SearchEngine::applyLineFilter(std::vector<SearchHit> hits, const SearchQuery& query) const
{
    if (query.lineGroups.empty())
        return hits;
    std::vector<SearchHit> kept;
    for (SearchHit& hit : hits) {
        // As NoteIndex::body(), on a reading connection (see NoteIndex::readQuery).
        std::optional<QString> body;
        try {
            m_index->readQuery(QStringLiteral("SELECT body FROM note_text WHERE note_path = ?"),
                               {SQLValue::text(hit.notePath)}, {}, [&](const Row& row) { body = row.text(0); });
        } catch (const Error&) {
        }
        if (!body)
            continue;
        // Lines end at every line feed that is a character of its own (a CR LF pair is one character).
        QList<QStringView> lines;
        qsizetype start = 0;
        for (qsizetype i = 0; i < body->size(); ++i)
            if (body->at(i) == u'\n' && (i == 0 || body->at(i - 1) != u'\r')) {
                lines << QStringView(*body).mid(start, i - start);
                start = i + 1;
            }
        lines << QStringView(*body).mid(start);
        bool every = true;
        for (const QStringList& group : query.lineGroups) {
            bool found = false;
            for (const QStringView line : std::as_const(lines)) {
                bool all = true;
                for (const QString& word : group)
                    if (!line.contains(word, Qt::CaseInsensitive)) {
                        all = false;
                        break;
                    }
                if (all) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                every = false;
                break;
            }
        }
        if (every)
            kept.push_back(std::move(hit));
    }
    return kept;
}

std::vector<SearchHit> SearchEngine::keywordAny(const SearchQuery& query, int limit) const
{
    if (backend() != KeywordBackend::fts5 || limit <= 0)
        return {};
    const std::optional<QString> expression = query.ftsAnyExpression();
    if (!expression)
        return {};
    try {
        return fullTextSearch(query, *expression, limit);
    } catch (const Error& error) {
        const Failure why = failure(error);
        qCWarning(searchLog).noquote() << "Any-term search failed:" << why.kind;
        qCDebug(searchLog).noquote() << "Any-term search failed:" << why.detail;
        return {};
    }
}

SearchEngine::Rarity SearchEngine::rarity(const SearchQuery& query) const
{
    Rarity rarity;
    const std::vector<SearchQuery::Term> positive = query.positiveTerms();
    if (positive.empty())
        return rarity;
    const auto single = [&](const QString& sql, const SQLValues& values) {
        qint64 value = 0;
        try {
            m_index->readQuery(sql, values, {}, [&](const Row& row) { value = row.integer(0); });
        } catch (const Error&) {
            value = 0;
        }
        return value;
    };
    rarity.totalNotes = single(QStringLiteral("SELECT COUNT(*) FROM notes"), {});
    for (const SearchQuery::Term& term : positive)
        rarity.frequencies.push_back({term, single(QStringLiteral("SELECT COUNT(*) FROM notes_fts WHERE notes_fts MATCH ?"),
                                                   {SQLValue::text(SearchQuery::matchItem(term.text, !term.isPhrase))})});
    return rarity;
}

namespace {

SearchQuery withTerms(const SearchQuery& query, const std::vector<SearchEngine::Rarity::Frequency>& kept)
{
    SearchQuery reduced = query;
    reduced.terms.clear();
    for (const SearchEngine::Rarity::Frequency& frequency : kept)
        reduced.terms.push_back(frequency.term);
    for (const SearchQuery::Term& term : query.negatedTerms())
        reduced.terms.push_back(term);
    return reduced;
}

} // namespace

SearchQuery SearchEngine::informativeTerms(const SearchQuery& query, const Rarity& rarity) const
{
    const std::size_t positive = query.positiveTerms().size();
    if (backend() != KeywordBackend::fts5 || positive < 2 || rarity.totalNotes < 12)
        return query;
    std::vector<Rarity::Frequency> kept;
    for (const Rarity::Frequency& frequency : rarity.frequencies)
        if (frequency.df <= rarity.totalNotes / 3)
            kept.push_back(frequency);
    if (!kept.empty() && kept.size() < positive)
        return withTerms(query, kept);
    return query;
}

bool SearchEngine::isContraction(const SearchQuery::Term& term)
{
    QString text = term.text.toLower();
    text.replace(QChar(0x2019), u'\'');
    const qsizetype apostrophe = text.lastIndexOf(u'\'');
    if (apostrophe < 0)
        return false;
    static const QStringList endings = {QStringLiteral("s"), QStringLiteral("re"), QStringLiteral("m"), QStringLiteral("ll"),
                                        QStringLiteral("ve"), QStringLiteral("d"), QStringLiteral("t")};
    return endings.contains(text.mid(apostrophe + 1));
}

SearchQuery SearchEngine::rarestTerms(const SearchQuery& query, const Rarity& rarity) const
{
    const std::size_t positive = query.positiveTerms().size();
    if (backend() != KeywordBackend::fts5 || positive < 2)
        return query;
    std::vector<Rarity::Frequency> candidates;
    for (const Rarity::Frequency& frequency : rarity.frequencies)
        if (frequency.df >= 1 && !isContraction(frequency.term))
            candidates.push_back(frequency);
    if (candidates.empty())
        return query;
    qint64 smallest = candidates.front().df;
    for (const Rarity::Frequency& frequency : candidates)
        smallest = std::min(smallest, frequency.df);
    const qint64 bound = std::max<qint64>(2 * smallest, 3);
    std::vector<Rarity::Frequency> kept;
    for (const Rarity::Frequency& frequency : candidates)
        if (frequency.df <= bound)
            kept.push_back(frequency);
    if (!kept.empty() && kept.size() < positive)
        return withTerms(query, kept);
    return query;
}

} // namespace vesk
