#include "Markdown/DictationFormatter.h"

#include "Markdown/UnicodeText.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace vesk::DictationFormatter {

namespace {

// Collects the Markdown while the words are walked: the text written so far, the open inline marker and
// the words said since it opened (written only when it closes), and whether a quote line is open.
class Builder {
public:
    bool inlineOpen() const { return !m_marker.isEmpty(); }
    bool quoteOpen() const { return m_quoteOpen; }

    void openInline(const QString& marker)
    {
        closeInline(QString());
        m_marker = marker;
    }

    // A word as spoken: collected while a marker is open, else written after a space where one belongs.
    void append(const QString& word)
    {
        if (inlineOpen())
            m_pending.append(word);
        else
            write(word);
    }

    // Writes the open stretch between its markers, followed by `punctuation` unless the stretch already
    // ends with that single character. A stretch without words writes nothing at all.
    void closeInline(const QString& punctuation)
    {
        if (!inlineOpen())
            return;
        const QString marker = m_marker;
        m_marker.clear();
        const QString joined = m_pending.join(u' ');
        m_pending.clear();
        if (joined.isEmpty())
            return;
        QString piece = marker + joined + marker;
        if (!punctuation.isEmpty() && !(punctuation.size() == 1 && joined.endsWith(punctuation)))
            piece += punctuation;
        write(piece);
    }

    void openQuote()
    {
        closeInline(QString());
        if (m_quoteOpen)
            return;
        if (!m_output.isEmpty() && !m_output.endsWith(u'\n'))
            m_output += u'\n';
        m_output += QStringLiteral("> ");
        m_quoteOpen = true;
    }

    void endQuote(const QString& punctuation)
    {
        m_output += punctuation;
        m_output += u'\n';
        m_quoteOpen = false;
    }

    void breakLine(QStringView breaks)
    {
        closeInline(QString());
        m_quoteOpen = false;
        m_output += breaks;
    }

    QString finished()
    {
        closeInline(QString());
        while (m_output.endsWith(QStringLiteral("> ")))
            m_output.chop(2);
        while (m_output.endsWith(u'\n'))
            m_output.chop(1);
        return m_output;
    }

private:
    void write(const QString& piece)
    {
        if (!m_output.isEmpty() && !m_output.endsWith(u'\n') && !m_output.endsWith(QStringLiteral("> ")))
            m_output += u' ';
        m_output += piece;
    }

    QString m_output;
    QString m_marker; // empty, "**" or "*"
    QStringList m_pending;
    bool m_quoteOpen = false;
};

bool isPunctuation(QChar c)
{
    return c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?';
}

QStringList spokenWords(QStringView transcript)
{
    QStringList words;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= transcript.size(); ++i) {
        if (i == transcript.size() || transcript[i] == u' ' || transcript[i] == u'\n') {
            if (i > start)
                words.append(transcript.sliced(start, i - start).toString());
            start = i + 1;
        }
    }
    return words;
}

} // namespace

Split split(QStringView word)
{
    qsizetype end = word.size();
    while (end > 0 && isPunctuation(word[end - 1]))
        --end;
    const QStringView stem = word.first(end);
    // Dictated words are nearly always ASCII: lower-cased here without a trip through ICU, which gives the same.
    bool ascii = true;
    for (const QChar c : stem)
        ascii = ascii && c.unicode() < 0x80;
    QString key;
    if (ascii) {
        key.resize(stem.size());
        for (qsizetype i = 0; i < stem.size(); ++i) {
            const char16_t c = stem[i].unicode();
            key[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
        }
    } else {
        key = unicode::lowercased(stem);
    }
    return Split{key, word.sliced(end).toString()};
}

QString markdown(QStringView transcript)
{
    const QStringList words = spokenWords(transcript);
    // Each word is split once: the walk looks at every word as the first and as the second of a pair.
    std::vector<Split> splits;
    splits.reserve(size_t(words.size()));
    for (const QString& word : words)
        splits.push_back(split(word));
    Builder builder;
    qsizetype i = 0;
    while (i < words.size()) {
        const Split& first = splits[size_t(i)];
        const Split* second = i + 1 < words.size() ? &splits[size_t(i + 1)] : nullptr;
        auto secondIs = [&](std::initializer_list<QStringView> keys) {
            if (!second)
                return false;
            for (const QStringView key : keys)
                if (second->key == key)
                    return true;
            return false;
        };
        const QString& key = first.key;

        if (key == u"bold" && secondIs({u"this"})) {
            builder.openInline(QStringLiteral("**"));
            i += 2;
        } else if ((key == u"italic" || key == u"italics") && secondIs({u"this"})) {
            builder.openInline(QStringLiteral("*"));
            i += 2;
        } else if (key == u"quote" && secondIs({u"this"})) {
            builder.openQuote();
            i += 2;
        } else if (key == u"normal") {
            if (builder.inlineOpen())
                builder.closeInline(first.punctuation);
            else if (builder.quoteOpen())
                builder.endQuote(first.punctuation);
            else
                builder.append(words[i]);
            i += 1;
        } else if ((key == u"end" || key == u"stop") && secondIs({u"bold", u"italic", u"italics", u"quote"})) {
            if (builder.inlineOpen()) {
                builder.closeInline(second->punctuation);
            } else if (builder.quoteOpen()) {
                builder.endQuote(second->punctuation);
            } else {
                builder.append(words[i]);
                builder.append(words[i + 1]);
            }
            i += 2;
        } else if ((key == u"new" || key == u"next") && secondIs({u"line"})) {
            builder.breakLine(u"\n");
            i += 2;
        } else if (key == u"new" && secondIs({u"paragraph"})) {
            builder.breakLine(u"\n\n");
            i += 2;
        } else {
            builder.append(words[i]);
            i += 1;
        }
    }
    return builder.finished();
}

} // namespace vesk::DictationFormatter
