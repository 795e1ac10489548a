#pragma once

// Vesk's own sentence model: a deterministic, lexical stand-in for a platform sentence-embedding model.
//
// A sentence is folded (case and diacritics), split into words with ICU's word break, and the words are
// lightly stemmed (English only). Its vector is the signed feature hashing of the word unigrams, the word
// bigrams and the character 3- to 5-grams of each word into 512 dimensions, scaled to unit length. The hash
// is a fixed seeded 64-bit hash of UTF-16 code units, so vectors are the same across runs and machines.
//
// It matches texts that share words or word pieces; it knows nothing of meaning, so a paraphrase with
// other words is found only through what the two still share.

#include "SentenceModel.h"

#include <QStringList>

namespace vesk {

class LexicalSentenceModel final : public SentenceModel {
public:
    static constexpr int dimensionCount = 512;

    // `language` is a language code ("en"); English suffix stripping applies only to "en".
    explicit LexicalSentenceModel(QString language);

    QString name() const override;
    int dimensions() const override { return dimensionCount; }
    // Unit length; absent when the text has no word and no visible character. Thread-safe.
    std::optional<std::vector<double>> vector(const QString& text) const override;

    // The folded, stemmed words of a text, in order (what the unigrams are made of).
    QStringList words(const QString& text) const;
    // Case folding, then diacritics dropped (NFD, non-spacing marks removed, NFC).
    static QString folded(const QString& text);
    // Light English suffix stripping of one folded word.
    static QString stem(const QString& word);
    // Whether two texts share a letter group (a character 3-gram of "<word>", so a whole word of one or two
    // letters too): what a vector's similarity to another counts, apart from features of unrelated words
    // that land on the same of the 512 dimensions. Words are compared unstemmed; words that stem alike still
    // share the groups at their start.
    static bool sharesWordPiece(const QString& a, const QString& b);

private:
    QString m_language;
    bool m_english;
};

} // namespace vesk
