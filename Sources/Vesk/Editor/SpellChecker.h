#pragma once

// Spelling for the editor. The highlighter asks a checker about each word of the visible text of a line and
// underlines the words it refuses; hidden markers and hidden table source are never checked, nor are code
// (spans and fenced blocks), link targets, addresses and markup.

#include <QStringView>
#include <memory>

class QThreadPool;

namespace vesk {

class SpellChecker {
public:
    virtual ~SpellChecker() = default;
    // True when the word (letters, maybe with apostrophes or digits) is spelled correctly.
    virtual bool isCorrect(QStringView word) = 0;
};

// Hunspell with the system's en_US dictionary. Absent when the dictionary files cannot be found or read.
std::unique_ptr<SpellChecker> makeHunspellChecker();
// One Hunspell checker for the process, made on first use; null when there is no dictionary. The checker
// itself is for one thread at a time (the GUI thread's highlighters).
SpellChecker* sharedSpellChecker();
// Makes the shared checker on `pool`: loading the dictionary takes a tenth of a second or more, which the first
// editor would otherwise spend on the GUI thread (an editor made meanwhile waits for the rest of the load).
void loadSharedSpellChecker(QThreadPool& pool);

} // namespace vesk
