#pragma once

// One note as a Word document (.docx): WordprocessingML written by hand with direct formatting only (no
// styles, numbering or settings parts), a title paragraph, optionally the frontmatter properties, then the
// note's block tree. External links become hyperlink relationships; images are named in an italic run; raw
// HTML is written as the text it shows (no tags, nothing of a script or style). The
// four parts are packed by the ZIP writer: whole by archive(), or written to a file as the body is made
// after stream(), so that a large note's XML is never held.
//
// Every text passes escape(), which drops whatever XML 1.0 does not allow (controls other than tab, line
// feed and carriage return, U+FFFE, U+FFFF, lone surrogates), so every document opens. Destinations that
// would run script or reach local files (javascript:, vbscript:, file:, data:) never become relationships.
// One builder per document, on one thread; nothing fails.

#include "Export/HTMLSanitizer.h"
#include "Export/MarkupParser.h"
#include "Markdown/FrontmatterDoc.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace vesk {

class ZipFileWriter;

class DOCXBuilder {
public:
    struct RunStyle {
        bool bold = false;
        bool italic = false;
        bool strike = false;
        bool code = false;
        bool highlight = false;
        bool link = false;
        std::optional<int> size; // half-points
        QString xml() const;
    };
    struct Hyperlink {
        QString id;
        QString target;
    };

    void title(const QString& text);
    void properties(const FrontmatterDoc& doc);
    void append(const std::vector<MarkupBlock>& blocks, int indent);
    QString runs(const MarkupInlines& inlines, const RunStyle& style);
    static QString run(const QString& text, const RunStyle& style);
    std::optional<QString> relationship(const QString& url);
    QString documentRelationships() const;
    // The package, stamped with `moment` in local time.
    QByteArray archive(const QDateTime& moment) const;
    // From here on the package goes to `zip` as it is made: the parts before the document, then the body so
    // far and every later block; finishStream() ends the document, adds its relationships and finishes the
    // archive. The file holds the bytes archive() would give. `zip` outlives the builder's use of it.
    void stream(ZipFileWriter& zip);
    void finishStream();
    static QString escape(QStringView text);

    QString body() const { return QString::fromUtf8(m_body); }
    const std::vector<Hyperlink>& hyperlinks() const { return m_hyperlinks; }
    QString documentXML() const;

private:
    void write(const QString& xml);
    static QByteArray documentOpening();
    static QByteArray documentClosing();
    static QByteArray contentTypes();
    static QByteArray packageRelationships();

    QByteArray m_body; // UTF-8: a large note's XML is held at half the size; empty while streaming
    ZipFileWriter* m_zip = nullptr;

    std::vector<Hyperlink> m_hyperlinks;
    QHash<QString, qsizetype> m_hyperlinkByTarget; // composed target -> index in m_hyperlinks
    HTMLSanitizer m_html; // reads the note's raw HTML as text
};

} // namespace vesk
