/*
 * Gives the link and mention tests a vault to fill and an index to question, and lets GoogleTest
 * print the result structs readably. A test writes files with note(), calls build() to index them,
 * then asks through queries(). Notes written later stay unknown to the index until the next
 * build().
 */
#pragma once

// A vault in a temporary folder and an index built from it by a full reindex, for the link and mention queries.

#include "Index/NoteIndex.h"
#include "Links/LinkQueries.h"
#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"

#include <memory>
#include <ostream>

namespace vesk {

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads stand in the namespace
// of the types they print.
inline void PrintTo(const UnlinkedMention& m, std::ostream* out)
{
    *out << qPrintable(m.id) << " " << qPrintable(m.sourcePath) << " title=" << qPrintable(m.sourceTitle) << " line=" << m.line
         << " context=\"" << qPrintable(m.context) << "\" column=" << m.column << " matched=\"" << qPrintable(m.matchedText)
         << "\" range=" << m.rangeStart << ".." << m.rangeEnd;
}
inline void PrintTo(const UnlinkedMentionScan& s, std::ostream* out)
{
    *out << "terms=" << qPrintable(s.terms.join(u'|')) << " candidates=" << s.candidateNotes << " searched=" << s.searchedNotes
         << " truncated=" << s.truncated << " failure=" << qPrintable(s.failure.value_or(QString())) << " mentions:";
    for (const UnlinkedMention& m : s.mentions)
        *out << " " << qPrintable(m.id);
}
// A line of -1 means none, as real lines start at 0.
inline void PrintTo(const Backlink& b, std::ostream* out)
{
    *out << qPrintable(b.id) << " title=" << qPrintable(b.sourceTitle) << " line=" << b.line.value_or(-1) << " context=\""
         << qPrintable(b.context) << "\" embed=" << b.isEmbed;
}

} // namespace vesk

namespace vesk::testsupport {

class LinksVaultTest : public TempDirTest {
protected:
    LinksVaultTest() : TempDirTest(QStringLiteral("links")) {}

    QString root() const { return path(QStringLiteral("vault")); }
    void note(const QString& relativePath, const QString& text)
    {
        writeFile(root() + u'/' + relativePath, text.toUtf8());
    }
    // Indexes the vault as it stands (again when called again).
    NoteIndex& build()
    {
        QDir().mkpath(root());
        const Vault vault(root(), SyncProvider::none);
        // A second call reindexes the same object, so pointers already taken from index() see the
        // new rows.
        if (!m_index)
            m_index = std::make_shared<NoteIndex>(vault);
        m_index->fullReindex(vault);
        return *m_index;
    }
    std::shared_ptr<NoteIndex> index() { return m_index; }
    LinkQueries queries(LinkQueries::Cancelled cancelled = {}) { return LinkQueries(m_index, std::move(cancelled)); }

private:
    // Null until the first build(), so index() and queries() are of use only after it.
    std::shared_ptr<NoteIndex> m_index;
};

} // namespace vesk::testsupport
