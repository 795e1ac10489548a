#pragma once

// Shared pieces of the index tests: a fixture with a fresh index file in a temporary folder, helpers that
// read single values, and a guard for the full-text test switch.

#include "Index/NoteIndex.h"
#include "Index/SearchEngine.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"
#include "TestSupport/TestFiles.h"

#include <QDateTime>

#include <memory>

namespace vesk::testsupport {

// Turns the FTS5 module off for new indexes while alive.
struct WithoutFullText {
    WithoutFullText() { NoteIndex::setFullTextAllowedForTesting(false); }
    ~WithoutFullText() { NoteIndex::setFullTextAllowedForTesting(true); }
};

class IndexTest : public TempDirTest {
protected:
    IndexTest() : TempDirTest(QStringLiteral("index")) {}

    QString indexPath() const { return path(QStringLiteral("support/index.sqlite")); }

    NoteIndex& index()
    {
        if (!m_index)
            m_index = std::make_unique<NoteIndex>(indexPath());
        return *m_index;
    }
    void reopen()
    {
        m_index.reset();
        m_index = std::make_unique<NoteIndex>(indexPath());
    }
    void drop() { m_index.reset(); }

    qint64 integer(const QString& sql, const SQLValues& values = {})
    {
        qint64 value = -1;
        index().query(sql, values, [&](const Row& row) { value = row.integer(0); });
        return value;
    }
    QStringList texts(const QString& sql, const SQLValues& values = {})
    {
        QStringList values_;
        index().query(sql, values, [&](const Row& row) { values_ << (row.isNull(0) ? QStringLiteral("<null>") : row.text(0)); });
        return values_;
    }

    // A note of the given path and text, indexed as the vault session does it.
    static Note note(const QString& relativePath, qint64 size = 10, QDateTime modified = QDateTime::fromSecsSinceEpoch(1'700'000'000))
    {
        Note n;
        n.relativePath = relativePath;
        n.url = QStringLiteral("/vault/") + relativePath;
        n.modified = modified;
        n.created = QDateTime::fromSecsSinceEpoch(1'600'000'000);
        n.size = size;
        return n;
    }
    bool reindex(const QString& relativePath, const QString& text)
    {
        const FrontmatterDoc doc(text);
        return index().reindex(note(relativePath), MarkdownScanner::scan(doc.body, true), doc);
    }

private:
    std::unique_ptr<NoteIndex> m_index;
};

} // namespace vesk::testsupport
