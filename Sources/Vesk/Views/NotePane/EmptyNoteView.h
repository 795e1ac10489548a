#pragma once

// What the note pane shows while a vault is open and neither a note nor a saved document is selected: the
// product mark, a short quotation in a serif italic with its author, and the hint "Pick a note in the
// sidebar, or press Ctrl+N." (the Mac's ⌘N names Ctrl here).
//
// The quotation comes from a fixed table of 12. One is chosen per run of the application, never the one of
// the run before: the choice is remembered in the settings under "empty-note-last-quote". Main thread only.

#include "Brand/VeskMark.h"

#include <QPainterPath>
#include <QWidget>

#include <functional>

class QLabel;
class QSettings;
class QVariant;

namespace vesk {

// The mark drawn to fit the widget: strokes in the text colour, the finer ones fainter, the eyes filled.
class VeskMarkView final : public QWidget {
    Q_OBJECT
public:
    explicit VeskMarkView(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {130, 150}; }
    // The painter path of a mark path.
    static QPainterPath painterPath(const VeskMark::Path& path);
    // The stroke width for a canvas `width` wide: 2.2% of it, never under 2.
    static double strokeWidth(double width);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class EmptyNoteView final : public QWidget {
    Q_OBJECT
public:
    struct Quote {
        QString text;
        QString author;
    };
    static const std::vector<Quote>& quotes();
    inline static const QString lastQuoteKey = QStringLiteral("empty-note-last-quote");

    // The run's quotation, chosen on first use with the system's random generator and stored in
    // `settingsFile` (empty: the application's settings) by the settings writer thread; later calls return
    // the same index whatever they pass.
    static int launchIndex(const QString& settingsFile = {});
    // One run's choice: reads the key, chooses with `draw` and stores the choice as an integer.
    static int chooseForRun(QSettings& settings, const std::function<int(int)>& draw);
    // The choice itself. `stored` is what the settings held under the key; `draw(n)` gives a uniform integer
    // from 0 to n - 1. A stored integer is never chosen again; anything else counts as nothing stored.
    static int chooseQuoteIndex(const QVariant& stored, const std::function<int(int)>& draw);

    // The quotation is chosen when the placeholder first shows: a run that never shows it leaves the stored
    // choice alone.
    explicit EmptyNoteView(const QString& settingsFile = {}, QWidget* parent = nullptr);

    QLabel* quoteLabel() const { return m_quote; }
    QLabel* authorLabel() const { return m_author; }
    QLabel* hintLabel() const { return m_hint; }
    VeskMarkView* mark() const { return m_mark; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showQuote();

    QString m_settingsFile;
    bool m_quoteShown = false;
    VeskMarkView* m_mark = nullptr;
    QLabel* m_quote = nullptr;
    QLabel* m_author = nullptr;
    QLabel* m_hint = nullptr;
};

} // namespace vesk
