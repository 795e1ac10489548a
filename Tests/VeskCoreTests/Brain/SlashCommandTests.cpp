#include "Brain/SlashCommand.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace vesk::SlashCommand {
void PrintTo(const Parsed& parsed, std::ostream* out)
{
    *out << '{' << parsed.command.toStdString() << ", \"" << parsed.remainder.toStdString() << "\", "
         << (parsed.tokenEnded ? "ended" : "open") << '}';
}
} // namespace vesk::SlashCommand

namespace {

QString slashText(const char* utf8) { return QString::fromUtf8(utf8); }

const QStringList slashScopes{"vault", "note", "selection"};

TEST(SlashCommandTests, ParseResolvesTheLeadingCommand)
{
    struct Row {
        const char* name;
        const char* input;
        QStringList commands;
        std::optional<SlashCommand::Parsed> parsed;
    };
    const QStringList noteAndNotes{"note", "notes"};
    const QStringList german{"\u00dcbersicht", "Notiz"};
    const Row rows[] = {
        {"abbreviation and question", "/n what is x?", slashScopes, SlashCommand::Parsed{"note", "what is x?", true}},
        {"abbreviation alone", "/n", slashScopes, SlashCommand::Parsed{"note", "", false}},
        {"capitals", "/NOTE", slashScopes, SlashCommand::Parsed{"note", "", false}},
        {"prefix of selection", "/sel", slashScopes, SlashCommand::Parsed{"selection", "", false}},
        {"unknown", "/x", slashScopes, std::nullopt},
        {"slash alone", "/", slashScopes, std::nullopt},
        {"slash and a blank", "/ note", slashScopes, std::nullopt},
        {"leading blanks", "   /vault q", slashScopes, SlashCommand::Parsed{"vault", "q", true}},
        {"leading tab", "\t/vault q", slashScopes, std::nullopt},
        {"leading line break", "\n/vault q", slashScopes, std::nullopt},
        {"no slash", "vault q", slashScopes, std::nullopt},
        {"trailing blank only", "/note ", slashScopes, SlashCommand::Parsed{"note", "", true}},
        {"line breaks around the remainder", "/note\n\n body \n", slashScopes,
         SlashCommand::Parsed{"note", "body", true}},
        {"no-break space ends the token", "/note\u00a0q", slashScopes, SlashCommand::Parsed{"note", "q", true}},
        {"em space ends the token", "/n\u2003q", slashScopes, SlashCommand::Parsed{"note", "q", true}},
        {"exact match before prefixes", "/note", noteAndNotes, SlashCommand::Parsed{"note", "", false}},
        {"two candidates", "/no", noteAndNotes, std::nullopt},
        {"longer than any command", "/notess", noteAndNotes, std::nullopt},
        {"spelled as in the list", "/\u00fcbersicht", german, SlashCommand::Parsed{"\u00dcbersicht", "", false}},
        {"decomposed abbreviation", "/U\u0308b", german, SlashCommand::Parsed{"\u00dcbersicht", "", false}},
        {"abbreviation ends inside a character", "/N", {"N\u0303o", "Other"}, std::nullopt},
        {"abbreviation before an emoji", "/go", {"go\U0001F680", "note"}, SlashCommand::Parsed{"go\U0001F680", "", false}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SlashCommand::parse(slashText(row.input), row.commands), row.parsed) << row.name;
}

TEST(SlashCommandTests, CompletionsWhileTheWordIsTyped)
{
    struct Row {
        const char* input;
        QStringList completions;
    };
    const Row rows[] = {
        {"/", slashScopes},
        {"  /", slashScopes},
        {"/s", {"selection"}},
        {"/S", {"selection"}},
        {"/n q", {}},
        {"/n ", {}},
        {"/ ", {}},
        {"note", {}},
        {"", {}},
        {"\t/n", {}},
        {"/x", {}},
        {"/selection", {"selection"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SlashCommand::completions(slashText(row.input), slashScopes), row.completions) << row.input;
}

} // namespace
