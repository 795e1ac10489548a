// The on-device embedder over a scripted sentence model: sentence sums, the whole-text retry, failure
// counting and switch-off, and what a text without a vector gets.

#include "Index/BrainError.h"
#include "Index/LocalEmbedding.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <stdexcept>

namespace vesk {
namespace {

// Answers by sentence text: a fixed vector, none, a vector of the wrong length, or a throw.
class FakeModel final : public SentenceModel {
public:
    QString name() const override { return QStringLiteral("fake-1"); }
    int dimensions() const override { return 2; }
    std::optional<std::vector<double>> vector(const QString& text) const override
    {
        std::lock_guard guard(m_mutex);
        asked.append(text);
        if (!script.empty()) {
            const QString act = script.front();
            script.pop_front();
            if (act == u"throw")
                throw std::runtime_error("model failure");
            if (act == u"ok")
                return std::vector<double>{1, 1};
        }
        if (text.startsWith(u"Three"))
            return std::vector<double>{3, 0};
        if (text.startsWith(u"Four"))
            return std::vector<double>{0, 4};
        if (text.startsWith(u"Wrong"))
            return std::vector<double>{1, 2, 3};
        if (text.contains(u"Silent"))
            return std::nullopt;
        return std::vector<double>{1, 0};
    }
    mutable std::deque<QString> script;
    mutable QStringList asked;

private:
    mutable std::mutex m_mutex;
};

struct Fixture {
    std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();
    LocalEmbedding embedder{QStringLiteral("en"), [m = model](const QString&) { return m; }};
};

TEST(LocalEmbedding, IdentityAndNoModel)
{
    Fixture f;
    EXPECT_EQ(f.embedder.id(), QStringLiteral("nl-sentence-en@2:fake-1"));
    EXPECT_TRUE(f.embedder.isConfigured());
    EXPECT_EQ(LocalEmbedding(QStringLiteral("en")).id(), QStringLiteral("nl-sentence-en@512:vesk-lexical-1"));

    LocalEmbedding none(QStringLiteral("fr"), [](const QString&) { return nullptr; });
    EXPECT_FALSE(none.isConfigured());
    EXPECT_EQ(none.dimensions(), 0);
    EXPECT_TRUE(none.id().endsWith(u'0'));
    try {
        none.embed({QStringLiteral("Bonjour.")});
        FAIL() << "no model must fail";
    } catch (const BrainError& error) {
        EXPECT_EQ(error.kind(), BrainError::Kind::unavailable);
        EXPECT_EQ(error.description(),
                  QStringLiteral("This computer has no text model for French, so semantic search is off for these "
                                 "notes. Everything else in Vesk still works, and keyword search is unaffected."));
    }
}

TEST(LocalEmbedding, SumsSentencesAndScalesToUnitLength)
{
    Fixture f;
    const auto vectors = f.embedder.embed({QStringLiteral("Three apples. Four pears."), QStringLiteral("Three only."),
                                           QStringLiteral("Wrong size. Four left."), QString()});
    ASSERT_EQ(vectors.size(), 4u);
    EXPECT_EQ(vectors[0], (std::vector<float>{0.6f, 0.8f}));
    EXPECT_EQ(vectors[1], (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(vectors[2], (std::vector<float>{0.0f, 1.0f})); // the wrong-length sentence is left out
    EXPECT_TRUE(vectors[3].empty());                          // no text: no vector, and no model call
    EXPECT_FALSE(f.model->asked.contains(QString()));

    EXPECT_EQ(LocalEmbedding::normalised({3, 4}), (std::vector<float>{0.6f, 0.8f}));
    EXPECT_EQ(LocalEmbedding::normalised({0, 0}), (std::vector<float>{0, 0}));
    EXPECT_TRUE(LocalEmbedding::normalised({}).empty());
    EXPECT_EQ(LocalEmbedding::sentences(QStringLiteral("  One here.  Two there!\n\nThree?  ")),
              (QStringList{"One here.", "Two there!", "Three?"}));
}

TEST(LocalEmbedding, WholeTextIsTriedOnceWhenNoSentenceGivesAVector)
{
    Fixture f;
    // Both sentences are silent; the whole text is asked once more and is silent too: an empty vector,
    // never zeros, so the chunk stays unembedded and is asked for again later.
    const auto vectors = f.embedder.embed({QStringLiteral("Silent one. Silent two.")});
    EXPECT_TRUE(vectors[0].empty());
    EXPECT_EQ(f.model->asked, (QStringList{"Silent one.", "Silent two.", "Silent one. Silent two."}));
}

TEST(LocalEmbedding, EightFailuresInARowSwitchItOff)
{
    Fixture f;
    // Seven failures, a success, seven more: still on.
    for (int i = 0; i < 7; ++i)
        f.model->script.push_back("throw");
    f.model->script.push_back("ok");
    for (int i = 0; i < 7; ++i)
        f.model->script.push_back("throw");
    QStringList texts;
    for (int i = 0; i < 15; ++i)
        texts.append(QStringLiteral("Sentence %1.").arg(i));
    std::vector<std::vector<float>> vectors = f.embedder.embed(texts);
    EXPECT_FALSE(f.embedder.isDisabled());
    EXPECT_TRUE(vectors[0].empty()); // each failed text is tried twice (sentence, then whole text)

    // The eighth failure in a row switches it off; the batch under way completes with empty vectors.
    Fixture g;
    for (int i = 0; i < 8; ++i)
        g.model->script.push_back("throw");
    vectors = g.embedder.embed({QStringLiteral("A."), QStringLiteral("B."), QStringLiteral("C."),
                                QStringLiteral("D."), QStringLiteral("E.")});
    EXPECT_TRUE(g.embedder.isDisabled());
    ASSERT_EQ(vectors.size(), 5u);
    for (const auto& v : vectors)
        EXPECT_TRUE(v.empty());
    EXPECT_EQ(g.model->asked.size(), 8); // nothing asked after the switch-off
    try {
        g.embedder.embed({QStringLiteral("Later.")});
        FAIL() << "a switched-off embedder must fail";
    } catch (const BrainError& error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("On-device semantic search stopped responding and has been switched off for this "
                                 "session. Keyword search is unaffected. Restarting Vesk re-enables it."));
    }
}

TEST(LocalEmbedding, StopsWhenCancelled)
{
    Fixture f;
    std::stop_source stop;
    stop.request_stop();
    try {
        f.embedder.embed({QStringLiteral("One.")}, stop.get_token());
        FAIL();
    } catch (const BrainError& error) {
        EXPECT_EQ(error.kind(), BrainError::Kind::cancelled);
    }
}

} // namespace
} // namespace vesk
