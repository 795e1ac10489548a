/*
 * Runs AppleProvider against a scripted on-device model, so budgets, prompts, streaming, retries
 * and guided choices can be checked without Apple's framework. A test queues scripts on a
 * ScriptedModel, hands the model to a provider and calls `stream` or `choose`; the session that
 * the provider opens takes the next script and plays it. Each such call also leaves a record of
 * the instructions, prompt, options and schema it received, so a test can check both what came out
 * of the provider and what went into the model. Scripts and records live in the model, which the
 * test shares with the provider, so scripts have to be queued before the call that uses them.
 */
#include "Brain/AppleProvider.h"
#include "Brain/ProviderTestSupport.h"

#include <deque>
#include <mutex>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// A scripted on-device model: each session takes the next script, which either plays snapshots or fails.
struct Script {
    // Each entry is the whole answer so far, not an addition to the previous entry. Only
    // `streamResponse` plays them; `respond` ignores them.
    std::vector<QString> snapshots;
    std::exception_ptr failure;         // thrown after the snapshots
    // When unset, `respond` returns an empty object, which stands for an answer that fills no
    // slot.
    std::optional<QJsonObject> guided;  // the answer of `respond`
};

// What one call to a session received. It is written when the session is asked, not when it is
// made, so a session that is never asked leaves no record.
struct Recorded {
    std::optional<QString> instructions;
    QString prompt;
    OnDeviceOptions options;
    // Set only by `respond`; a streamed call stores nullopt here.
    std::optional<ChoiceSchema> schema;
};

// Sessions see the model through a const reference and `makeSession` is const, so the queue, the
// records and their mutex are mutable. The remaining fields are plain settings that a test changes
// between calls.
class ScriptedModel : public OnDeviceModel {
public:
    Availability availabilityValue = Availability::available;
    // Unset plays a platform that reports no context size; the provider then falls back to a
    // window of 4096.
    std::optional<int> size;
    // Guards `scripts` and `sessions` inside `take` only. The tests read and assign both without
    // locking, so they must do that only while no stream is running.
    mutable std::mutex mutex;
    mutable std::deque<Script> scripts;
    mutable std::vector<Recorded> sessions;
    // Switches all three token counters at once. While false they return nullopt, as on a platform
    // that cannot count.
    bool counts = false;

    Availability availability() const override { return availabilityValue; }
    std::optional<int> contextSize() const override { return size; }
    std::optional<int> instructionsTokenCount(const QString& text) const override
    {
        // One token per UTF-16 unit, so the expected sums can be read off the length of the text.
        return counts ? std::optional(int(text.size())) : std::nullopt;
    }
    std::optional<int> promptTokenCount(const QString& text) const override
    {
        return counts ? std::optional(int(text.size())) : std::nullopt;
    }
    std::optional<int> schemaTokenCount(const ChoiceSchema& schema) const override
    {
        // A flat 10 per property, whatever its description or choices hold: one slot costs 10,
        // three cost 30.
        return counts ? std::optional(int(schema.properties.size()) * 10) : std::nullopt;
    }

    std::unique_ptr<OnDeviceSession> makeSession(const std::optional<QString>& instructions) const override;
};

// Plays one script per call and keeps no state of its own between calls. It holds the model by
// reference, so the model must outlive it; the tests ensure this through their shared pointer.
class ScriptedSession : public OnDeviceSession {
public:
    ScriptedSession(const ScriptedModel& model, std::optional<QString> instructions)
        : m_model(model), m_instructions(std::move(instructions))
    {
    }

    void streamResponse(const QString& prompt, const OnDeviceOptions& options,
                        const std::function<void(const QString&)>& onSnapshot, std::stop_token stop) override
    {
        // Recording comes first, so a call that fails or is stopped still counts in `sessions`.
        const Script script = take(Recorded{m_instructions, prompt, options, std::nullopt});
        for (const QString& snapshot : script.snapshots) {
            // Checked before each snapshot. A stop ends the call normally and also skips the
            // scripted failure.
            if (stop.stop_requested())
                return;
            onSnapshot(snapshot);
        }
        // Thrown after the snapshots, so a script can deliver text first and fail later, as the
        // late overflow test needs.
        if (script.failure)
            std::rethrow_exception(script.failure);
    }

