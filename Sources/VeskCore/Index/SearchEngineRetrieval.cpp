// Passages for the assistant: three ranked lists of chunks (the question's keyword search, its rarest
// terms, its embedding) fused by reciprocal rank; and the one-line quotation of a keyword hit.

#include "Index/LexicalSentenceModel.h"
#include "Index/NoteIndex.h"
#include "Index/SearchEngine.h"
#include "Markdown/CommonMark.h"
#include "Markdown/MarkdownScanner.h"
#include "Markdown/UnicodeText.h"
#include "Vault/Vault.h"
#include "Vault/VaultFileTypes.h"

#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>

namespace vesk {

namespace {

// The shared search queue: one worker, so retrievals run one at a time, off the caller's thread.
QThreadPool& searchQueue()
{
    // Made on the first call, which C++ guarantees to run once even with several threads calling.
    // The pool is held by a pointer that is not deleted here: a QThreadPool's destructor waits for
    // its work, and that would otherwise happen during static destruction at exit.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setObjectName(QStringLiteral("com.harlund.vesk.search"));
        return made;
    }();
    return *pool;
}

// The key under which the three lists of a retrieval meet: chunk 3 of "a.md" is "a.md#3" in each
// of them, so its reciprocal ranks add up. Only digits follow the last '#', so a path that itself
// contains '#' cannot collide with another.
QString chunkId(const QString& path, qint64 ordinal)
{
    return path + u'#' + QString::number(ordinal);
}

// The whole-word pattern of a word, matched against folded text; absent when the folded word is empty.
std::optional<QRegularExpression> wordPattern(const QString& word)
{
    const QString folded = LexicalSentenceModel::folded(word);
    if (folded.isEmpty())
        return std::nullopt;
    // Lookarounds instead of \b, so an underscore also ends a word. The optional ending lets
    // "note" match "notes" and "box" match "boxes", but not "notebook"; it works one way only, as
    // "notes" does not match "note". Escaping keeps a word such as "c++" literal.
    QRegularExpression pattern(QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(folded) +
                                   QStringLiteral("(?:e?s)?(?![\\p{L}\\p{N}])"),
                               QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.isValid())
        return std::nullopt;
    return pattern;
}

int countMatches(const QRegularExpression& pattern, const QString& foldedText)
{
    int count = 0;
    // Matches do not overlap, but the lookarounds consume nothing, so in "note note" the one space
    // bounds both words and the count is 2.
    for (auto it = pattern.globalMatch(foldedText); it.hasNext(); it.next())
        ++count;
    return count;
}

bool isStylesheetOnly(const QString& path)
{
    // An extension may stand in several of these sets; being a note or page extension wins over
    // being a stylesheet one.
    const QString extension = VaultFileTypes::pathExtension(path).toString().toLower();
    return Vault::stylesheetExtensions().contains(extension) && !Vault::noteExtensions().contains(extension) &&
           !Vault::pageExtensions().contains(extension);
}

// The words of one line of a snippet as CommonMark reads the line alone: without heading, list, task and
// quote marks, emphasis, code backticks, link destinations and images; highlight marks ("==") taken out
// of its text, embeds too.
void appendReadable(QString& out, cmark_node* parent)
{
    // Containers fall to the default case and are descended into, so a link gives its text while
    // its destination, which is no child node, is lost.
    for (cmark_node* node = CommonMarkTree::firstChild(parent); node; node = CommonMarkTree::next(node)) {
        switch (CommonMarkTree::kind(node)) {
        case CommonMarkTree::Kind::text:
            // Only plain text loses "=="; in code, a comparison such as "a == b" must stay as
            // written.
            out += CommonMarkTree::literal(node).remove(QStringLiteral("=="));
            break;
        case CommonMarkTree::Kind::code:
        case CommonMarkTree::Kind::codeBlock:
        case CommonMarkTree::Kind::htmlInline:
        case CommonMarkTree::Kind::htmlBlock:
            out += CommonMarkTree::literal(node);
            break;
        case CommonMarkTree::Kind::softBreak:
        case CommonMarkTree::Kind::lineBreak:
            // A break becomes a space, or the words on either side would run together.
            out += u' ';
            break;
        case CommonMarkTree::Kind::image:
            break;
        default:
            appendReadable(out, node);
            break;
        }
    }
}

QString readableLine(QStringView line)
{
    const CommonMarkTree tree(line);
    QString out;
    appendReadable(out, tree.root());
    return MarkdownScanner::withoutEmbeds(unicode::trimmedWhitespaceAndNewlines(out));
}

} // namespace

