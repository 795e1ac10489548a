#pragma once

// The search language: words are terms, a double-quoted run is a phrase, a leading "-" negates, and the
// prefixes tag:, path:, file: and line: make filters. Parsing never fails. Also the two FTS5 match
// expressions built from a query. Pure values and functions; any thread.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace vesk {

struct SearchQuery {
    struct Term {
        QString text;          // unquoted; never empty, always holds a letter or digit
        bool isPhrase = false; // the token began with a double quote
        bool isNegated = false;
        friend bool operator==(const Term&, const Term&) = default;
    };

    QString raw;                        // the text given to parse, unchanged
    std::vector<Term> terms;            // in the order typed
    QStringList tags;                   // without leading "#"
    QStringList paths;
    QStringList files;
    std::vector<QStringList> lineGroups; // words that must all stand on one line

    friend bool operator==(const SearchQuery&, const SearchQuery&) = default;

    static SearchQuery parse(const QString& text);
    static QStringList tokenise(QStringView text);
    static QString unquote(QStringView text);
    static QStringList splitGroup(QStringView value);
    static bool isSearchable(QStringView text);

    std::vector<Term> positiveTerms() const;
    std::vector<Term> negatedTerms() const;
    QStringList highlightWords() const;
    bool isEmpty() const;
    bool hasTextTerms() const;

    // Every positive term and line-group word must match; absent when there is nothing positive.
    std::optional<QString> ftsExpression() const;
    // Any positive term or line-group word may match; absent in the same case.
    std::optional<QString> ftsAnyExpression() const;
    // One double-quoted FTS5 string: inner quotes doubled, "*" after it when `prefix`.
    static QString matchItem(QStringView text, bool prefix);
};

} // namespace vesk