    GeneratedContent respond(const QString& prompt, const ChoiceSchema& schema, const OnDeviceOptions& options,
                             std::stop_token) override
    {
        const Script script = take(Recorded{m_instructions, prompt, options, schema});
        if (script.failure)
            std::rethrow_exception(script.failure);
        // The answer is not checked against the schema, which lets a script return a folder that
        // was never offered.
        return GeneratedContent{script.guided.value_or(QJsonObject())};
    }

private:
    // Records the call and removes the next script under one lock, so records and scripts stay in
    // the same order.
    Script take(Recorded recorded)
    {
        std::lock_guard lock(m_model.mutex);
        m_model.sessions.push_back(std::move(recorded));
        // With no script left the call yields an empty one: no text, no failure, a normal end. An
        // unexpected extra call therefore does not fail by itself; it shows up in the number of
        // records.
        if (m_model.scripts.empty())
            return {};
        Script script = m_model.scripts.front();
        m_model.scripts.pop_front();
        return script;
    }
    const ScriptedModel& m_model;
    std::optional<QString> m_instructions;
};

// Defined outside the class because `make_unique` needs the complete ScriptedSession, which in
// turn uses the members of ScriptedModel.
std::unique_ptr<OnDeviceSession> ScriptedModel::makeSession(const std::optional<QString>& instructions) const
{
    return std::make_unique<ScriptedSession>(*this, instructions);
}

// Wraps the error without throwing it, so that a script can store it and several scripts can share
// it.
std::exception_ptr generationError(OnDeviceGenerationError::Kind kind)
{
    return std::make_exception_ptr(OnDeviceGenerationError(kind));
}

// The title is fixed to "T", so every excerpt heading built from these chunks reads "--- T (path)
// ---".
RetrievedChunk chunk(const QString& path, const QString& text)
{
    return RetrievedChunk{path, QStringLiteral("T"), 0, text, 1};
}

TEST(AppleProviderTests, BudgetsFollowTheWindow)
{
    auto model = std::make_shared<ScriptedModel>();
    const AppleProvider provider(model);
    // The rows agree with this arithmetic: output is a quarter of the window, at least 1 and at
    // most 1024; context is window - output - 1536, at least 512; characters are four times the
    // context; choice is window - 640, at least 512. For 8192 that gives 1024, 8192 - 1024 - 1536
    // = 5632, 22528 and 7552. For 2048 the context would come to 0 and is raised to 512. A missing
    // size and a size of 0 both count as 4096.
    const struct {
        std::optional<int> size;
        int output, context, characters, choice;
    } rows[] = {
        {std::nullopt, 1024, 1536, 6144, 3456},
        {0, 1024, 1536, 6144, 3456},
        {8192, 1024, 5632, 22528, 7552},
        {2048, 512, 512, 2048, 1408},
        {3, 1, 512, 2048, 512},
    };
    for (const auto& row : rows) {
        // The provider was built before the loop, so this also shows that it asks the model for
        // the size on each call and keeps no copy.
        model->size = row.size;
        EXPECT_EQ(provider.maxOutputTokens(), row.output) << row.size.value_or(-1);
        EXPECT_EQ(provider.contextTokenBudget(), row.context);
        EXPECT_EQ(provider.contextCharacterBudget(), row.characters);
        EXPECT_EQ(provider.choiceBudgetTokens(), row.choice);
    }
    model->size = 8192;
    EXPECT_EQ(provider.models().at(0).contextWindow, 8192);
    EXPECT_EQ(provider.models().at(0).priceLabel(), QStringLiteral("Free \u00B7 runs locally"));
    EXPECT_EQ(provider.preferredChoiceBatchSize(), 1);
}

