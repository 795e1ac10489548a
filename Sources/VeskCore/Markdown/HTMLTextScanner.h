#pragma once

// The page-text scanner behind HTMLText::extract, shared by its source files (HTMLTextScanner.cpp: the scan
// loop, text, references, comments and the finished lines; HTMLTextTags.cpp: tags, attributes and what each
// element does to the text). Not part of HTMLText's interface.

#include "Markdown/HTMLText.h"

#include <QByteArray>

#include <utility>
#include <vector>

namespace vesk::HTMLText::scanning {

// MARK: - Bytes

inline bool isHTMLSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// MARK: - Scanner

// Reads UTF-8 bytes once, appending to one output buffer. Positions are byte offsets into `b` and `out`.
class PageTextScanner {
public:
    PageTextScanner(const char* bytes, qsizetype size, bool scriptingEnabled)
        : b(bytes), n(size), scriptingEnabled(scriptingEnabled)
    {
        out.reserve(size / 4);
    }

    HTMLExtract run();

private:
    // An attribute as byte ranges of the tag; its value is decoded only when asked for.
    struct Attribute {
        qsizetype nameStart = 0, nameLength = 0;
        qsizetype valueStart = 0, valueLength = 0;
        bool nameASCII = true;
    };

    const char* const b;
    const qsizetype n;
    const bool scriptingEnabled;
    qsizetype i = 0;
    QByteArray out;
    int pendingBreak = 0;
    bool pendingSpace = false;
    bool atLineStart = true;
    int preDepth = 0;
    int listDepth = 0;
    int svgDepth = 0;
    int cellInRow = 0;
    std::optional<QString> skipName;
    int skipCount = 0;
    int headingLevel = 0;
    qsizetype headingTextStart = 0;
    QList<HTMLExtract::Heading> headings;
    std::optional<QString> title;
    std::optional<QString> firstH1;
    std::vector<Attribute> attributes; // of the tag being read, reused
    bool selfClosing = false;

    bool skipping() const { return skipName.has_value(); }

    // Output
    void flush();
    void output(const char* bytes, qsizetype length)
    {
        flush();
        out.append(bytes, length);
        atLineStart = false;
    }
    void text(const char* bytes, qsizetype length);
    void text(const QString& decoded)
    {
        const QByteArray utf8 = decoded.toUtf8();
        text(utf8.constData(), utf8.size());
    }
    void lineBreak() { owedBreak(1); }
    void paragraphBreak() { owedBreak(2); }
    void owedBreak(int kind)
    {
        if (headingLevel == 0) {
            pendingBreak = std::max(pendingBreak, kind);
            pendingSpace = false;
        } else {
            pendingSpace = true;
        }
    }

    // Markup
    void tag();
    void startTag(const QString& tagName);
    void endTag(const QString& tagName);
    const QString& readName();
    QString name; // of the tag being read
    void readAttributes();
    std::optional<QString> attr(QStringView name) const;
    bool isHidden(const QString& name) const;
    std::pair<qsizetype, qsizetype> findEndTag(const QString& name) const;
    std::optional<std::pair<char32_t, qsizetype>> reference(qsizetype at) const;
    void comment();
    void skipPast(const char* sequence, qsizetype length);
    bool match(const char* sequence) const;
    bool matchCI(const char* sequence) const;
    void closeHeading();
    HTMLExtract finish();
};

} // namespace vesk::HTMLText::scanning
