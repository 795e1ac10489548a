#pragma once

// Small text rules that every part of automatic filing shares: the order of paths, the normal form of a
// folder path, the parts of a note path, the excerpt of a note body and the plural of a counted noun.
// All functions are pure and may run on any thread.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace vesk::filingtext {

// Ascending order by the Unicode scalar values of the NFC forms (not UTF-16 order, which differs above
// U+FFFF, and not a locale collation).
bool codePointLess(const QString& a, const QString& b);
// The same for texts already in NFC.
bool codePointLessNormalised(QStringView a, QStringView b);

// A folder path in the plans' normal form (VaultPlanner::normaliseFolder): letter case kept, "/" and the empty
// string give the empty string (the vault root).
QString normaliseFolder(QStringView folder);

// The path without its last component; the empty string for a top-level path.
QString folderOf(QStringView path);
// The last "/"-separated component of a path.
QString lastComponent(QStringView path);
// The ancestor folders of a file path from the top down: a/b/c.md gives a and a/b; a top-level file gives none.
QStringList parentChain(QStringView path);
// The cumulative prefixes of a folder path: a/b/c gives a, a/b and a/b/c; empty components are dropped.
QStringList prefixes(QStringView path);

// A note body as filing shows it: trimmed of white space and line breaks; "(empty note)" when nothing is
// left; from 1,201 characters (grapheme clusters) on, the first 1,200 followed by U+2026.
QString excerptOfBody(QStringView body);
inline constexpr qsizetype excerptCharacters = 1200;
QString emptyNoteExcerpt();

// "1 note", "2 notes": the count in decimal, a space and the noun with "s" unless the count is exactly 1.
QString counted(qint64 count, const QString& noun);

} // namespace vesk::filingtext