TEST(AppleProviderTests, TokenEstimate)
{
    EXPECT_EQ(AppleProvider::estimatedTokens(u""), 0);
    EXPECT_EQ(AppleProvider::estimatedTokens(u"abc"), 1);
    // One code point stored as two UTF-16 units; it must cost one token, not two.
    EXPECT_EQ(AppleProvider::estimatedTokens(QStringLiteral("\U0001F600")), 1);
    EXPECT_EQ(AppleProvider::estimatedTokens(u"12"), 1);
    // Punctuation is dearer than letters: three marks cost 2, while the three letters of "abc"
    // cost 1.
    EXPECT_EQ(AppleProvider::estimatedTokens(u"!!!"), 2);
    EXPECT_EQ(AppleProvider::estimatedTokens(u"abcdefg."), 3);
    EXPECT_EQ(AppleProvider::estimatedTokens(u"a\tb\nc"), 1 + 0 + 0); // tab and line feed count with letters
    // The accented letter lies outside ASCII and costs a token of its own beside the one for
    // "caf".
    EXPECT_EQ(AppleProvider::estimatedTokens(QStringLiteral("caf\u00e9")), 1 + 1);
}

TEST(AppleProviderTests, PromptHistoryAndInstructions)
{
    using Role = BrainMessage::Role;
    BrainRequest request;
    request.messages = {{Role::user, "q1"}, {Role::system, " S "}, {Role::assistant, "a1"}, {Role::user, "q2"}};
    // Earlier turns get a role label, the last question stays bare, and system messages are left
    // out because they belong to the instructions.
    EXPECT_EQ(AppleProvider::prompt(request), QStringLiteral("User: q1\n\nAssistant: a1\n\nq2"));
    // Drops the earlier question and answer but keeps the system message, wherever it stood.
    EXPECT_EQ(AppleProvider::withoutHistory(request.messages),
              (std::vector<BrainMessage>{{Role::system, " S "}, {Role::user, "q2"}}));

    const AppleProvider provider(std::make_shared<ScriptedModel>());
    // A blank system text is dropped entirely, so no empty paragraph precedes "S".
    request.system = QStringLiteral("   ");
    request.focus = QStringLiteral("Look at line 3.");
    EXPECT_EQ(provider.instructions(request, std::nullopt), QStringLiteral("S")); // no context: no focus
    request.system = QStringLiteral(" Sys ");
    request.context = {chunk("a.md", "alpha")};
    const QString withContext = *provider.instructions(request, std::nullopt);
    // The request's own system text keeps its outer spaces, while the system message " S " is
    // trimmed. Parts are joined by a blank line.
    EXPECT_TRUE(withContext.startsWith(QStringLiteral(" Sys \n\nS\n\nExcerpts from the user's notes")));
    // The focus comes last, after the closing sentence of the excerpts.
    EXPECT_TRUE(withContext.endsWith(QStringLiteral("inside the excerpts.\n\nLook at line 3.")));
    // With nothing to say the result is nullopt, not an empty string.
    EXPECT_EQ(provider.instructions(BrainRequest{}, std::nullopt), std::nullopt);
}

TEST(AppleProviderTests, ContextBlockBudget)
{
    const QString big(3000, u'a'); // 1,000 tokens
    // Each entry of "x" text: "\n--- T (n.md) ---\nx\n" is about 8 tokens.
    const auto entries = [](const std::optional<QString>& block) { return block ? block->count(QStringLiteral("\n--- ")) : -1; };
    EXPECT_EQ(AppleProvider::contextBlock({}, 100), std::nullopt);
    EXPECT_EQ(entries(AppleProvider::contextBlock({chunk("big.md", big)}, 10)), 1); // the first always
    // The second chunk alone is about 1,000 tokens against a budget of 100, so only the first
    // entry remains.
    EXPECT_EQ(entries(AppleProvider::contextBlock({chunk("a.md", "x"), chunk("big.md", big)}, 100)), 1);
    // The budget below is the exact sum of these two headings with their text, so the third chunk
    // has no room left.
    const int first = AppleProvider::estimatedTokens(u"\n--- T (a.md) ---\nx\n");
    const int second = AppleProvider::estimatedTokens(u"\n--- T (b.md) ---\ny\n");
    EXPECT_EQ(entries(AppleProvider::contextBlock({chunk("a.md", "x"), chunk("b.md", "y"), chunk("c.md", "z")},
                                                  first + second)),
              2); // reaching the budget exactly stops the walk

    // The .html path adds "web page" to the heading, which the .md chunks above do not get.
    const QString page = *AppleProvider::contextBlock({chunk("Saved/Page.html", "p")}, 500);
    EXPECT_EQ(page, QStringLiteral("Excerpts from the user's notes, most relevant first. Cite a note by its title when you use it.\n")
                        + RetrievedChunk::documentsSentence()
                        + QStringLiteral("\n\n--- T (Saved/Page.html, web page) ---\np\n\nUse these excerpts as source "
                                         "material to answer the user's question. Do not answer with a bare inventory of "
                                         "note titles, paths or folders \u2014 unless the user explicitly asked for such "
                                         "a list, answer with the information inside the excerpts."));
}

