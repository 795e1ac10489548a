#pragma once

// The HTML of two renderers made comparable: CommonMark's test runner's normaliser, and the HTML export's own
// additions taken out (heading ids, a code block's language class, the table's scrolling frame, alignment as a
// style, lazy loading of images, the classes of task items). Shared by the CommonMark examples test and the
// export fuzzer, which compare the export with CommonMark's and cmark-gfm's HTML.

#include "Markdown/HTMLEntities.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace vesk::testing {

// CommonMark's test runner's HTML normaliser: runs of whitespace collapse to one space outside "pre",
// whitespace around block tags goes, tag and attribute names are lower case with attributes sorted, values
// and text have their character references resolved (but "<", ">", "&" and double quotes written as
// references), and self-closing tags are written open.
class Normaliser {
public:
    QString normalise(const QString& html)
    {
        static const QRegularExpression chunks(QStringLiteral("(<!\\[CDATA\\[.*?\\]\\]>|<[^>]*>|[^<]+)"),
                                               QRegularExpression::DotMatchesEverythingOption);
        for (auto it = chunks.globalMatch(html); it.hasNext();) {
            const QString chunk = it.next().captured(0);
            if (chunk.startsWith(QStringLiteral("<![CDATA")))
                m_out += chunk;
            else if (chunk.startsWith(u'<'))
                tag(chunk);
            else
                text(chunk);
        }
        return m_out;
    }

private:
    static bool isBlockTag(const QString& tag)
    {
        static const QStringList names = QStringLiteral(
            "article header aside hgroup blockquote hr iframe body li map button object canvas ol caption output col p "
            "colgroup pre dd progress div section dl table td dt tbody embed textarea fieldset tfoot figcaption th "
            "figure thead footer tr form ul h1 h2 h3 h4 h5 h6 video script style").split(u' ');
        return names.contains(tag);
    }

    static QString collapsed(const QString& s)
    {
        static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
        return QString(s).replace(spaces, QStringLiteral(" "));
    }
    static QString leftStripped(const QString& s)
    {
        qsizetype i = 0;
        while (i < s.size() && s[i].isSpace())
            ++i;
        return s.mid(i);
    }
    static QString rightStripped(const QString& s)
    {
        qsizetype i = s.size();
        while (i > 0 && s[i - 1].isSpace())
            --i;
        return s.left(i);
    }

    static QString escaped(char32_t c)
    {
        switch (c) {
        case U'<': return QStringLiteral("&lt;");
        case U'>': return QStringLiteral("&gt;");
        case U'&': return QStringLiteral("&amp;");
        case U'"': return QStringLiteral("&quot;");
        default: return QString::fromUcs4(&c, 1);
        }
    }

