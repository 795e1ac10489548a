/*
 * Splits the vault's folders into those notes may be filed into, those whose notes wait and those
 * left alone, and lists the waiting notes. The settings are first turned into normalised,
 * lower-cased rule sets. Detection then gathers the folders, gives each a scope by those rules,
 * and picks and orders the notes in staging folders. Protection is tested before staging, because
 * the staging test knows nothing of protected names. Later queries answer from the rules and lists
 * kept in the result, so a taxonomy must be detected before it is asked anything.
 */
#include "Brain/Filing/FilingTaxonomy.h"

#include "Brain/Filing/FilingText.h"
#include "Markdown/UnicodeText.h"

#include <QCryptographicHash>
#include <QHash>

#include <algorithm>

namespace vesk {

QString rawValue(FilingScope scope)
{
    switch (scope) {
    case FilingScope::staging: return QStringLiteral("staging");
    case FilingScope::filed: return QStringLiteral("filed");
    case FilingScope::protected_: return QStringLiteral("protected");
    case FilingScope::excluded: return QStringLiteral("excluded");
    }
    // Reached only by a value outside the enumeration; with no default label, the compiler can
    // warn when a new scope has no text.
    return {};
}

// ---- Refusal ----

namespace {

// The count means targets for one kind and notes of the vault for the other; only the second is
// shown, and zero notes need a sentence of their own.
QString filingRefusalMessage(FilingRefusal::Kind kind, int count)
{
    if (kind == FilingRefusal::Kind::tooFewFolders)
        return QStringLiteral("Make two or more folders first \u2014 Vesk files notes into folders that already exist, "
                              "and one folder is not a choice.");
    if (count == 0)
        return QStringLiteral("Nothing is waiting to be filed \u2014 the vault has no notes yet.");
    return QStringLiteral("Nothing is waiting to be filed \u2014 all ") + QString::number(count)
        + (count == 1 ? QStringLiteral(" note is") : QStringLiteral(" notes are")) + QStringLiteral(" in folders.");
}

} // namespace

FilingRefusal::FilingRefusal(Kind kind, int count)
    : Error(filingRefusalMessage(kind, count)), m_kind(kind), m_count(count)
{
}

FilingRefusal FilingRefusal::tooFewFolders(int targets)
{
    return FilingRefusal(Kind::tooFewFolders, targets);
}

FilingRefusal FilingRefusal::nothingToFile(int noteCount)
{
    return FilingRefusal(Kind::nothingToFile, noteCount);
}

// ---- Rules ----

namespace {

// A folder named in the settings as a walk of the vault names it: normalised, and without empty components,
// so "/Inbox//Inbox" is the folder "Inbox/Inbox" whichever list or test meets it.
QString taxonomyRuleFolder(QStringView entry)
{
    return filingtext::normaliseFolder(entry).split(u'/', Qt::SkipEmptyParts).join(u'/');
}

QSet<QString> taxonomyRuleSet(const QStringList& entries)
{
    QSet<QString> set;
    // An entry that normalises to nothing, such as "/", stays in the set as the empty string and
    // stands for the root. Entries that differ only in letter case or surplus slashes become one.
    for (const QString& entry : entries)
        set.insert(unicode::lowercased(taxonomyRuleFolder(entry)));
    return set;
}

// The words of a folder name: lower-cased, split at every character that is neither a letter nor a number.
QStringList taxonomyNameWords(QStringView name)
{
    const QString lower = unicode::lowercased(name);
    QStringList words;
    QString word;
    // Steps by whole scalars, so a letter outside the BMP is tested and copied as one character
    // and not as two surrogates. "Quick-Notes_2" gives quick, notes and 2.
    for (qsizetype i = 0; i < lower.size();) {
        qsizetype units = 1;
        const char32_t c = unicode::scalarAt(lower, i, &units);
        if (unicode::isAlphanumeric(c)) {
            word += QStringView(lower).mid(i, units);
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
        i += units;
    }
    // A name that ends in a letter or number has no separator to close its last word.
    if (!word.isEmpty())
        words.append(word);
    return words;
}

} // namespace

FilingTaxonomy::Rules::Rules(const OrganiseSettings& settings)
    : inbox(taxonomyRuleSet(settings.inbox)),
      notInbox(taxonomyRuleSet(settings.notInbox)),
      protected_(taxonomyRuleSet(settings.protected_))
{
    // The protection test compares prefixes, which are never empty, so a root entry could not
    // match; removing it also lets that test return early when nothing else is listed.
    protected_.remove(QString());
    if (settings.junkFolder) {
        QString junk = taxonomyRuleFolder(*settings.junkFolder);
        // A junk folder that normalises to nothing would be the root; it counts as not set, and
        // both junk fields stay empty.
        if (!junk.isEmpty()) {
            m_junkLower = unicode::lowercased(junk);
            junkFolder = std::move(junk);
        }
    }
}

const QStringList& FilingTaxonomy::Rules::protectedNames()
{
    static const QStringList names{QStringLiteral("templates"), QStringLiteral("daily"), QStringLiteral("journal"),
                                   QStringLiteral("attachments")};
    return names;
}

// Each entry must be a single lower-case word, because it is compared with the split, lower-cased
// words of a name; one with a space or hyphen could never match.
const QStringList& FilingTaxonomy::Rules::inboxWords()
{
    static const QStringList words{
        QStringLiteral("inbox"),     QStringLiteral("misc"),     QStringLiteral("miscellaneous"),
        QStringLiteral("unsorted"),  QStringLiteral("unfiled"),  QStringLiteral("uncategorised"),
        QStringLiteral("uncategorized"), QStringLiteral("imported"), QStringLiteral("import"),
        QStringLiteral("imports"),   QStringLiteral("triage"),   QStringLiteral("incoming"),
        QStringLiteral("staging"),   QStringLiteral("scratch"),  QStringLiteral("scratchpad"),
        QStringLiteral("dump"),      QStringLiteral("temp"),     QStringLiteral("tmp"),
        QStringLiteral("temporary")};
    return words;
}

// Words such as "notes" or "to" do not mark a folder by themselves; they count only side by side
// and in this order, so "Notes, Quick" does not match.
const std::vector<QStringList>& FilingTaxonomy::Rules::inboxPhrases()
{
    static const std::vector<QStringList> phrases{
        {QStringLiteral("apple"), QStringLiteral("notes")}, {QStringLiteral("quick"), QStringLiteral("notes")},
        {QStringLiteral("new"), QStringLiteral("notes")},   {QStringLiteral("to"), QStringLiteral("file")},
        {QStringLiteral("to"), QStringLiteral("sort")},     {QStringLiteral("brain"), QStringLiteral("dump")}};
    return phrases;
}

bool FilingTaxonomy::Rules::isProtected(const QString& folder) const
{
    const QString lower = unicode::lowercased(folder);
    const auto parts = QStringView(lower).split(u'/', Qt::SkipEmptyParts);
    // Whole components are compared, at any depth: "Work/Templates/Old" is protected, "Daily log"
    // is not.
    for (const QStringView part : parts) {
        if (part.startsWith(u'.') || protectedNames().contains(part))
            return true;
    }
    if (protected_.isEmpty() && !junkFolder)
        return false;
    // Testing every prefix extends protection to subfolders: with "archive" listed, "Archive/2020"
    // matches at its first prefix, while "Archives" does not match.
    for (const QString& prefix : filingtext::prefixes(lower)) {
        if (protected_.contains(prefix) || (junkFolder && prefix == m_junkLower))
            return true;
    }
    return false;
}

bool FilingTaxonomy::Rules::looksLikeInbox(QStringView name)
{
    const QStringList words = taxonomyNameWords(name);
    // Only whole words count: "Imported Mail" matches through "imported", "Important" does not.
    for (const QString& word : words) {
        if (inboxWords().contains(word))
            return true;
    }
    for (const QStringList& phrase : inboxPhrases()) {
        // The bound keeps the comparison inside the words; a name with fewer words than the phrase
        // skips the loop.
        for (qsizetype start = 0; start + phrase.size() <= words.size(); ++start) {
            if (std::equal(phrase.begin(), phrase.end(), words.begin() + start))
                return true;
        }
    }
    return false;
}

bool FilingTaxonomy::Rules::isStaging(const QString& folder) const
{
    const QStringList folderPrefixes = filingtext::prefixes(unicode::lowercased(folder));
    // Explicit entries: a deeper prefix overrides a shallower one; at one prefix "inbox" wins.
    std::optional<bool> verdict;
    // Prefixes run from the top down, so the last match stands. With "Inbox" in inbox and
    // "Inbox/Keep" in notInbox, "Inbox/Keep/2020" goes from true to false and is not staging.
    for (const QString& prefix : folderPrefixes) {
        if (notInbox.contains(prefix))
            verdict = false;
        if (inbox.contains(prefix))
            verdict = true;
    }
    // An explicit entry settles the matter before names are looked at: with "Inbox" in notInbox,
    // "Inbox/Temp" is not staging in spite of both names.
    if (verdict)
        return *verdict;
    // One inbox-like ancestor is enough, so "Inbox/Work" is staging although "Work" alone is not.
    for (const QString& prefix : folderPrefixes) {
        if (looksLikeInbox(filingtext::lastComponent(prefix)))
            return true;
    }
    return false;
}

// ---- Taxonomy ----

QString FilingTaxonomy::folderOf(QStringView path)
{
    return filingtext::folderOf(path);
}

QString FilingTaxonomy::normalise(QStringView folder)
{
    return filingtext::normaliseFolder(folder);
}

// Sorting makes the hash independent of discovery order, and the line feed keeps the lists "ab",
// "c" and "a", "bc" apart. Letter case counts, so respelling a target changes the hash.
QString FilingTaxonomy::hash(const QStringList& folders)
{
    QStringList sorted = folders;
    std::sort(sorted.begin(), sorted.end(), filingtext::codePointLess);
    const QByteArray digest = QCryptographicHash::hash(sorted.join(u'\n').toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(16));
}

FilingTaxonomy FilingTaxonomy::detect(const QStringList& folders, const std::vector<Note>& notes,
                                      const OrganiseSettings& settings)
{
    FilingTaxonomy taxonomy;
    taxonomy.rules = Rules(settings);
    const Rules& rules = taxonomy.rules;
    // The root is staging unless notInbox names it, and an inbox entry for it wins over that.
    taxonomy.rootIsStaging = rules.inbox.contains(QString()) || !rules.notInbox.contains(QString());

    // Discovery: the given folders, then the ancestors of every note; the first spelling of a folder wins.
    QStringList discovered;
    QSet<QString> seenLower;
    auto discover = [&](QStringView raw) {
        QString folder = filingtext::normaliseFolder(raw);
        if (folder.isEmpty())
            return;
        QString lower = unicode::lowercased(folder);
        if (seenLower.contains(lower))
            return;
        seenLower.insert(std::move(lower));
        discovered.append(std::move(folder));
    };
    for (const QString& folder : folders)
        discover(folder);
    // Adds folders the given list lacks; they come after the given ones, whose spelling therefore
    // takes precedence.
    for (const Note& note : notes) {
        for (const QString& ancestor : filingtext::parentChain(note.relativePath))
            discover(ancestor);
    }

    // Scope of every discovered folder, kept by exact text for the candidates below.
    QHash<QString, FilingScope> scopes;
    for (const QString& folder : discovered) {
        FilingScope scope = FilingScope::filed;
        // Protection goes first: "Inbox/Attachments" passes both tests and must not have its notes
        // moved.
        if (rules.isProtected(folder)) {
            taxonomy.protectedFolders.append(folder);
            scope = FilingScope::protected_;
        } else if (rules.isStaging(folder)) {
            taxonomy.stagingFolders.append(folder);
            scope = FilingScope::staging;
        } else {
            taxonomy.targets.append(folder);
        }
        scopes.insert(folder, scope);
    }

    if (rules.junkFolder) {
        const QString junkLower = unicode::lowercased(*rules.junkFolder);
        // Takes the vault's own spelling of the junk folder. Such a folder is already in the
        // protected list, since the protection test covers it.
        for (const QString& folder : discovered) {
            if (unicode::lowercased(folder) == junkLower) {
                taxonomy.junkFolder = folder;
                break;
            }
        }
        if (!taxonomy.junkFolder) {
            taxonomy.junkFolder = *rules.junkFolder;
            taxonomy.protectedFolders.append(*rules.junkFolder);
        }
    }

    // A staging folder below another is covered by its parent, so "Inbox/Old" is left out beside
    // "Inbox". One set explicitly to inbox under a parent that is not staging is a source of its
    // own.
    for (const QString& folder : taxonomy.stagingFolders) {
        const QString parent = filingtext::folderOf(folder);
        if (parent.isEmpty() || rules.isProtected(parent) || !rules.isStaging(parent))
            taxonomy.stagingSources.append(folder);
    }

    taxonomy.targetsHash = hash(taxonomy.targets);

    // Candidates: notes whose folder is staging, newest first, equal dates by path.
    struct Waiting {
        const Note* note;
        QString key; // the path in NFC, for the tie-break
    };
    std::vector<Waiting> waiting;
    for (const Note& note : notes) {
        const QString folder = filingtext::normaliseFolder(filingtext::folderOf(note.relativePath));
        bool isWaiting = false;
        if (folder.isEmpty()) {
            isWaiting = taxonomy.rootIsStaging;
        } else {
            // The map is keyed by exact text, so a note whose folder is spelled unlike the
            // discovered one misses it. The rules ignore case and give the same scope, which is
            // then kept for further notes there.
            auto known = scopes.constFind(folder);
            if (known == scopes.constEnd())
                known = scopes.insert(folder, rules.isProtected(folder) ? FilingScope::protected_
                                          : rules.isStaging(folder) ? FilingScope::staging
                                                                    : FilingScope::filed);
            isWaiting = *known == FilingScope::staging;
        }
        if (isWaiting)
            waiting.push_back({&note, note.relativePath.normalized(QString::NormalizationForm_C)});
    }
    // The NFC keys are made once per note, not in every comparison. The entries point into the
    // caller's notes, which must stay unchanged until the paths are copied out.
    std::stable_sort(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) {
        if (a.note->modified != b.note->modified)
            return a.note->modified > b.note->modified;
        return filingtext::codePointLessNormalised(a.key, b.key);
    });
    taxonomy.candidatePaths.reserve(qsizetype(waiting.size()));
    for (const Waiting& entry : waiting)
        taxonomy.candidatePaths.append(entry.note->relativePath);
    taxonomy.noteCount = int(notes.size());
    return taxonomy;
}

std::optional<FilingRefusal> FilingTaxonomy::refusal() const
{
    // Folders are checked before notes, so an empty vault without folders is refused for its
    // folders.
    if (targets.size() < 2)
        return FilingRefusal::tooFewFolders(int(targets.size()));
    if (candidatePaths.isEmpty())
        return FilingRefusal::nothingToFile(noteCount);
    return std::nullopt;
}

FilingScope FilingTaxonomy::scope(QStringView folder) const
{
    const QString normal = filingtext::normaliseFolder(folder);
    // The root has no name for the rules to test, and it is the only folder that can be excluded.
    if (normal.isEmpty())
        return rootIsStaging ? FilingScope::staging : FilingScope::excluded;
    if (rules.isProtected(normal))
        return FilingScope::protected_;
    if (rules.isStaging(normal))
        return FilingScope::staging;
    return FilingScope::filed;
}

QStringList FilingTaxonomy::forbiddenFolders() const
{
    QStringList forbidden;
    for (const QString& folder : protectedFolders) {
        // An exact comparison is enough, because the junk folder is stored in the same spelling as
        // its entry in the protected list. Its subfolders remain forbidden.
        if (!junkFolder || folder != *junkFolder)
            forbidden.append(folder);
    }
    return forbidden;
}

QString FilingTaxonomy::treatedAsInboxLine() const
{
    // Works on a copy, since the root is appended and the last item taken off below. Three items
    // read "Inbox, Temp, and notes at the vault root".
    QStringList items = stagingSources;
    if (rootIsStaging)
        items.append(QStringLiteral("notes at the vault root"));
    const QString head = QStringLiteral("Treated as inbox: ");
    switch (items.size()) {
    case 0: return QStringLiteral("Treated as inbox: nothing \u2014 no folder looks like one");
    case 1: return head + items[0];
    case 2: return head + items[0] + QStringLiteral(" and ") + items[1];
    default: {
        const QString last = items.takeLast();
        return head + items.join(QStringLiteral(", ")) + QStringLiteral(", and ") + last;
    }
    }
}

} // namespace vesk