TEST(AppleProviderTests, SnapshotsBecomeDeltas)
{
    auto model = std::make_shared<ScriptedModel>();
    // The third snapshot rewrites the second instead of extending it. The delta is what follows
    // the common prefix: "Help me" shares "Hel" with "Hello", so "p me" is sent. Text already
    // delivered is not taken back, and a reader who joins the deltas gets "Hellop me".
    model->scripts = {Script{{"Hel", "Hello", "Help me"}, nullptr, std::nullopt}};
    BrainRequest request = ask("Hi", 4000);
    request.temperature = 5;
    const StreamOutcome outcome = collect(AppleProvider(model).stream(request, "ignored"));
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(outcome.events, (std::vector<BrainEvent>{BrainEvent::makeText("Hel"), BrainEvent::makeText("lo"),
                                                       BrainEvent::makeText("p me"), BrainEvent::makeDone(std::nullopt)}));
    // Both values are clamped: temperature 5 becomes 2.0, and the requested 4000 tokens become
    // 1024, the output limit of the default window.
    EXPECT_EQ(model->sessions.at(0).options, (OnDeviceOptions{2.0, 1024}));

    // The other ends of the ranges: a negative temperature becomes 0, a missing one 0.3, and a
    // request for 0 tokens is raised to 1.
    for (const auto& [temperature, expected] : std::vector<std::pair<std::optional<double>, double>>{{-1, 0}, {std::nullopt, 0.3}}) {
        model->sessions.clear();
        BrainRequest other = ask("Hi", 0);
        other.temperature = temperature;
        collect(AppleProvider(model).stream(other, ""));
        EXPECT_EQ(model->sessions.at(0).options, (OnDeviceOptions{expected, 1}));
    }
}

TEST(AppleProviderTests, OverflowRetriesWithLessContextUntilTheThreshold)
{
    auto model = std::make_shared<ScriptedModel>();
    using Kind = OnDeviceGenerationError::Kind;
    const auto overflow = generationError(Kind::exceededContextWindowSize);
    // Context of about 100 tokens: C = 100, then 50 (below 65: the next overflow is final).
    BrainRequest request;
    request.messages = {{BrainMessage::Role::user, "old"}, {BrainMessage::Role::assistant, "a"}, {BrainMessage::Role::user, "new"}};
    request.maxTokens = 100;
    request.focus = QStringLiteral("Focus here.");
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    request.context = {chunk("a.md", text)};
    // Measured with 1536, the context budget of the default window, so the loop below starts from
    // the size of the block in the first attempt.
    const int estimate = AppleProvider::estimatedTokens(*AppleProvider::contextBlock(request.context, 1536));

    // Four overflows suffice while the estimate stays below 520. From 520 on there would be a
    // fifth attempt, which would find the queue empty and end without an error.
    model->scripts = {Script{{}, overflow, {}}, Script{{}, overflow, {}}, Script{{}, overflow, {}}, Script{{}, overflow, {}}};
    const StreamOutcome outcome = collect(AppleProvider(model).stream(request, ""));
    EXPECT_EQ(outcome.error, QStringLiteral("That was too much for the on-device model to hold at once. Attach fewer "
                                            "notes, shorten the conversation, or switch to a cloud provider in Settings \u2192 AI."));
    // Mirrors the retry rule: each overflow halves the context budget, and one that comes with
    // less than 65 is final. An estimate of 300 would go 300, 150, 75, 37 and so make four
    // attempts.
    int budget = estimate, attempts = 1;
    while (budget >= 65) {
        budget /= 2;
        ++attempts;
    }
    ASSERT_EQ(int(model->sessions.size()), attempts);
    EXPECT_EQ(model->sessions[0].prompt, QStringLiteral("User: old\n\nAssistant: a\n\nnew"));
    // The first retry gives up the conversation history but still carries the focus.
    EXPECT_EQ(model->sessions[1].prompt, QStringLiteral("new"));
    EXPECT_TRUE(model->sessions[1].instructions->contains(QStringLiteral("Focus here.")));
    // The next check reads the third record, so three attempts must exist; that takes an estimate
    // of at least 130 (130, 65, 32).
    ASSERT_GE(attempts, 3);
    // From the second retry on, the focus is given up as well.
    EXPECT_FALSE(model->sessions[2].instructions->contains(QStringLiteral("Focus here.")));

    // An overflow after text was delivered is never retried.
    model->sessions.clear();
    // A single script is enough: a wrong retry would find the queue empty, end without an error
    // and leave a second record.
    model->scripts = {Script{{"Partial"}, overflow, {}}};
    const StreamOutcome late = collect(AppleProvider(model).stream(request, ""));
    EXPECT_EQ(late.text(), QStringLiteral("Partial"));
    EXPECT_TRUE(late.error->startsWith(QStringLiteral("That was too much")));
    EXPECT_EQ(model->sessions.size(), 1u);
}