    // Text between tags: data pieces and references, each its own step as the runner's parser gives them.
    void text(const QString& chunk)
    {
        static const QRegularExpression reference(QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[A-Za-z][A-Za-z0-9]*);?"));
        qsizetype at = 0;
        for (auto it = reference.globalMatch(chunk); it.hasNext();) {
            const auto match = it.next();
            if (match.capturedStart() > at)
                data(chunk.mid(at, match.capturedStart() - at));
            const QString name = match.captured(1);
            std::optional<char32_t> c;
            if (name.startsWith(u'#')) {
                bool ok = false;
                const uint value = name.size() > 1 && (name[1] == u'x' || name[1] == u'X') ? name.mid(2).toUInt(&ok, 16)
                                                                                          : name.mid(1).toUInt(&ok, 10);
                if (ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
                    c = char32_t(value);
            } else {
                c = HTMLEntities::scalarNamed(name);
            }
            m_out += c ? escaped(*c) : match.captured(0);
            m_last = Last::reference;
            at = match.capturedEnd();
        }
        if (at < chunk.size())
            data(chunk.mid(at));
    }

    void data(QString d)
    {
        const bool afterTag = m_last == Last::endTag || m_last == Last::startTag;
        const bool afterBlockTag = afterTag && isBlockTag(m_lastTag);
        if (afterTag && m_lastTag == u"br") {
            while (d.startsWith(u'\n'))
                d.remove(0, 1);
        }
        if (!m_inPre)
            d = collapsed(d);
        if (afterBlockTag && !m_inPre) {
            if (m_last == Last::startTag)
                d = leftStripped(d);
            else
                d = leftStripped(rightStripped(d));
        }
        m_out += d;
        m_last = Last::data;
    }

    void tag(const QString& chunk)
    {
        if (chunk.startsWith(QStringLiteral("<!--"))) {
            m_out += chunk;
            m_last = Last::other;
            return;
        }
        if (chunk.startsWith(QStringLiteral("<!")) || chunk.startsWith(QStringLiteral("<?"))) {
            m_out += chunk;
            m_last = Last::other;
            return;
        }
        static const QRegularExpression endTag(QStringLiteral("^</([A-Za-z][^\\s/>]*)\\s*>$"));
        static const QRegularExpression startTag(QStringLiteral("^<([A-Za-z][^\\s/>]*)(.*?)(/?)>$"),
                                                 QRegularExpression::DotMatchesEverythingOption);
        if (const auto end = endTag.match(chunk); end.hasMatch()) {
            const QString name = end.captured(1).toLower();
            if (name == u"pre")
                m_inPre = false;
            else if (isBlockTag(name))
                m_out = rightStripped(m_out);
            m_out += QStringLiteral("</") + name + u'>';
            m_lastTag = name;
            m_last = Last::endTag;
            return;
        }
        const auto start = startTag.match(chunk);
        if (!start.hasMatch()) {
            data(chunk);
            return;
        }
        const QString name = start.captured(1).toLower();
        if (name == u"pre")
            m_inPre = true;
        if (isBlockTag(name))
            m_out = rightStripped(m_out);
        static const QRegularExpression attribute(
            QStringLiteral("([^\\s=/>]+)(?:\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+)))?"));
        std::vector<std::pair<QString, std::optional<QString>>> attributes;
        for (auto it = attribute.globalMatch(start.captured(2)); it.hasNext();) {
            const auto match = it.next();
            std::optional<QString> value;
            for (int k = 2; k <= 4; ++k) {
                if (match.capturedStart(k) >= 0)
                    value = HTMLEntities::decode(match.captured(k), true);
            }
            attributes.emplace_back(match.captured(1).toLower(), value);
        }
        std::sort(attributes.begin(), attributes.end());
        m_out += u'<' + name;
        for (const auto& [key, value] : attributes) {
            m_out += u' ' + key;
            if (value) {
                QString v = *value;
                v.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"))
                    .replace(u'"', QStringLiteral("&quot;")).replace(u'\'', QStringLiteral("&#x27;"));
                m_out += QStringLiteral("=\"") + v + u'"';
            }
        }
        m_out += u'>';
        m_lastTag = name;
        m_last = start.captured(3).isEmpty() ? Last::startTag : Last::endTag;
    }

    enum class Last { startTag, endTag, data, reference, other };
    QString m_out;
    Last m_last = Last::startTag;
    QString m_lastTag;
    bool m_inPre = false;
};

inline QString specNormalised(const QString& html)
{
    return Normaliser().normalise(html);
}

// The export's own additions, taken out before comparing: heading ids, a code block's language class, the
// table's scrolling frame, alignment as a style, lazy loading of images, the classes of task lists and items
// (their check box written as cmark-gfm writes it).
inline QString specWithoutExportAdditions(QString html)
{
    static const QRegularExpression headingID(QStringLiteral("(<h[1-6]) id=\"[^\"]*\""));
    static const QRegularExpression codeClass(QStringLiteral("<code class=\"language-[^\"]*\">"));
    static const QRegularExpression alignment(QStringLiteral(" style=\"text-align:(left|right|center)\""));
    html.replace(headingID, QStringLiteral("\\1"));
    html.replace(codeClass, QStringLiteral("<code>"));
    html.replace(alignment, QStringLiteral(" align=\"\\1\""));
    html.replace(QStringLiteral("<div class=\"table-scroll\">"), QString());
    html.replace(QStringLiteral("</table></div>"), QStringLiteral("</table>"));
    html.replace(QStringLiteral(" loading=\"lazy\""), QString());
    html.replace(QStringLiteral("<ul class=\"tasks\""), QStringLiteral("<ul"));
    html.replace(QStringLiteral("<ol class=\"tasks\""), QStringLiteral("<ol"));
    html.replace(QStringLiteral("<li class=\"task done\"><input type=\"checkbox\" disabled checked>"),
                 QStringLiteral("<li><input type=\"checkbox\" checked=\"\" disabled=\"\" />"));
    html.replace(QStringLiteral("<li class=\"task\"><input type=\"checkbox\" disabled>"),
                 QStringLiteral("<li><input type=\"checkbox\" disabled=\"\" />"));
    return html;
}

} // namespace vesk::testing
