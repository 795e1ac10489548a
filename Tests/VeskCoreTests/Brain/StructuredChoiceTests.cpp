#include "Brain/BrainProvider.h"
#include "Brain/Choice.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

QString choiceText(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(StructuredChoiceMatchTests, WrittenValuesMapOntoOneAllowedValue)
{
    struct Row {
        const char* name;
        const char* value;
        QStringList choices;
        std::optional<QString> pick;
    };
    const QStringList folders{"Projects", "Archive"};
    const QStringList twoNotes{"Work/Notes", "Personal/Notes"};
    const Row rows[] = {
        {"exact", "Archive", folders, "Archive"},
        {"ignoring case", "archive", folders, "Archive"},
        {"trailing slash", "Projects/", folders, "Projects"},
        {"several trailing slashes", "Projects//", folders, "Projects"},
        {"surrounding line breaks", "\n Archive \n", folders, "Archive"},
        {"blank only", " \t\n", folders, std::nullopt},
        {"list marker and backticks", "- `Archive`", folders, "Archive"},
        {"double quotes", "\"Archive\"", folders, "Archive"},
        {"single quotes", "'Archive'", folders, "Archive"},
        {"quotes inside backticks", "`\"Archive\"`", folders, std::nullopt},
        {"backticks inside quotes", "\"`Archive`\"", folders, "Archive"},
        {"empty quotes unwrap to nothing", "\"\"", folders, std::nullopt},
        {"shared last component", "Notes", twoNotes, std::nullopt},
        {"full path ignoring case", "work/notes", twoNotes, "Work/Notes"},
        {"last component of a written path", "Somewhere/Archive", folders, "Archive"},
        {"unique prefix", "Arch", {"Archive", "Art"}, "Archive"},
        {"two prefix candidates", "Ar", {"Archive", "Art"}, std::nullopt},
        {"not allowed", "Elsewhere", folders, std::nullopt},
        {"exact spelling wins over a case twin", "archive", {"Archive", "archive"}, "archive"},
        {"first case twin in list order", "ARCHIVE", {"archive", "Archive"}, "archive"},
        // Folder names may be stored decomposed; a model writes them composed (and the other way round).
        {"composed value, decomposed folder", "Caf\u00e9", {"Cafe\u0301", "Work"}, "Cafe\u0301"},
        {"decomposed value, composed folder", "Cafe\u0301", {"Caf\u00e9", "Work"}, "Caf\u00e9"},
        {"exact spelling of two canonical twins", "Cafe\u0301", {"Caf\u00e9", "Cafe\u0301"}, "Cafe\u0301"},
        {"decomposed value ignoring case", "CAFE\u0301", {"Caf\u00e9"}, "Caf\u00e9"},
        {"decomposed last component", "Trips/Cafe\u0301", {"Food/Caf\u00e9", "Work"}, "Food/Caf\u00e9"},
        {"prefix must end between characters", "Tax", {"Tax\u0301es", "Travel"}, std::nullopt},
        {"prefix ending between characters", "Ta", {"Tax\u0301es", "Travel"}, "Tax\u0301es"},
        {"prefix before an emoji", "Pets", {"Pets\U0001F436", "Plants"}, "Pets\U0001F436"},
        {"prefix before a flag", "Trips ", {"Trips \U0001F1E9\U0001F1EA", "Travel"}, "Trips \U0001F1E9\U0001F1EA"},
    };
    for (const Row& row : rows) {
        const QString value = choiceText(row.value);
        EXPECT_EQ(ChoiceParser::match(value, row.choices), row.pick) << row.name;
    }
}

TEST(StructuredChoiceParseTests, RepliesGiveThePicksTheyName)
{
    const std::vector<ChoiceSlot> one{{"folder", "", {"Projects", "Archive"}}};
    const std::vector<ChoiceSlot> three{{"a", "", {"X"}}, {"b", "", {"Y"}}, {"c", "", {"Z"}}};
    struct Row {
        const char* name;
        std::vector<ChoiceSlot> slots;
        const char* reply;
        QMap<QString, QString> picks;
    };
    const Row rows[] = {
        {"value with a slash", one, R"({"folder": "Projects/"})", {{"folder", "Projects"}}},
        {"json fence, other case", one, "```json\n{\"folder\": \"archive\"}\n```", {{"folder", "Archive"}}},
        {"key ignoring case", one, R"({"Folder": "Archive"})", {{"folder", "Archive"}}},
        {"single member under another key", one, R"({"answer": "Archive"})", {{"folder", "Archive"}}},
        {"nested value not allowed", one, R"({"folder": {"path": "Work"}, "x": 1})", {}},
        {"nested object value", one, R"({"folder": {"path": "Projects"}})", {{"folder", "Projects"}}},
        {"bare word", one, "Archive", {{"folder", "Archive"}}},
        {"last line list item in backticks", one, "Here you go:\n- `Archive`", {{"folder", "Archive"}}},
        {"last line tried first", one, "Projects\nArchive", {{"folder", "Archive"}}},
        {"fence content used for the lines", one, "I pick:\n```\nArchive\n```\nProjects",
         {{"folder", "Archive"}}},
        {"prose around json", one, "Sure! {\"folder\": \"Archive\"} is best.", {{"folder", "Archive"}}},
        {"fence without json, object after it", one, "```\nno json\n```\n{\"folder\": \"Archive\"}",
         {{"folder", "Archive"}}},
        {"brace inside a string", one, R"({"why": "a } b", "folder": "Archive"})", {{"folder", "Archive"}}},
        {"two of three slots", three, R"({"a": "X", "c": "Z"})", {{"a", "X"}, {"c", "Z"}}},
        {"not-allowed value dropped", three, R"(sure: {"a": "X", "c": "Z", "b": "nope"})",
         {{"a", "X"}, {"c", "Z"}}},
        // JSON that QJsonDocument refuses is still the reply's picks.
        {"number beyond a double's range beside the picks", three, R"({"a": "X", "confidence": 1e400, "c": "Z"})",
         {{"a", "X"}, {"c", "Z"}}},
    };
    for (const Row& row : rows) {
        const QString reply = choiceText(row.reply);
        if (row.picks.isEmpty()) {
            EXPECT_THROW(ChoiceParser::parse(reply, row.slots), ChoiceError) << row.name;
            continue;
        }
        try {
            EXPECT_EQ(ChoiceParser::parse(reply, row.slots).picks, row.picks) << row.name;
        } catch (const ChoiceError& error) {
            ADD_FAILURE() << row.name << ": " << error.description().toStdString();
        }
    }
}