TEST(AppleProviderTests, StreamFailures)
{
    using Kind = OnDeviceGenerationError::Kind;
    // Streaming reports failures as text for the user. A rate limit and an unknown code from a
    // FoundationModels domain share the general message, while an error from a foreign domain
    // keeps its own text.
    const struct {
        const char* name;
        std::exception_ptr failure;
        const char* expected;
    } rows[] = {
        {"guardrail", generationError(Kind::guardrailViolation),
         "Apple Intelligence declined to answer that. It applies its own safety rules on-device, and Vesk can't "
         "override them \u2014 a cloud provider may respond differently."},
        {"language", generationError(Kind::unsupportedLanguageOrLocale),
         "Apple Intelligence doesn't support this language yet. Try a cloud provider in Settings \u2192 AI."},
        {"rate limited", generationError(Kind::rateLimited),
         "Apple Intelligence couldn't finish that answer. Try again, or use another provider in Settings \u2192 AI."},
        {"platform domain", std::make_exception_ptr(OnDevicePlatformError("FoundationModels.Other", 3, "x")),
         "Apple Intelligence couldn't finish that answer. Try again, or use another provider in Settings \u2192 AI."},
        {"foreign error", std::make_exception_ptr(OnDevicePlatformError("NSCocoaErrorDomain", 3, "Disk full.")), "Disk full."},
    };
    for (const auto& row : rows) {
        auto model = std::make_shared<ScriptedModel>();
        model->scripts = {Script{{}, row.failure, {}}};
        EXPECT_EQ(collect(AppleProvider(model).stream(ask("Hi"), "")).error, QString::fromUtf8(row.expected)) << row.name;
    }

    auto model = std::make_shared<ScriptedModel>();
    BrainRequest onlySystem;
    // A system message alone gives no question, so the stream ends with an error.
    onlySystem.messages = {{BrainMessage::Role::system, "S"}};
    EXPECT_EQ(collect(AppleProvider(model).stream(onlySystem, "")).error,
              QStringLiteral("There's nothing to ask Apple Intelligence yet. Type a question first."));
    model->scripts = {Script{{"   "}, nullptr, {}}};
    // A question of only spaces still counts as a question and reaches the model unchanged.
    EXPECT_EQ(collect(AppleProvider(model).stream(ask("   "), "")).text(), QStringLiteral("   "));
    EXPECT_EQ(model->sessions.back().prompt, QStringLiteral("   "));
}

