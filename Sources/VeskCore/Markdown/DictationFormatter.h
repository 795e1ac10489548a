#pragma once

// Turns a dictated transcript into Markdown by acting on a few spoken commands: "bold this", "italic
// this" / "italics this", "quote this", "normal", "end" or "stop" followed by "bold", "italic", "italics"
// or "quote", "new line" / "next line" and "new paragraph". Commands are recognised whatever their case and
// whatever punctuation trails them; everything else is written as spoken, one space between words.
//
// A pure function of its input: no state between calls, no failures, any thread.

#include <QString>
#include <QStringView>

namespace vesk::DictationFormatter {

QString markdown(QStringView transcript);

// A spoken word seen in two parts: the key (the word without its trailing run of ".,;:!?", lower-cased)
// and that trailing punctuation as it stands. A word of punctuation only has an empty key.
struct Split {
    QString key;
    QString punctuation;

    friend bool operator==(const Split&, const Split&) = default;
};
Split split(QStringView word);

} // namespace vesk::DictationFormatter
