/*
 * Holds the shared assistant types to exact values without contacting a provider: provider
 * identifiers, price labels, message JSON, error texts, retrieved chunks, vector similarity, event
 * streams and the folder choice built on them. The stream tests run small producer functions that
 * push events into a sink while the test reads them from the other end, which covers order,
 * errors, cancellation and timeouts. The choice tests put such a producer behind a scripted
 * provider, so that a request goes out through the base class's choose, comes back as text events
 * and is parsed into picks. Parser tests then cover replies that are loosely formed, ambiguous or
 * incomplete.
 */
#include "Brain/BrainProvider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vesk;

namespace {

TEST(BrainProviderIDTests, RawValuesNamesAndFlags)
{
    struct Row {
        BrainProviderID id;
        const char* raw;
        const char* shortName;
        bool needsKey;
        // Independent of needsKey: the custom endpoint needs no key and yet counts as leaving the
        // device, so neither flag can be derived from the other.
        bool leaves;
    };
    // Rows are compared with allCases by position, so this table fixes the order of the cases as
    // well as their content. A new provider needs its row at the matching place.
    const Row rows[] = {
        {BrainProviderID::anthropic, "anthropic", "Claude", true, true},
        {BrainProviderID::gemini, "gemini", "Gemini", true, true},
        {BrainProviderID::openai, "openai", "OpenAI", true, true},
        {BrainProviderID::ollama, "ollama", "Ollama", false, false},
        {BrainProviderID::lmstudio, "lmstudio", "LM Studio", false, false},
        {BrainProviderID::apple, "apple", "Apple Intelligence", false, false},
        {BrainProviderID::custom, "custom", "Custom endpoint", false, true},
    };
    // This has to be an ASSERT: the loop indexes allCases by row number and would read past its
    // end if the list were shorter.
    ASSERT_EQ(brainprovider::allCases().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(brainprovider::allCases()[i], row.id);
        EXPECT_EQ(brainprovider::rawValue(row.id), QString::fromUtf8(row.raw));
        EXPECT_EQ(brainprovider::fromRawValue(QString::fromUtf8(row.raw)), row.id);
        EXPECT_EQ(brainprovider::shortDisplayName(row.id), QString::fromUtf8(row.shortName)) << row.raw;
        EXPECT_EQ(brainprovider::needsAPIKey(row.id), row.needsKey) << row.raw;
        EXPECT_EQ(brainprovider::leavesDevice(row.id), row.leaves) << row.raw;
    }
    // Raw values are matched with their exact case, and unknown or empty text gives no provider
    // instead of a default.
    EXPECT_FALSE(brainprovider::fromRawValue(u"Anthropic"));
    EXPECT_FALSE(brainprovider::fromRawValue(u""));
}

TEST(BrainProviderIDTests, ShortName)
{
    // The name is cut at the first opening parenthesis that follows a space, so both suffixes go
    // at once. "Model(x)" has no such space and stays whole.
    EXPECT_EQ(brainprovider::shortName(u"LM Studio (local) (beta)"), QStringLiteral("LM Studio"));
    EXPECT_EQ(brainprovider::shortName(u"OpenAI"), QStringLiteral("OpenAI"));
    EXPECT_EQ(brainprovider::shortName(u"Model(x)"), QStringLiteral("Model(x)"));
}

TEST(BrainModelTests, PriceLabel)
{
    const double inf = std::numeric_limits<double>::infinity();
    const auto label = [](std::optional<double> in, std::optional<double> out, std::optional<QString> note = {}) {
        return BrainModel{"m", "M", 1, 1, in, out, note}.priceLabel();
    };
    // A missing output price alone makes the model count as free and local, even though an input
    // price of 3 is given.
    EXPECT_EQ(label(3, std::nullopt), QStringLiteral("Free \u00B7 runs locally"));
    EXPECT_EQ(label(3, 15), QStringLiteral("$3 in / $15 out per M tokens"));
    EXPECT_EQ(label(0.8, 4), QStringLiteral("$0.8 in / $4 out per M tokens"));
    // Prices carry at most six significant digits and no padding zeros: 0.25 stays as it is, while
    // 1234567 turns into exponent form as 1.23457e+06.
    EXPECT_EQ(label(0.25, 1234567), QStringLiteral("$0.25 in / $1.23457e+06 out per M tokens"));
    // A price that is not finite never reaches the text. The model's own note takes its place, and
    // without a note the general sentence does; NaN is handled like infinity.
    EXPECT_EQ(label(inf, 4, QStringLiteral("See the site.")), QStringLiteral("See the site."));
    EXPECT_EQ(label(inf, 4), QStringLiteral("Pricing varies \u2014 check with the provider"));
    EXPECT_EQ(label(std::nan(""), 4), QStringLiteral("Pricing varies \u2014 check with the provider"));
}

TEST(BrainMessageTests, JsonRoundTrip)
{
    // The quotes inside the text make the round trip depend on proper JSON escaping.
    const BrainMessage message{BrainMessage::Role::assistant, QStringLiteral("Hi \"there\"")};
    EXPECT_EQ(BrainMessage::fromJson(message.toJson()), message);
    // An unknown role or a missing text rejects the whole message; no field is filled with a
    // default.
    EXPECT_FALSE(BrainMessage::fromJson(R"({"role":"bot","text":"x"})"));
    EXPECT_FALSE(BrainMessage::fromJson(R"({"role":"user"})"));
}

TEST(BrainErrorTests, Descriptions)
{
    EXPECT_EQ(BrainError::missingAPIKey("Gemini").description(),
              QStringLiteral("No API key set for Gemini. Add one in Settings \u2192 AI."));
    EXPECT_EQ(BrainError::http(429, "slow down").description(), QStringLiteral("Rate limited: slow down"));
    EXPECT_EQ(BrainError::http(404, "").description(), QStringLiteral("HTTP 404: "));
    EXPECT_EQ(BrainError::http(418, "").description(), QStringLiteral("HTTP 418: "));
    // Leading blank lines are skipped and only the first line with text is shown, so "more" is
    // dropped.
    EXPECT_EQ(BrainError::http(503, "\n\nService busy\nmore").description(),
              QStringLiteral("Provider error 503: Service busy"));
    EXPECT_EQ(BrainError::http(403, "no").description(), QStringLiteral("Rejected (check your API key): no"));
    EXPECT_EQ(BrainError::http(401, "x").description(), QStringLiteral("Rejected (check your API key): x"));
    // 599 and 600 mark the upper edge of the provider error range: from 600 on the plain HTTP
    // wording is used.
    EXPECT_EQ(BrainError::http(599, "x").description(), QStringLiteral("Provider error 599: x"));
    EXPECT_EQ(BrainError::http(600, "x").description(), QStringLiteral("HTTP 600: x"));
    // With nothing but line breaks there is no line to pick, and the body is kept unchanged.
    EXPECT_EQ(BrainError::http(500, "\n\n").description(), QStringLiteral("Provider error 500: \n\n"));

    // The first line is cut to 300 characters (grapheme clusters, so an accented letter counts once).
    const QString longLine = QString(400, u'a');
    EXPECT_EQ(BrainError::http(400, longLine).description(), QStringLiteral("HTTP 400: ") + QString(300, u'a'));
    QString accented;
    for (int i = 0; i < 301; ++i)
        accented += QStringLiteral("e\u0301");
    // Each accented letter is two UTF-16 units, so 301 of them take 602 units and the 300 that are
    // kept take 600. A cut counted in units would stop after 150 letters.
    EXPECT_EQ(BrainError::http(400, accented).description(), QStringLiteral("HTTP 400: ") + accented.left(600));

    // CR LF is one character: the body is not split at it.
    const QString crlf = QStringLiteral("first\r\nsecond\r\n");
    EXPECT_EQ(BrainError::http(400, crlf).description(), QStringLiteral("HTTP 400: ") + crlf);

    EXPECT_EQ(BrainError::decoding("bad").description(), QStringLiteral("Unexpected response from the provider: bad"));
    EXPECT_EQ(BrainError::unavailable("Gone.").description(), QStringLiteral("Gone."));
    EXPECT_EQ(BrainError::cancelled().description(), QStringLiteral("Cancelled."));
}

TEST(RetrievedChunkTests, IdKindsAndDocuments)
{
    const auto chunk = [](const char* path, int ordinal = 0) {
        return RetrievedChunk{QString::fromUtf8(path), "T", ordinal, "text", 1};
    };
    EXPECT_EQ(chunk("a.md").id(), QStringLiteral("a.md#0"));
    EXPECT_EQ(chunk("Projects/Plan.md", 3).id(), QStringLiteral("Projects/Plan.md#3"));
    // The extension is compared without regard to case. A path with no extension, or one such as
    // json that is not a known document kind, has no label or kind.
    EXPECT_EQ(chunk("Web/Page.HTML").documentLabel(), QStringLiteral("web page"));
    EXPECT_EQ(chunk("style.css").documentLabel(), QStringLiteral("stylesheet"));
    EXPECT_EQ(chunk("a.md").documentLabel(), std::nullopt);
    EXPECT_EQ(chunk("README").documentLabel(), std::nullopt);
    EXPECT_EQ(chunk("data.json").sourceKind(), std::nullopt);
    // One document among the chunks is enough; an empty list has none.
    EXPECT_TRUE(RetrievedChunk::includesDocuments({chunk("a.md"), chunk("Web/Page.HTML")}));
    EXPECT_FALSE(RetrievedChunk::includesDocuments({chunk("a.md"), chunk("data.json")}));
    EXPECT_FALSE(RetrievedChunk::includesDocuments({}));
}

TEST(VectorMathTests, Cosine)
{
    EXPECT_DOUBLE_EQ(VectorMath::cosine({1, 0}, {0, 1}), 0);
    // Parallel vectors: the dot product is 2 + 8 = 10 and the lengths multiply to √5 · √20 = 10,
    // which gives 1.
    EXPECT_DOUBLE_EQ(VectorMath::cosine({1, 2}, {2, 4}), 1);
    // Empty vectors, unequal lengths and a zero vector give 0, so callers get a usable number
    // where the division would otherwise be by zero or the pairs would not line up.
    EXPECT_DOUBLE_EQ(VectorMath::cosine({}, {}), 0);
    EXPECT_DOUBLE_EQ(VectorMath::cosine({1}, {1, 2}), 0);
    EXPECT_DOUBLE_EQ(VectorMath::cosine({0, 0}, {1, 1}), 0);
    EXPECT_NEAR(VectorMath::cosine({1, 0}, {-1, 0}), -1, 1e-12);
}

TEST(BrainEventStreamTests, DeliversInOrderThenEndsOnce)
{
    BrainEventStream stream = BrainEventStream::start([](BrainEventSink& sink) {
        sink.yield(BrainEvent::makeText("a"));
        sink.yield(BrainEvent::makeUsage(1, 2));
        sink.yield(BrainEvent::makeDone(QStringLiteral("end_turn")));
    });
    std::vector<BrainEvent> events;
    // A null result means that the stream ended without an error; the events themselves arrive
    // through the argument.
    EXPECT_EQ(stream.collect(events), nullptr);
    EXPECT_EQ(events, (std::vector<BrainEvent>{BrainEvent::makeText("a"), BrainEvent::makeUsage(1, 2),
                                               BrainEvent::makeDone(QStringLiteral("end_turn"))}));
    // Reading past the end is allowed and reports the end again instead of blocking.
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(BrainEventStreamTests, ErrorFollowsDeliveredEventsAndRepeats)
{
    BrainEventStream stream = BrainEventStream::start([](BrainEventSink& sink) {
        sink.yield(BrainEvent::makeText("part"));
        throw BrainError::unavailable("Broke.");
    });
    EXPECT_EQ(stream.next(), BrainEvent::makeText("part"));
    // The error waits behind the event already yielded, and it is not used up by being thrown: the
    // second read below has to throw the same one.
    EXPECT_THROW(stream.next(), BrainError);
    try {
        stream.next();
        FAIL();
    } catch (const BrainError& error) {
        EXPECT_EQ(error, BrainError::unavailable("Broke."));
    }
}

TEST(BrainEventStreamTests, CancelStopsTheProducer)
{
    BrainEventStream stream = BrainEventStream::start([](BrainEventSink& sink) {
        sink.yield(BrainEvent::makeText("first"));
        while (true) {
            // The loop has no other exit, so cancellation works only because the producer asks for
            // it. The producer must also run apart from the reader, or the first event could not
            // be read while this loop is still going.
            sink.throwIfCancelled();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(stream.next(), BrainEvent::makeText("first"));
    stream.cancel();
    try {
        stream.next();
        FAIL();
    } catch (const BrainError& error) {
        // A cancelled stream ends with an error of its own kind, so a reader can tell it from a
        // reply that finished normally.
        EXPECT_EQ(error.kind(), BrainError::Kind::cancelled);
    }
}

TEST(BrainEventStreamTests, FailedStreamAndTimeout)
{
    BrainEventStream failed = BrainEventStream::failed(BrainError::missingAPIKey("Claude"));
    EXPECT_THROW(failed.next(), BrainError);

    // Declared before the stream whose producer refers to it, so that it is destroyed after the
    // stream.
    std::atomic<bool> release{false};
    BrainEventStream slow = BrainEventStream::start([&release](BrainEventSink& sink) {
        // The cancellation check gives the producer a way out even if the flag is never set.
        while (!release && !sink.isCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    bool timedOut = false;
    // A timeout and a finished stream both return nullopt; only the flag tells them apart. The
    // timeout does not end the stream, which is read again below.
    EXPECT_EQ(slow.next(std::chrono::milliseconds(5), timedOut), std::nullopt);
    EXPECT_TRUE(timedOut);
    release = true;
    EXPECT_EQ(slow.next(), std::nullopt);
}

// A provider whose stream replays a fixed reply, for the default structured choice.
class ScriptedProvider : public BrainProvider {
public:
    explicit ScriptedProvider(std::function<void(BrainEventSink&)> script) : m_script(std::move(script)) {}
    BrainProviderID id() const override { return BrainProviderID::custom; }
    QString displayName() const override { return "Scripted"; }
    bool isConfigured() const override { return true; }
    std::vector<BrainModel> models() const override { return {}; }
    BrainEventStream stream(const BrainRequest& request, const QString&) const override
    {
        // Kept before the script starts, so a test can inspect what choose sent even when the
        // script throws. The member is mutable because stream is const, and each call overwrites
        // the previous request.
        lastRequest = request;
        return BrainEventStream::start(m_script);
    }
    mutable BrainRequest lastRequest;

private:
    std::function<void(BrainEventSink&)> m_script;
};

TEST(DefaultChoiceTests, AsksForJsonAndParsesTheReply)
{
    // The JSON is split across two text events, wrapped in a code fence and preceded by thinking,
    // so choose has to join the text and leave the thinking out before it parses.
    ScriptedProvider provider([](BrainEventSink& sink) {
        sink.yield(BrainEvent::makeThinking("hmm"));
        sink.yield(BrainEvent::makeText("```json\n{\"folder\": "));
        sink.yield(BrainEvent::makeText("\"archive/\"}\n```"));
        sink.yield(BrainEvent::makeDone(std::nullopt));
    });
    const ChoiceQuestion question{"File it.", "Note text", {{"folder", "where", {"Projects", "Archive"}}}, 0.1};
    const ChoiceAnswer answer = provider.choose(question, "m");
    // The reply says "archive/", but the pick is the folder as the question spells it: case and
    // the trailing slash are ignored.
    EXPECT_EQ(answer.picks.value("folder"), QStringLiteral("Archive"));
    EXPECT_EQ(provider.lastRequest.maxTokens, 320);
    // The system prompt is the question's instructions, a blank line and the reply format for its
    // slots; the note text is not part of it.
    EXPECT_EQ(provider.lastRequest.system,
              QStringLiteral("File it.\n\nReply with ONLY a JSON object, no prose: {\"folder\": \"<one of the "
                             "folders, exactly as written>\"}."));
    EXPECT_EQ(provider.lastRequest.temperature, 0.1);
}

TEST(DefaultChoiceTests, ProviderErrorsMapToChoiceErrors)
{
    const auto failWith = [](BrainError error) {
        // The error is captured by copy because the script runs after this lambda has returned,
        // when its parameter no longer exists.
        return ScriptedProvider([error](BrainEventSink&) { throw error; });
    };
    const ChoiceQuestion question{"", "", {{"folder", "", {"A"}}}, 0};
    EXPECT_THROW(failWith(BrainError::http(503, "")).choose(question, ""), ChoiceError);
    try {
        // A 400 becomes tooLong only when its body speaks of the context, here with a capital C.
        // The other 400 below passes through unchanged, so its message still reaches the caller.
        failWith(BrainError::http(400, "maximum Context exceeded")).choose(question, "");
        FAIL();
    } catch (const ChoiceError& error) {
        EXPECT_EQ(error, ChoiceError::tooLong());
    }
    try {
        failWith(BrainError::http(400, "unknown model")).choose(question, "");
        FAIL();
    } catch (const BrainError& error) {
        EXPECT_EQ(error, BrainError::http(400, "unknown model"));
    }
    // A rejected key and a cancellation are not turned into choice errors; the caller sees them as
    // the provider raised them.
    EXPECT_THROW(failWith(BrainError::http(401, "x")).choose(question, ""), BrainError);
    EXPECT_THROW(failWith(BrainError::cancelled()).choose(question, ""), BrainError);
}

TEST(ChoiceParserTests, Match)
{
    const QStringList folders{"Projects", "Archive"};
    EXPECT_EQ(ChoiceParser::match("Projects/", folders), QStringLiteral("Projects"));
    // List dashes and backticks around a name are stripped before it is compared.
    EXPECT_EQ(ChoiceParser::match("- `Archive`", folders), QStringLiteral("Archive"));
    EXPECT_EQ(ChoiceParser::match("  ", folders), std::nullopt);
    // The last path component alone fits both folders, so there is no pick; the full path on the
    // next line settles it.
    EXPECT_EQ(ChoiceParser::match("Notes", {"Work/Notes", "Personal/Notes"}), std::nullopt);
    EXPECT_EQ(ChoiceParser::match("work/notes", {"Work/Notes", "Personal/Notes"}), QStringLiteral("Work/Notes"));
    // A shortened name counts only if it fits a single folder: "Arch" begins Archive alone, while
    // "Ar" begins both.
    EXPECT_EQ(ChoiceParser::match("Arch", {"Archive", "Art"}), QStringLiteral("Archive"));
    EXPECT_EQ(ChoiceParser::match("Ar", {"Archive", "Art"}), std::nullopt);
}

TEST(ChoiceParserTests, ParseFallbacksAndFailure)
{
    const std::vector<ChoiceSlot> one{{"folder", "", {"Projects", "Archive"}}};
    EXPECT_EQ(ChoiceParser::parse(R"({"Folder": "Archive"})", one).picks.value("folder"), "Archive");
    // With a single slot the key does not matter, since the value can belong nowhere else.
    EXPECT_EQ(ChoiceParser::parse(R"({"answer": "Archive"})", one).picks.value("folder"), "Archive");
    EXPECT_EQ(ChoiceParser::parse("Archive", one).picks.value("folder"), "Archive");
    // Without JSON, a line that consists of a folder name is accepted even when prose comes before
    // it.
    EXPECT_EQ(ChoiceParser::parse("I think so.\n- `Archive`", one).picks.value("folder"), "Archive");
    EXPECT_EQ(ChoiceParser::parse(R"({"folder": {"path": "Projects"}})", one).picks.value("folder"), "Projects");
    try {
        // A folder named in the middle of a sentence is not taken as a pick. The error keeps the
        // whole reply, so it can be shown or logged.
        ChoiceParser::parse("It could go in Archive maybe.", one);
        FAIL();
    } catch (const ChoiceError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("The model's answer didn't name a folder for folder."));
        EXPECT_EQ(error.raw(), QStringLiteral("It could go in Archive maybe."));
    }
    const std::vector<ChoiceSlot> two{{"a", "", {"X"}}, {"b", "", {"Y"}}};
    // With two slots an unknown key is no longer accepted, even though only slot a offers X.
    EXPECT_THROW(ChoiceParser::parse(R"({"answer": "X"})", two), ChoiceError);
    const std::vector<ChoiceSlot> three{{"a", "", {"X"}}, {"b", "", {"Y"}}, {"c", "", {"Z"}}};
    // The object is found after leading prose. "nope" matches no folder, so b is left out while a
    // and c are kept: a partial answer is returned, not an error.
    const ChoiceAnswer partial = ChoiceParser::parse(R"(sure: {"a": "X", "c": "Z", "b": "nope"})", three);
    EXPECT_EQ(partial.picks, (QMap<QString, QString>{{"a", "X"}, {"c", "Z"}}));
    // No slots give an empty object and the general sentence about values, which the prompt for a
    // single slot leaves out.
    EXPECT_EQ(ChoiceParser::replyInstructions({}),
              QStringLiteral("Reply with ONLY a JSON object, no prose: {}. Every value must be one of the folders "
                             "exactly as written."));
}

} // namespace