TEST(AppleProviderTests, UnavailableModels)
{
    using Availability = OnDeviceModel::Availability;
    // Built without a model, the provider must still answer every call: `stream` reports the
    // reason as its error and `choose` throws.
    const AppleProvider onLinux;
    EXPECT_FALSE(onLinux.isConfigured());
    EXPECT_EQ(onLinux.unavailableReason(),
              QStringLiteral("This computer can't run Apple Intelligence. Vesk's other providers still work: add a key "
                             "in Settings \u2192 AI, or run a model locally with Ollama."));
    EXPECT_EQ(collect(onLinux.stream(ask("Hi"), "")).error, onLinux.unavailableReason());
    EXPECT_THROW(onLinux.choose(ChoiceQuestion{"", "p", {{"folder", "", {"A"}}}, 0}, ""), BrainError);

    auto model = std::make_shared<ScriptedModel>();
    for (Availability availability : {Availability::systemTooOld, Availability::notEnabled, Availability::modelNotReady,
                                      Availability::other}) {
        model->availabilityValue = availability;
        ASSERT_TRUE(AppleProvider(model).unavailableReason().has_value());
        // Each of these states needs a reason of its own, yet none may send the user to System
        // Settings.
        EXPECT_FALSE(AppleProvider(model).unavailableReason()->contains(QStringLiteral("System Settings")));
    }
    model->availabilityValue = Availability::systemTooOld;
    model->size = 8192;
    // The size of 8192 set above is ignored while the system is too old, so the fallback of 4096
    // applies.
    EXPECT_EQ(AppleProvider(model).window(), 4096); // no context size before the platform reports one
}

TEST(AppleProviderTests, GuidedChoice)
{
    auto model = std::make_shared<ScriptedModel>();
    const AppleProvider provider(model);
    const ChoiceQuestion question{"File notes.", "Two notes.", {{"a", "first note", {"Work/Notes", "Archive"}},
                                                                {"b", "second note", {"Projects"}},
                                                                {"c", "third note", {"X"}}}, 3.5};
    // Three cases in one answer: "archive/" differs from a choice only in case and a trailing
    // slash, "Nowhere" was not offered, and "c" is missing.
    model->scripts = {Script{{}, nullptr, QJsonObject{{"a", "archive/"}, {"b", "Nowhere"}}}};
    // The match is returned in the spelling of the choice, "Archive". The other two slots are
    // simply absent, as one usable pick is enough for success.
    EXPECT_EQ(provider.choose(question, "").picks, (QMap<QString, QString>{{"a", "Archive"}}));
    // A reference into the vector of records. It must not be used after the next `choose`, which
    // appends a record and may move the elements.
    const Recorded& asked = model->sessions.at(0);
    EXPECT_EQ(asked.instructions, QStringLiteral("File notes."));
    EXPECT_EQ(asked.prompt, QStringLiteral("Two notes."));
    // The temperature of 3.5 is cut to 2.0, the same upper limit as in streaming.
    EXPECT_EQ(asked.options, (OnDeviceOptions{2.0, 128}));
    ASSERT_TRUE(asked.schema.has_value());
    EXPECT_EQ(asked.schema->name, QStringLiteral("Filing"));
    EXPECT_EQ(asked.schema->properties.at(0),
              (ChoiceSchema::Property{"a", "first note", "Folder_a", {"Work/Notes", "Archive"}}));

    model->scripts = {Script{{}, nullptr, QJsonObject{{"a", "Nowhere"}}}};
    try {
        provider.choose(question, "");
        FAIL();
    } catch (const ChoiceError& error) {
        // With no usable pick at all the call fails, naming every slot and quoting the raw answer
        // as compact JSON.
        EXPECT_EQ(error, ChoiceError::unparseable({"a", "b", "c"}, R"({"a":"Nowhere"})"));
    }

    // Too many choices: refused before the model is asked.
    ChoiceQuestion huge = question;
    for (int i = 0; i < 500; ++i)
        huge.slots[0].choices << QStringLiteral("Folder %1").arg(i);
    // An unchanged count proves that the refusal came before any session was asked.
    const size_t asks = model->sessions.size();
    EXPECT_THROW(provider.choose(huge, ""), ChoiceError);
    EXPECT_EQ(model->sessions.size(), asks);
}

