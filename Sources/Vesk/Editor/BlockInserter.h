#pragma once

// The block inserter ("/" at a line start) and the link picker ("[["): the catalogue of block kinds, the two
// filters, and the small list window shown under the caret. The window never takes keyboard focus: typing
// goes on in the editor and refines the query; a click on a row chooses it.

#include "Editor/MarkdownBlock.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>

class QIcon;

namespace vesk {

struct InserterItem {
    QUuid id;
    MarkdownBlock::Kind kind;
    QString title;
    QString subtitle;
    QString symbol;
    QStringList keywords;

    // The fixed catalogue, in display order (built once).
    static const QList<InserterItem>& all();
};

namespace BlockInserter {

// Items whose title (lower-cased) starts with the lower-cased query, or one of whose keywords does; all
// items for an empty query; catalogue order.
QList<InserterItem> filter(const QString& query);
// Names containing the lower-cased query anywhere (any case), in the given order, at most `limit`.
QStringList filterLinks(const QStringList& names, const QString& query, qsizetype limit = 8);
// The icon of a catalogue symbol ("list.bullet"): a theme icon where the theme has one, else the symbol's
// glyph drawn; never a null icon.
QIcon symbolIcon(const QString& symbol);

} // namespace BlockInserter

// The list window: one flat button per row.
class InserterPopup : public QFrame {
    Q_OBJECT

public:
    // Rows of the block inserter.
    InserterPopup(const QList<InserterItem>& items, std::function<void(const MarkdownBlock::Kind&)> choose,
                  QWidget* parent);
    // Rows of the link picker.
    InserterPopup(const QStringList& names, std::function<void(const QString&)> choose, QWidget* parent);

    // The row titles, in order (tests).
    QStringList rowTitles() const;
    // Clicks the row at `index` (tests).
    void choose(qsizetype index);

private:
    void setUp();
    QList<std::function<void()>> m_actions;
    QStringList m_titles;
};

} // namespace vesk