TEST(StructuredChoiceParseTests, UnparseableNamesEverySlotAndKeepsTheWholeReply)
{
    struct Row {
        const char* name;
        std::vector<ChoiceSlot> slots;
        const char* reply;
        const char* description;
    };
    const Row rows[] = {
        {"sentence merely mentioning a folder", {{"folder", "", {"Projects", "Archive"}}},
         "It could go in Archive maybe.", "The model's answer didn't name a folder for folder."},
        {"single member with two slots", {{"a", "", {"X"}}, {"b", "", {"Y"}}}, R"({"answer": "X"})",
         "The model's answer didn't name a folder for a, b."},
        {"number under the key", {{"folder", "", {"2"}}}, "```json\n{\"FOLDER\": 2}\n```",
         "The model's answer didn't name a folder for folder."},
    };
    for (const Row& row : rows) {
        try {
            ChoiceParser::parse(choiceText(row.reply), row.slots);
            ADD_FAILURE() << row.name;
        } catch (const ChoiceError& error) {
            EXPECT_EQ(error.kind(), ChoiceError::Kind::unparseable) << row.name;
            EXPECT_EQ(error.description(), choiceText(row.description)) << row.name;
            EXPECT_EQ(error.raw(), choiceText(row.reply)) << row.name;
        }
    }
}

TEST(StructuredChoiceParseTests, ReplyInstructionsByNumberOfSlots)
{
    EXPECT_EQ(ChoiceParser::replyInstructions({{"folder", "", {}}}),
              choiceText(R"(Reply with ONLY a JSON object, no prose: {"folder": "<one of the folders, exactly as written>"}.)"));
    EXPECT_EQ(ChoiceParser::replyInstructions({{"n1", "", {}}, {"n2", "", {}}}),
              choiceText(R"(Reply with ONLY a JSON object, no prose: {"n1": "<folder>", "n2": "<folder>"}. Every value must be one of the folders exactly as written.)"));
}