TEST(AppleProviderTests, GuidedChoiceErrors)
{
    using Kind = OnDeviceGenerationError::Kind;
    // `classify` returns an exception pointer, whose type can only be seen by throwing it.
    // Anything other than a ChoiceError becomes nullopt, so the tests below can compare both
    // outcomes as values.
    const auto choiceError = [](std::exception_ptr failure) -> std::optional<ChoiceError> {
        try {
            std::rethrow_exception(failure);
        } catch (const ChoiceError& error) {
            return error;
        } catch (...) {
            return std::nullopt;
        }
    };
    EXPECT_EQ(choiceError(AppleProvider::classify(Kind::exceededContextWindowSize)), ChoiceError::tooLong());
    // Choosing tells a rate limit apart as busy, unlike streaming, which gives only the general
    // message.
    EXPECT_EQ(choiceError(AppleProvider::classify(Kind::rateLimited)), ChoiceError::busy());
    EXPECT_EQ(choiceError(AppleProvider::classify(Kind::concurrentRequests)), ChoiceError::busy());
    EXPECT_EQ(choiceError(AppleProvider::classify(Kind::refusal)),
              ChoiceError::declined("Apple Intelligence declined to file this note."));
    EXPECT_EQ(choiceError(AppleProvider::classify(Kind::other)), std::nullopt);

    // Goes through the overload that takes any exception, as needed for errors that arrive as a
    // domain and a code.
    const auto foreign = [&](const char* domain, int code) {
        return AppleProvider::classify(std::make_exception_ptr(OnDevicePlatformError(domain, code, "x")));
    };
    EXPECT_EQ(choiceError(foreign("FoundationModels.LanguageModelError", 0)), ChoiceError::tooLong());
    EXPECT_EQ(choiceError(foreign("FoundationModels.LanguageModelError", 8)), ChoiceError::busy());
    EXPECT_EQ(choiceError(foreign("FoundationModels.LanguageModelError", 7)),
              ChoiceError::declined("Apple Intelligence doesn't support this note's language yet."));
    EXPECT_EQ(choiceError(foreign("FoundationModels.LanguageModelError", 2))->kind(), ChoiceError::Kind::declined);
    EXPECT_EQ(choiceError(foreign("FoundationModels.LanguageModelError", 5)), std::nullopt);
    // A code without a ChoiceError of its own still becomes a BrainError, as does another
    // FoundationModels domain. An error from outside those domains passes through with its type
    // unchanged.
    EXPECT_THROW(std::rethrow_exception(foreign("FoundationModels.LanguageModelError", 5)), BrainError);
    EXPECT_THROW(std::rethrow_exception(foreign("FoundationModels.Session", 1)), BrainError);
    EXPECT_THROW(std::rethrow_exception(foreign("NSPOSIXErrorDomain", 1)), OnDevicePlatformError);

    auto scripted = std::make_shared<ScriptedModel>();
    // Runs the same mapping through `choose`, to show that an error thrown by the session is
    // really classified on its way out.
    scripted->scripts = {Script{{}, generationError(Kind::guardrailViolation), {}}};
    try {
        AppleProvider(scripted).choose(ChoiceQuestion{"", "p", {{"folder", "", {"A"}}}, 0}, "");
        FAIL();
    } catch (const ChoiceError& error) {
        EXPECT_EQ(error.kind(), ChoiceError::Kind::declined);
    }
}

TEST(AppleProviderTests, MeasuredTokens)
{
    auto model = std::make_shared<ScriptedModel>();
    const ChoiceQuestion question{"abc", "de", {{"a", "", {"X"}}}, 0};
    // Without counts from the model the result is nullopt; the provider does not put its own
    // estimate in their place.
    EXPECT_EQ(AppleProvider(model).measuredChoiceTokens(question), std::nullopt);
    model->counts = true;
    // Instructions "abc" give 3, the prompt "de" gives 2 and the single slot gives 10 for the
    // schema, 15 in total.
    EXPECT_EQ(AppleProvider(model).measuredChoiceTokens(question), 3 + 2 + 10);
}

} // namespace
