#pragma once

// Spelling for the editor. The highlighter asks a checker about each word of the visible text of a line and
// underlines the words it refuses; hidden markers and hidden table source are never checked, nor are code
// (spans and fenced blocks), link targets, addresses and markup.

#include <QStringView>
#include <functional>
#include <memory>

class QObject;

namespace vesk {

class SpellChecker {
public:
    virtual ~SpellChecker() = default;
    // True when the word (letters, maybe with apostrophes or digits) is spelled correctly.
    virtual bool isCorrect(QStringView word) = 0;
};

// Hunspell with the system's en_US dictionary. Absent when the dictionary files cannot be found or read.
// Reads the dictionary (several megabytes in memory, tens of milliseconds): never on the GUI thread.
std::unique_ptr<SpellChecker> makeHunspellChecker();

// A checker made once, on a thread of its own, the first time someone asks for it: a window that never shows
// text to check never holds a dictionary, and the GUI thread never waits for one to be read.
class SpellCheckerSource {
public:
    using Loader = std::function<std::unique_ptr<SpellChecker>()>;

    explicit SpellCheckerSource(Loader loader);
    // A load still running keeps what it needs; its askers hear nothing more.
    ~SpellCheckerSource();
    SpellCheckerSource(const SpellCheckerSource&) = delete;
    SpellCheckerSource& operator=(const SpellCheckerSource&) = delete;

    // Starts the load unless it has started, then runs `ready` on `context`'s thread with the checker (null
    // when there is none, e.g. no dictionary): at once when the load is over, else once it is, and never
    // when `context` is destroyed first. The checker lives as long as this source; it is for `context`'s
    // thread only. Called from the thread `context` lives in.
    void request(QObject* context, std::function<void(SpellChecker*)> ready);
    bool loadStarted() const;
    bool loadFinished() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The process's source of Hunspell checkers (makeHunspellChecker); it lives until the process ends.
SpellCheckerSource& sharedSpellCheckerSource();

} // namespace vesk