int SearchEngine::occurrences(const QString& word, const QString& text)
{
    const std::optional<QRegularExpression> pattern = wordPattern(word);
    return pattern ? countMatches(*pattern, LexicalSentenceModel::folded(text)) : 0;
}

bool SearchEngine::isPictureOnly(const QString& text)
{
    // As CommonMark reads the text: images, and around them nothing but blank text, decoration (rules,
    // heading and list marks, stray emphasis characters) and the word "attachments".
    bool picture = false;
    bool other = false;
    const CommonMarkTree tree(text);
    tree.walk([&](cmark_node* node) {
        // Once something other than a picture is found the answer is settled, and the remaining
        // nodes are passed over.
        if (other)
            return false;
        switch (CommonMarkTree::kind(node)) {
        case CommonMarkTree::Kind::image:
            picture = true;
            return false;
        case CommonMarkTree::Kind::text: {
            // Kept in a named variable because rest is only a view into it.
            const QString literal = CommonMarkTree::literal(node);
            QStringView rest = unicode::trimSpaces(literal);
            const auto decoration = [](QChar c) { return c == u'#' || c == u'-' || c == u'*' || c == u'_' || c == u' '; };
            while (!rest.isEmpty() && decoration(rest.front()))
                rest = rest.sliced(1);
            while (!rest.isEmpty() && decoration(rest.back()))
                rest.chop(1);
            // Each text node is judged by itself after its ends are stripped: "-- Attachments --"
            // shrinks to "Attachments" and passes, "-- see below" leaves "see below" and does not.
            // A node of decoration alone becomes empty and passes.
            if (!rest.isEmpty() && rest.compare(u"attachments", Qt::CaseInsensitive) != 0)
                other = true;
            return false;
        }
        case CommonMarkTree::Kind::code:
        case CommonMarkTree::Kind::htmlInline:
        // A link counts as other content even when all it wraps is an image.
        case CommonMarkTree::Kind::link:
        case CommonMarkTree::Kind::codeBlock:
        case CommonMarkTree::Kind::htmlBlock:
            other = true;
            return false;
        default:
            return true;
        }
    });
    return picture && !other;
}

