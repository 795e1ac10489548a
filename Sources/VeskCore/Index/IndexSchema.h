#pragma once

// The statements that make an index file of schema version 2, in the order they run. Tests compare the
// database's own record of them (sqlite_master) with these texts.

#include <QString>
#include <QStringList>

namespace vesk::IndexSchema {

// schema_version, notes, note_text, properties, links, tags, tasks, headings, chunks, pending_notes,
// filing_decisions, note_vectors, note_stamps, index_marks, file_links.
const QStringList& tableStatements();
// The indexes: the twelve of schema version 2, then the index of link pairs.
const QStringList& indexStatements();
// The external-content full-text table over note_text with the given tokenizer.
QString fullTextStatement(const QString& tokenizer);
// The insert, delete and update triggers that keep the full-text table in step with note_text.
const QStringList& triggerStatements();
// The names the index and trigger statements create, in the same order.
const QStringList& indexNames();
const QStringList& triggerNames();

} // namespace vesk::IndexSchema