TEST(StructuredChoiceErrorTests, ProviderErrorsMapByStatusAndBody)
{
    enum class Want { busy, tooLong, same };
    struct Row {
        const char* name;
        BrainError error;
        Want want;
    };
    const Row rows[] = {
        {"429", BrainError::http(429, ""), Want::busy},
        {"500", BrainError::http(500, ""), Want::busy},
        {"599", BrainError::http(599, ""), Want::busy},
        {"600", BrainError::http(600, ""), Want::same},
        {"499", BrainError::http(499, ""), Want::same},
        {"400 maximum context length", BrainError::http(400, "maximum context length is 8192"), Want::tooLong},
        {"400 Tokens in capitals", BrainError::http(400, "Too many TOKENS"), Want::tooLong},
        {"400 a longer word holding length", BrainError::http(400, "bad lengths"), Want::tooLong},
        {"400 unknown model", BrainError::http(400, "model 'x' not found"), Want::same},
        {"401", BrainError::http(401, "context"), Want::same},
        {"cancelled", BrainError::cancelled(), Want::same},
    };
    for (const Row& row : rows) {
        const auto mapped = BrainProvider::choiceError(row.error);
        switch (row.want) {
        case Want::busy:
            ASSERT_TRUE(std::holds_alternative<ChoiceError>(mapped)) << row.name;
            EXPECT_EQ(std::get<ChoiceError>(mapped), ChoiceError::busy()) << row.name;
            break;
        case Want::tooLong:
            ASSERT_TRUE(std::holds_alternative<ChoiceError>(mapped)) << row.name;
            EXPECT_EQ(std::get<ChoiceError>(mapped), ChoiceError::tooLong()) << row.name;
            break;
        case Want::same:
            ASSERT_TRUE(std::holds_alternative<BrainError>(mapped)) << row.name;
            EXPECT_EQ(std::get<BrainError>(mapped), row.error) << row.name;
            break;
        }
    }
}

// Replays text events split at awkward places, with other events between them, and records the request.
class ChoiceReplayProvider : public BrainProvider {
public:
    explicit ChoiceReplayProvider(QStringList pieces) : m_pieces(std::move(pieces)) {}
    BrainProviderID id() const override { return BrainProviderID::custom; }
    QString displayName() const override { return QStringLiteral("Replay"); }
    bool isConfigured() const override { return true; }
    std::vector<BrainModel> models() const override { return {}; }
    BrainEventStream stream(const BrainRequest& request, const QString& model) const override
    {
        lastRequest = request;
        lastModel = model;
        const QStringList pieces = m_pieces;
        return BrainEventStream::start([pieces](BrainEventSink& sink) {
            for (const QString& piece : pieces) {
                sink.yield(BrainEvent::makeThinking(QStringLiteral("{\"folder\": \"Projects\"}")));
                sink.yield(BrainEvent::makeText(piece));
                sink.yield(BrainEvent::makeUsage(1, 1));
            }
            sink.yield(BrainEvent::makeDone(QStringLiteral("stop")));
        });
    }
    mutable BrainRequest lastRequest;
    mutable QString lastModel;

private:
    QStringList m_pieces;
};

TEST(StructuredChoiceDefaultTests, TwentySlotsInOneRequest)
{
    ChoiceQuestion question;
    question.instructions = QStringLiteral("File these notes.");
    question.prompt = QStringLiteral("n1 ... n20");
    question.temperature = 0;
    QStringList entries;
    for (int i = 1; i <= 20; ++i) {
        question.slots.push_back({QStringLiteral("n%1").arg(i), QString(), {QStringLiteral("Archive"), QStringLiteral("Caf\u00e9")}});
        entries << QStringLiteral("\"n%1\": \"<folder>\"").arg(i);
    }
    // The reply names n1 and n20, the accented one decomposed and split between its letter and its accent.
    const ChoiceReplayProvider provider({QStringLiteral("{\"n1\": \"arch"), QStringLiteral("ive\", \"n20\": \"Cafe"),
                                         QStringLiteral("\u0301\"}")});
    const ChoiceAnswer answer = provider.choose(question, QStringLiteral("model-x"));
    EXPECT_EQ(answer.picks, (QMap<QString, QString>{{"n1", "Archive"}, {"n20", "Caf\u00e9"}}));
    const BrainRequest& request = provider.lastRequest;
    EXPECT_EQ(provider.lastModel, QStringLiteral("model-x"));
    EXPECT_EQ(request.maxTokens, 1536);
    EXPECT_EQ(request.temperature, std::optional<double>(0));
    EXPECT_EQ(request.system, QStringLiteral("File these notes.\n\nReply with ONLY a JSON object, no prose: {")
                                  + entries.join(QStringLiteral(", "))
                                  + QStringLiteral("}. Every value must be one of the folders exactly as written."));
    ASSERT_EQ(request.messages.size(), 1u);
    EXPECT_EQ(request.messages.front().role, BrainMessage::Role::user);
    EXPECT_EQ(request.messages.front().text, QStringLiteral("n1 ... n20"));
    EXPECT_TRUE(request.context.empty());
    EXPECT_EQ(request.focus, std::nullopt);
}

} // namespace
