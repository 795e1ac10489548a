#pragma once

// Quick capture as text: the entry made from the line format and the typed text (`CaptureEntry`), and its
// place in a note (`CaptureMarkdown`): at the end of the section under the capture heading, under a new
// heading at the end of the note, or at the end of the note when no heading is set.
//
// Pure functions of their arguments (and of the template engine for the line format); any thread; never fail.
// Lines are the pieces between "\n"; columns and levels count characters (grapheme clusters), a tab as one.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace vesk {

namespace CaptureEntry {

// The format expanded for the moment (title empty, the cursor ignored) followed by the first line of the
// text; further lines are indented to the content column of the expanded format, so that they continue the
// list item it starts (empty lines stay empty). CRLF in the text counts as one line break. `zone` as for
// TemplateContext: empty is the host's zone.
QString make(const QString& text, const QString& format, const QDateTime& date, const QByteArray& zone = {});

// The column at which a list item's content starts: its indentation, its marker ("-", "*", "+", or digits and
// "." or ")") and the spaces after it counted as at least 1 and at most 4; 0 when the line starts no item.
qsizetype contentColumn(QStringView line);

} // namespace CaptureEntry

namespace CaptureMarkdown {

// The note text with the entry inserted. The heading setting is trimmed. A setting that is a heading
// ("## Inbox") opens at the first heading of the note's top level, as CommonMark reads it (ATX or setext,
// never a line in code), with its level and text (ignoring case); the entry ends that section: it goes
// after the section's last non-blank line, before the next heading of the same or a higher level. A plain
// setting ("Tasks") opens at the first line outside code and HTML whose trimmed text equals it (ignoring
// case), and its section runs to the end of the note. A note in CRLF keeps CRLF everywhere, the entry
// included; the result ends with one line break.
QString append(const QString& entry, const QString& heading, const QString& body);

// The ATX heading level of a line read alone (1 to 6), 0 for any other line.
int level(QStringView line);

// Adds the block at the end of the lines after removing trailing blank lines and leaving one empty line.
void appendBlock(QStringList& lines, const QString& block);

} // namespace CaptureMarkdown

} // namespace vesk