// Picks a note's chunks for a list of words: the best `take` by weighted whole-word matches. If no
// chunk matches, a stylesheet gives nothing, and another note gives its lowest-ordinal chunk when
// padUnmatched is set or its title contains one of the words.
std::vector<IndexedChunk> SearchEngine::bestChunks(const QString& path, const QString& title, const QStringList& words,
                                                   const QHash<QString, double>& weights, int take,
                                                   bool padUnmatched) const
{
    std::vector<IndexedChunk> chunks = m_index->chunks(path);
    if (chunks.empty())
        return {};
    const bool stylesheet = Vault::indexedKind(path) == Vault::IndexedKind::stylesheet;
    // Shortens chunks itself before copying it out, so it is only fit for use in a return.
    const auto first = [&](std::size_t count) {
        chunks.resize(std::min(chunks.size(), count));
        return chunks;
    };
    // Without words there is nothing to score, so the leading chunks stand in. A negative take is
    // raised to 0 first, since the cast would turn it into a huge count.
    if (words.isEmpty())
        return stylesheet ? std::vector<IndexedChunk>{} : first(std::size_t(std::max(take, 0)));

    std::vector<std::pair<QRegularExpression, double>> patterns;
    // Weights are looked up by the lowercased word, not the folded one, and a word without a
    // weight counts 1.0. Words that fold to nothing are dropped; if that leaves no pattern, no
    // chunk scores and the fallbacks below decide.
    for (const QString& word : words)
        if (std::optional<QRegularExpression> pattern = wordPattern(word))
            patterns.emplace_back(std::move(*pattern), weights.value(word.toLower(), 1.0));

    std::vector<std::pair<double, std::size_t>> scored;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const QString folded = LexicalSentenceModel::folded(chunks[i].text);
        double score = 0;
        // Three matches at weight 2.0 and four at 0.5 give 6 + 2 = 8. Length is not taken into
        // account, so a long chunk with more matches leads a short one.
        for (const auto& [pattern, weight] : patterns)
            score += weight * countMatches(pattern, folded);
        if (score > 0)
            scored.emplace_back(score, i);
    }
    std::vector<IndexedChunk> result;
    if (!scored.empty()) {
        // Equal scores go to the earlier chunk of the note, which keeps the result the same from
        // run to run.
        std::stable_sort(scored.begin(), scored.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first)
                return a.first > b.first;
            return chunks[a.second].ordinal < chunks[b.second].ordinal;
        });
        for (std::size_t i = 0; i < scored.size() && qsizetype(i) < take; ++i)
            result.push_back(chunks[scored[i].second]);
        return result;
    }
    if (stylesheet)
        return result;
    // min_element has a result to point at because an empty chunk list returned at the top.
    const auto lowest = std::min_element(chunks.begin(), chunks.end(),
                                         [](const IndexedChunk& a, const IndexedChunk& b) { return a.ordinal < b.ordinal; });
    if (padUnmatched)
        return {*lowest};
    const QString foldedTitle = LexicalSentenceModel::folded(title);
    for (const QString& word : words) {
        const QString folded = LexicalSentenceModel::folded(word);
        // A substring test, looser than the whole-word patterns: "art" is found in the title
        // "Smart".
        if (!folded.isEmpty() && foldedTitle.contains(folded))
            return {*lowest};
    }
    return result;
}

