#pragma once

// Deterministic rules that set aside notes not worth filing before any question goes to a model: a title
// with nothing under it, a bare number or code, a line of hashtags, a saved link with no words about it, or
// a second copy of a text that already exists. Pure functions; any thread. The regular expressions are
// compiled once.

#include "Brain/Filing/FilingCandidate.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vesk {

struct JunkVerdict {
    enum class Rule { duplicate, empty, hashtagsOnly, bareCode, linkOnly };

    Rule rule = Rule::empty;
    QString duplicateOf; // for `duplicate`: the path of the note whose text it repeats; empty otherwise
    QString reason;      // the sentence the user sees for the note

    friend bool operator==(const JunkVerdict&, const JunkVerdict&) = default;

    // Each rule with the reason that always goes with it.
    static JunkVerdict duplicate(const QString& of);
    static JunkVerdict of(Rule rule); // not for `duplicate`
};

namespace JunkDetector {

// Verdicts for the candidates that are junk, by candidate path. `filedHashes` maps the path of every filed
// note to compare against to its content hash.
QHash<QString, JunkVerdict> classify(const std::vector<FilingCandidate>& candidates,
                                     const QHash<QString, QString>& filedHashes);
// The rules that look at one note alone (everything but duplicates).
std::optional<JunkVerdict> verdict(const FilingCandidate& candidate);

// ---- The text tests the rules are made of ----
// The body without leading blank lines and without a first line that repeats the title's words.
QString substance(const QString& excerpt, const QString& title);
// A Markdown heading line's text ("## Plan" gives "Plan"); any other line trimmed of spaces and tabs.
QString headingStripped(QStringView line);
// Lower-cased runs of letters and numbers.
QStringList words(QStringView text);
// Pieces between white space; a cut excerpt loses its ellipsis and its last (possibly half) piece.
QStringList tokens(const QString& text, bool cut);
bool looksLikeURL(QStringView text);
bool looksLikeCode(QStringView text);
bool isPhrase(QStringView title);
bool isHashtagsOnly(const QString& text, bool cut);
// Whether an excerpt was cut: exactly 1,201 characters ending in U+2026.
bool isCut(const QString& excerpt);

} // namespace JunkDetector
} // namespace vesk
