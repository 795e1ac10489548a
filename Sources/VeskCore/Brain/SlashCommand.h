#pragma once

// A leading "/word" in the assistant's prompt field: recognised at the start of the input, resolved against
// the caller's command words (an unambiguous abbreviation will do), and completed while it is typed.
// Matching ignores case; a command comes back spelled as the caller wrote it. Pure; any thread.

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace vesk::SlashCommand {

struct Parsed {
    QString command;   // the resolved command, spelled as in the command list
    QString remainder; // what follows the command word, trimmed of white space and line breaks
    bool tokenEnded = false; // white space follows the command word: the user has finished typing it

    friend bool operator==(const Parsed&, const Parsed&) = default;
};

// The command at the start of the text, or absent when there is none or the word resolves to none.
std::optional<Parsed> parse(const QString& text, const QStringList& commands);

// The commands that complete the word being typed after a leading slash, in list order; empty once white
// space follows the slash or when the input does not start with one (after spaces).
QStringList completions(const QString& text, const QStringList& commands);

// (token, rest) of a slash input: after leading spaces (U+0020 only) a slash, then the token up to the first
// white-space character; the rest starts with that character. Absent without a slash or with an empty token.
std::optional<std::pair<QString, QString>> split(const QString& text);

// The command a token stands for: the first equal ignoring case, else the only one it begins.
std::optional<QString> resolve(const QString& token, const QStringList& commands);

} // namespace vesk::SlashCommand
