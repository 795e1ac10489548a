// Vesk's own sentence model and the guard every model call goes through.

#include "Index/LexicalSentenceModel.h"
#include "VeskNLGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace vesk {
namespace {

double cosine(const std::vector<double>& a, const std::vector<double>& b)
{
    double dot = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return dot / std::sqrt(aa * bb);
}

TEST(LexicalSentenceModel, StemsCommonEnglishEndings)
{
    const struct {
        const char* word;
        const char* stem;
    } cases[] = {
        {"planned", "plan"},   {"planning", "plan"}, {"plans", "plan"},      {"studies", "study"},
        {"making", "mak"},     {"make", "mak"},      {"running", "run"},     {"filled", "fill"},
        {"classes", "class"},  {"bus", "bus"},       {"quickly", "quick"},   {"anna's", "anna"},
        {"is", "is"},          {"red", "red"},       {"sing", "sing"},       {"the", "the"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LexicalSentenceModel::stem(QString::fromUtf8(c.word)), QString::fromUtf8(c.stem)) << c.word;
}

TEST(LexicalSentenceModel, FoldsCaseAndDiacritics)
{
    EXPECT_EQ(LexicalSentenceModel::folded(QStringLiteral("Café CRÈME Straße")), QStringLiteral("cafe creme strasse"));
    // Decomposed input folds to the same text as composed input.
    EXPECT_EQ(LexicalSentenceModel::folded(QStringLiteral("Cafe\u0301")), QStringLiteral("cafe"));

    const LexicalSentenceModel model(QStringLiteral("en"));
    EXPECT_EQ(model.words(QStringLiteral("The CAFÉ's cups, 2 items!")),
              (QStringList{"the", "caf", "cup", "2", "item"}));
    // No stemming outside English.
    const LexicalSentenceModel french(QStringLiteral("fr"));
    EXPECT_EQ(french.words(QStringLiteral("Les écoles")), (QStringList{"les", "ecoles"}));
}

TEST(LexicalSentenceModel, VectorsAreUnitLengthAndStable)
{
    const LexicalSentenceModel model(QStringLiteral("en"));
    EXPECT_EQ(model.dimensions(), 512);
    const auto a = model.vector(QStringLiteral("Proofing the dough overnight in the fridge."));
    ASSERT_TRUE(a);
    ASSERT_EQ(a->size(), 512u);
    double squares = 0;
    for (double v : *a)
        squares += v * v;
    EXPECT_NEAR(squares, 1.0, 1e-12);

    // A second object computes exactly the same numbers: vectors are stored and compared across runs.
    const LexicalSentenceModel again(QStringLiteral("en"));
    EXPECT_EQ(*again.vector(QStringLiteral("Proofing the dough overnight in the fridge.")), *a);
}

TEST(LexicalSentenceModel, HashIsPinned)
{
    // The seeded hash must never change silently: vectors already stored under this model's name would no
    // longer be comparable with new ones. These values were taken from the model itself.
    const LexicalSentenceModel model(QStringLiteral("en"));
    const auto v = model.vector(QStringLiteral("tax"));
    ASSERT_TRUE(v);
    std::vector<int> nonZero;
    for (std::size_t i = 0; i < v->size(); ++i)
        if ((*v)[i] != 0)
            nonZero.push_back(int(i));
    // "tax": the unigram and the grams <ta, tax, ax>, <tax, tax>, <tax> land on seven dimensions.
    EXPECT_EQ(nonZero, (std::vector<int>{98, 154, 222, 382, 385, 398, 509}));
}

TEST(LexicalSentenceModel, SharedWordsAndPiecesScoreHigher)
{
    const LexicalSentenceModel model(QStringLiteral("en"));
    const auto query = *model.vector(QStringLiteral("how long should bread dough proof"));
    const auto related = *model.vector(QStringLiteral("The dough proofed for two hours before baking the loaf."));
    const auto unrelated = *model.vector(QStringLiteral("File the quarterly tax return before April."));
    EXPECT_GT(cosine(query, related), cosine(query, unrelated) + 0.1);
}

TEST(LexicalSentenceModel, TextsWithoutWords)
{
    const LexicalSentenceModel model(QStringLiteral("en"));
    EXPECT_FALSE(model.vector(QString()));
    EXPECT_FALSE(model.vector(QStringLiteral("  \n\t ")));
    // Symbols only still give a vector, so such a chunk is not handed out for embedding forever.
    EXPECT_TRUE(model.vector(QStringLiteral("→ ★ ✓")));
}

class ScriptedModel final : public SentenceModel {
public:
    enum class Act { answer, none, throwStd, throwInt };
    explicit ScriptedModel(Act act) : m_act(act) {}
    QString name() const override { return QStringLiteral("scripted"); }
    int dimensions() const override { return 2; }
    std::optional<std::vector<double>> vector(const QString&) const override
    {
        ++calls;
        switch (m_act) {
        case Act::answer: return std::vector<double>{1, 2};
        case Act::none: return std::nullopt;
        case Act::throwStd: throw std::runtime_error("model failed");
        case Act::throwInt: throw 42;
        }
        return std::nullopt;
    }
    mutable int calls = 0;

private:
    Act m_act;
};

TEST(VeskNLSafeVector, ContainsEveryFailureAndSkipsEmptyInput)
{
    const struct {
        const char* name;
        ScriptedModel::Act act;
        bool vector;
        bool failed;
    } cases[] = {
        {"answer", ScriptedModel::Act::answer, true, false},
        {"no answer", ScriptedModel::Act::none, false, false},
        {"standard exception", ScriptedModel::Act::throwStd, false, true},
        {"any other throw", ScriptedModel::Act::throwInt, false, true},
    };
    const QString text = QStringLiteral("text");
    for (const auto& c : cases) {
        const auto model = std::make_shared<ScriptedModel>(c.act);
        bool failed = !c.failed; // the guard must set it either way
        const auto result = VeskNLSafeVector(model, &text, &failed);
        EXPECT_EQ(result.has_value(), c.vector) << c.name;
        EXPECT_EQ(failed, c.failed) << c.name;
        EXPECT_EQ(model->calls, 1) << c.name;
        // A null flag pointer is allowed.
        EXPECT_EQ(VeskNLSafeVector(model, &text, nullptr).has_value(), c.vector) << c.name;
    }

    const auto model = std::make_shared<ScriptedModel>(ScriptedModel::Act::throwStd);
    const QString empty;
    bool failed = true;
    EXPECT_FALSE(VeskNLSafeVector(model, &empty, &failed));
    EXPECT_FALSE(failed);
    EXPECT_FALSE(VeskNLSafeVector(model, nullptr, &failed));
    EXPECT_FALSE(VeskNLSafeVector(nullptr, &text, &failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(model->calls, 0);
}

} // namespace
} // namespace vesk