std::vector<RetrievedChunk> SearchEngine::retrieveSync(const QString& question,
                                                       const std::optional<std::vector<float>>& embedding,
                                                       int limit) const
{
    if (limit < 1)
        return {};
    // Each list asks for more hits than are returned, 24 for a limit of 8, so that fusion has
    // candidates to choose among.
    const int pool = 3 * limit;
    const SearchQuery parsed = SearchQuery::parse(question);
    const QStringList highlightWords = parsed.highlightWords();
    const Rarity questionRarity = rarity(parsed);
    const QHash<QString, double> weights = questionRarity.weights();
    const SearchQuery informative = informativeTerms(parsed, questionRarity);
    const bool hasTerms = !parsed.positiveTerms().empty() || !parsed.lineGroups.empty();

    std::vector<SearchHit> primaryHits = keyword(parsed, pool);
    QStringList primaryWords = highlightWords;
    bool primaryPads = true;
    bool primaryFromFallback = false;
    // The full query found nothing, so the informative terms are tried with any of them sufficing.
    // Such hits are weaker evidence, hence no padding with chunks that hold none of the words.
    if (primaryHits.empty() && hasTerms) {
        primaryHits = keywordAny(informative, pool);
        primaryWords = informative.highlightWords();
        primaryPads = false;
        primaryFromFallback = true;
    }

    std::vector<SearchHit> rarestHits;
    QStringList rarestWords;
    if (hasTerms) {
        const SearchQuery rarest = rarestTerms(parsed, questionRarity);
        // Run only when it really narrows the question. With two terms of which both are rarest,
        // the list would repeat the same words and count them twice in the fusion.
        if (rarest.positiveTerms().size() < parsed.positiveTerms().size()) {
            rarestHits = keywordAny(rarest, pool);
            rarestWords = rarest.highlightWords();
        }
    }

    QHash<QString, RetrievedChunk> passages;
    // Turns note hits into a ranked list of chunk ids, at most two per hit, in hit order. The
    // passages themselves go into the shared map, where the first list to find a chunk stores it;
    // the score stays 0 until fusion.
    const auto collect = [&](const std::vector<SearchHit>& hits, const QStringList& words, bool pads) {
        QStringList list;
        for (const SearchHit& hit : hits) {
            for (const IndexedChunk& chunk : bestChunks(hit.notePath, hit.title, words, weights, 2, pads)) {
                const QString id = chunkId(chunk.notePath, chunk.ordinal);
                if (!passages.contains(id))
                    passages.insert(id, RetrievedChunk{chunk.notePath, hit.title, int(chunk.ordinal), chunk.text, 0});
                list.append(id);
            }
        }
        return list;
    };
    QStringList primaryList = collect(primaryHits, primaryWords, primaryPads);
    const QStringList rarestList = collect(rarestHits, rarestWords, false);

    // Fallback hits may rest on a common word alone. Once the rarest terms have given passages, a
    // fallback passage stays only if its note is among the rarest hits or its own text holds one
    // of the rarest words.
    if (primaryFromFallback && !rarestList.isEmpty()) {
        QSet<QString> rarestNotes;
        for (const SearchHit& hit : rarestHits)
            rarestNotes.insert(hit.notePath);
        std::vector<QRegularExpression> rarestPatterns;
        for (const QString& word : rarestWords)
            if (std::optional<QRegularExpression> pattern = wordPattern(word))
                rarestPatterns.push_back(std::move(*pattern));
        QStringList kept;
        for (const QString& id : primaryList) {
            // Every id in the list was put into the map by collect, so this finds an entry and
            // does not insert an empty one.
            const RetrievedChunk& passage = passages[id];
            bool keep = rarestNotes.contains(passage.notePath);
            if (!keep) {
                const QString folded = LexicalSentenceModel::folded(passage.text);
                for (const QRegularExpression& pattern : rarestPatterns)
                    if (countMatches(pattern, folded) > 0) {
                        keep = true;
                        break;
                    }
            }
            if (keep)
                kept.append(id);
        }
        primaryList = kept;
    }

    // Taken after the filter above. It decides whether the semantic list is held to two chunks per
    // note or, lacking keyword passages, may take as many as it finds.
    const bool keywordCandidates = !primaryList.isEmpty() || !rarestList.isEmpty();
    QStringList semanticList;
    if (embedding && !embedding->empty()) {
        QHash<QString, int> perNote;
        QHash<QString, std::vector<IndexedChunk>> chunksOf;
        for (const SearchHit& hit : semantic(*embedding, std::nullopt, pool, 0)) {
            if (!hit.chunkOrdinal)
                continue;
            // Counts chunks the keyword lists already found as well, since they enter this list
            // too.
            int& taken = perNote[hit.notePath];
            if (keywordCandidates && taken >= 2)
                continue;
            ++taken;
            const QString id = chunkId(hit.notePath, *hit.chunkOrdinal);
            if (!passages.contains(id)) {
                // A note's chunks are read once, however many of its chunks are hits.
                if (!chunksOf.contains(hit.notePath))
                    chunksOf.insert(hit.notePath, m_index->chunks(hit.notePath));
                // The stored chunk text is preferred to the snippet, which may be cut short; the
                // snippet remains if the chunk is no longer there.
                QString text = hit.snippet;
                for (const IndexedChunk& chunk : chunksOf.value(hit.notePath))
                    if (chunk.ordinal == *hit.chunkOrdinal) {
                        text = chunk.text;
                        break;
                    }
                passages.insert(id, RetrievedChunk{hit.notePath, hit.title, int(*hit.chunkOrdinal), text, 0});
            }
            semanticList.append(id);
        }
    }

    std::vector<RetrievedChunk> textual;
    std::vector<RetrievedChunk> pictures;
    std::vector<RetrievedChunk> stylesheets;
    // A passage first in one list and third in another scores 1/(rrfK + 1) + 1/(rrfK + 3), so
    // agreement between lists lifts it.
    for (const FusedEntry& entry : reciprocalRankFusion({primaryList, rarestList, semanticList}, rrfK)) {
        RetrievedChunk passage = passages.value(entry.id);
        passage.score = entry.score;
        if (isStylesheetOnly(passage.notePath))
            stylesheets.push_back(std::move(passage));
        else if (isPictureOnly(passage.text))
            pictures.push_back(std::move(passage));
        else
            textual.push_back(std::move(passage));
    }
    // Pictures and then stylesheets follow all text whatever their scores, so the result is not
    // sorted by score throughout. The cut comes last: with a limit of 5, four texts, two pictures
    // and three stylesheets give the four texts and one picture.
    textual.insert(textual.end(), pictures.begin(), pictures.end());
    textual.insert(textual.end(), stylesheets.begin(), stylesheets.end());
    if (textual.size() > std::size_t(limit))
        textual.resize(std::size_t(limit));
    return textual;
}

