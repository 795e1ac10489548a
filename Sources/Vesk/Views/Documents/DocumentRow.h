#pragma once

// The sidebar row of a saved web page or stylesheet, in the folder tree and among search results: an icon for
// the kind of document, a heading, a caption (the file name when a title stands above it, the folder where the
// list asks, how long ago the file changed) and, for a search result, up to two lines of the matching passage.
// Its tooltip is the document's vault-relative path; its menu is DocumentContextMenu.
//
// A list model gives each row a DocumentRowData (DocumentRowDelegate::documentRole); the delegate draws it.
// The relative time is worked out when the row is drawn and does not refresh by itself. Main thread only.

#include "Index/SearchHit.h"
#include "Vault/VaultDocument.h"
#include "Views/ListRowDelegate.h"

#include <QDateTime>
#include <QLocale>
#include <QMetaType>

#include <functional>
#include <optional>

namespace vesk {

struct DocumentRowData {
    VaultDocument document;
    std::optional<QString> title;   // heading instead of the file name (a search hit's title)
    std::optional<QString> passage; // text under the caption (a search hit's snippet)
    bool showFolder = false;        // whether the caption names the document's folder
    std::vector<HighlightRange> highlights; // the parts of `passage` the search matched (the hit's ranges)
    friend bool operator==(const DocumentRowData&, const DocumentRowData&) = default;
};

class DocumentRowDelegate final : public ListRowDelegate {
    Q_OBJECT
public:
    static constexpr int documentRole = Qt::UserRole + 41;

    // The clock and locale of the captions (tests fix them).
    struct Environment {
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        QLocale locale = QLocale::system();
    };

    explicit DocumentRowDelegate(QObject* parent = nullptr);
    void setEnvironment(Environment environment) { m_environment = std::move(environment); }

    // What a row shows, without drawing it.
    struct Look {
        QString symbol;  // "curlybraces" for a stylesheet, "globe" for a page
        QString heading;
        QString caption; // parts joined by " · "
        QString passage; // empty: no third line
        QString help;    // the tooltip
        friend bool operator==(const Look&, const Look&) = default;
    };
    Look look(const DocumentRowData& row) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The passage's lines as drawn `width` pixels wide: at most two, the second elided at its end.
    static QStringList passageLines(const QString& passage, const QFont& font, int width);

private:
    Environment m_environment;
};

} // namespace vesk

Q_DECLARE_METATYPE(vesk::DocumentRowData)
