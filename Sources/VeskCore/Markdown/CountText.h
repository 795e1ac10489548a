#pragma once

// Counts in the interface's English sentences: "1 note", "2 notes", "0 notes". The plural form follows
// ICU's plural rules for English (one for exactly 1, other for everything else), not `n != 1` written out at
// each place. The number itself is written without grouping, as the sentences have always shown it. Pure;
// any thread.

#include <QString>
#include <QStringView>

namespace vesk::counttext {

// Whether `count` takes the singular form in English.
bool isSingular(qint64 count);
// `one` when `count` takes the singular form, else `other`; for sentences whose words agree with the count
// ("%1 note isn't" / "%1 notes aren't"), with the number put in by the caller.
QString choose(qint64 count, QStringView one, QStringView other);
// The count, a space, and the noun in the form the count takes: counted(1, u"note", u"notes") is "1 note".
QString counted(qint64 count, QStringView one, QStringView other);

} // namespace vesk::counttext