// The future must not be waited on from a job of the search queue itself: with a single worker,
// the retrieval would never get its turn.
std::future<std::vector<RetrievedChunk>> SearchEngine::retrieve(const QString& query,
                                                                const std::optional<std::vector<float>>& embedding,
                                                                int limit) const
{
    // Shared because the pool takes a copyable function, and a promise can only be moved.
    auto promise = std::make_shared<std::promise<std::vector<RetrievedChunk>>>();
    std::future<std::vector<RetrievedChunk>> future = promise->get_future();
    // The work item holds the index, so the engine's caller may go away meanwhile.
    const SearchEngine engine(m_index);
    searchQueue().start([engine, query, embedding, limit, promise] {
        promise->set_value(engine.retrieveSync(query, embedding, limit));
    });
    return future;
}

std::optional<QString> SearchHit::passage() const
{
    if (matchRanges.empty())
        return std::nullopt;
    const HighlightRange range = matchRanges.front();
    if (range.start >= snippet.size() || range.start < 0)
        return std::nullopt;
    const QString matched = snippet.mid(range.start, std::min(range.end - range.start, snippet.size() - range.start));

    // The search starts before the match, so a line break at its very start is not taken for the
    // start of its line. At position 0 it must not become -1, which Qt reads as the last
    // character. No break found gives -1 + 1 = 0.
    const qsizetype lineStart = snippet.lastIndexOf(u'\n', range.start == 0 ? 0 : range.start - 1) + 1;
    qsizetype lineEnd = snippet.indexOf(u'\n', range.start);
    if (lineEnd < 0)
        lineEnd = snippet.size();
    QString line = unicode::trimmedWhitespaceAndNewlines(QStringView(snippet).mid(lineStart, lineEnd - lineStart));

    bool ellipsis = false;
    // The ellipsis is taken off before the line is parsed, as a heading or list mark behind it
    // would not be recognised, and put back at the end.
    if (line.startsWith(u'\u2026')) {
        ellipsis = true;
        line.remove(0, 1);
    }
    line = unicode::trimmedSpaces(readableLine(line));
    // A line that only repeats the title adds nothing beside it.
    if (line.isEmpty() || line.compare(title, Qt::CaseInsensitive) == 0)
        return std::nullopt;

    // Searched anew because removing the marks has shifted positions. It may be missing, for
    // instance when the match ran over a line break; the line is then quoted whole.
    const qsizetype p = line.indexOf(matched, 0, Qt::CaseInsensitive);
    if (p < 0 || p < 61)
        return ellipsis ? u'\u2026' + line : line;
    // With the match at 80 the quotation starts at 50 and then moves past the next space, so that
    // it does not open in the middle of a word.
    QString rest = line.mid(p - 30);
    const qsizetype space = rest.indexOf(u' ');
    if (space >= 0)
        rest = rest.mid(space + 1);
    return u'\u2026' + rest;
}

} // namespace vesk
