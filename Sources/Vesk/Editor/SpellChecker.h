#pragma once

// Spelling for the editor. The highlighter asks a checker about each word of the visible text of a line and
// underlines the words it refuses; hidden markers and hidden table source are never checked, nor are code
// (spans and fenced blocks), link targets, addresses and markup.

#include <QStringView>
#include <memory>

namespace vesk {

class SpellChecker {
public:
    virtual ~SpellChecker() = default;
    // True when the word (letters, maybe with apostrophes or digits) is spelled correctly.
    virtual bool isCorrect(QStringView word) = 0;
};

// Hunspell with the system's en_US dictionary. Absent when the dictionary files cannot be found or read.
std::unique_ptr<SpellChecker> makeHunspellChecker();
// One Hunspell checker for the process, made on first use; null when there is no dictionary.
SpellChecker* sharedSpellChecker();

} // namespace vesk
