/*
 * Draws the mark and picks the quotation shown when no note is selected. The view is built with
 * empty quotation and author labels; its first show event asks launchIndex() for the run's index
 * and fills them. launchIndex() keeps its answer in a function-local static, so views made later
 * in the same run show the same quotation. The pick itself is the pure chooseQuoteIndex(), which
 * gets the stored value and the random source from its caller and can therefore be checked without
 * settings or chance.
 */
#include "Views/NotePane/EmptyNoteView.h"

#include "Model/Settings/SettingsWriter.h"

#include <QCoreApplication>

#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QSettings>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace vesk {

namespace {

// The system's text colour at an opacity: the ranks of text below the primary one.
QColor rank(const QPalette& palette, double opacity)
{
    QColor colour = palette.color(QPalette::Text);
    colour.setAlphaF(opacity);
    return colour;
}

// Through a style sheet: a label's palette colour loses its opacity once any style sheet styles the window.
void paint(QLabel* label, const QColor& colour)
{
    label->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4);")
                             .arg(colour.red())
                             .arg(colour.green())
                             .arg(colour.blue())
                             .arg(colour.alpha()));
}

QFont serif(const QFont& base, double scale, bool italic)
{
    QFont font = base;
    font.setFamilies({QStringLiteral("serif")});
    // The hint lets Qt fall back to some serif face where the family name matches no installed
    // font.
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(base.pointSizeF() * scale);
    font.setItalic(italic);
    return font;
}

QLabel* centred(const QString& text, QWidget* parent, const QString& name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Plain text, so that no character of a quotation or translation is taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

// ---- The mark ----

VeskMarkView::VeskMarkView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("veskMark"));
    setFixedSize(130, 150);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Each kind reads only the points it needs: one for a move or line, two control points and an end
// for a cubic, one control point and an end for a quad, and two opposite corners for an ellipse. A
// close reads none. An element must therefore carry at least that many points.
QPainterPath VeskMarkView::painterPath(const VeskMark::Path& path)
{
    QPainterPath result;
    for (const VeskMark::Element& element : path) {
        const auto& p = element.points;
        switch (element.kind) {
        case VeskMark::Element::Kind::move: result.moveTo(p[0]); break;
        case VeskMark::Element::Kind::line: result.lineTo(p[0]); break;
        case VeskMark::Element::Kind::cubic: result.cubicTo(p[0], p[1], p[2]); break;
        case VeskMark::Element::Kind::quad: result.quadTo(p[0], p[1]); break;
        case VeskMark::Element::Kind::ellipse: result.addEllipse(QRectF(p[0], p[1])); break;
        case VeskMark::Element::Kind::close: result.closeSubpath(); break;
        }
    }
    return result;
}

// The mark's own 130 px give 2.86. The floor takes over below about 91 px: at 80 px the share
// would be 1.76, so 2 is used.
double VeskMarkView::strokeWidth(double width) { return std::max(0.022 * width, 2.0); }

void VeskMarkView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VeskMark::Layout layout =
        VeskMark::Layout::fitting(QRectF(0, 0, width(), height()), 0.94, 0, VeskMark::Detail::full);
    const QColor ink = rank(palette(), 0.55);
    // The finer strokes end at 0.55 × 0.45, about a quarter of full opacity.
    QColor faint = ink;
    faint.setAlphaF(ink.alphaF() * 0.45);
    QPen pen(ink, strokeWidth(width()), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setBrush(Qt::NoBrush);
    // The secondary strokes are optional and go first, so that the primary ones lie over them
    // where they meet.
    if (const auto secondary = VeskMark::secondaryStrokes(layout)) {
        QPen thin = pen;
        thin.setColor(faint);
        painter.setPen(thin);
        painter.drawPath(painterPath(*secondary));
    }
    painter.setPen(pen);
    painter.drawPath(painterPath(VeskMark::primaryStrokes(layout)));
    QPainterPath eyes = painterPath(VeskMark::eyes(layout, 7));
    // A painter path fills by the odd-even rule unless told otherwise, which would leave holes
    // where shapes wound the same way overlap.
    eyes.setFillRule(Qt::WindingFill);
    painter.fillPath(eyes, ink);
    // Drawn with the primary pen, which fillPath leaves in place; with no brush set the beak is an
    // outline.
    painter.drawPath(painterPath(VeskMark::beak(layout)));
}

// ---- The placeholder ----

const std::vector<EmptyNoteView::Quote>& EmptyNoteView::quotes()
{
    // The settings store a position in this table, not the words. Reordering or removing entries
    // makes a stored index mean another quotation, so the next run could repeat the last one.
    static const std::vector<Quote> table{
        {QStringLiteral("While we are postponing, life speeds by."), QStringLiteral("Seneca")},
        {QStringLiteral("It is not that we have a short time to live, but that we waste a lot of it."),
         QStringLiteral("Seneca")},
        {QStringLiteral("Every new beginning comes from some other beginning\u2019s end."), QStringLiteral("Seneca")},
        {QStringLiteral("As long as you live, keep learning how to live."), QStringLiteral("Seneca")},
        {QStringLiteral("The happiness of your life depends upon the quality of your thoughts."),
         QStringLiteral("Marcus Aurelius")},
        {QStringLiteral("Waste no more time arguing what a good man should be. Be one."),
         QStringLiteral("Marcus Aurelius")},
        {QStringLiteral("Very little is needed to make a happy life."), QStringLiteral("Marcus Aurelius")},
        {QStringLiteral("The soul becomes dyed with the colour of its thoughts."), QStringLiteral("Marcus Aurelius")},
        {QStringLiteral("First say to yourself what you would be; and then do what you have to do."),
         QStringLiteral("Epictetus")},
        {QStringLiteral("No great thing is created suddenly."), QStringLiteral("Epictetus")},
        {QStringLiteral("It is impossible for a man to learn what he thinks he already knows."),
         QStringLiteral("Epictetus")},
        {QStringLiteral("Wealth consists not in having great possessions, but in having few wants."),
         QStringLiteral("Epictetus")},
    };
    return table;
}

// Returns an index into quotes(). The redraw starts just after the stored index and steps at most
// count - 1 places, so it cannot come round to it. With 12 entries, 5 stored and 5 drawn, a second
// draw of 0 gives 6, 6 gives 0 and 10 gives 4.
int EmptyNoteView::chooseQuoteIndex(const QVariant& stored, const std::function<int(int)>& draw)
{
    const int count = int(quotes().size());
    bool isNumber = false;
    // Read through a string, because an INI file hands numbers back as text. Words or a missing
    // value leave isNumber false, and the first draw stands. So does it with a stored number
    // outside the table, such as 40, since no draw can equal it.
    const int last = stored.isValid() ? stored.toString().trimmed().toInt(&isNumber) : 0;
    int r = draw(count);
    // Drawing again among the other eleven keeps each of them equally likely.
    if (isNumber && r == last)
        r = (last + 1 + draw(count - 1)) % count;
    return r;
}

// Reads and writes on the calling thread, with settings the caller owns; launchIndex() does the
// same two steps but hands the write to the settings writer.
int EmptyNoteView::chooseForRun(QSettings& settings, const std::function<int(int)>& draw)
{
    const int index = chooseQuoteIndex(settings.value(lastQuoteKey), draw);
    settings.setValue(lastQuoteKey, index);
    return index;
}

int EmptyNoteView::launchIndex(const QString& settingsFile)
{
    // The initialiser runs on the first call only. It captures settingsFile by reference, which is
    // sound because it is invoked on the spot.
    static const int chosen = [&settingsFile] {
        // Makes a fresh QSettings for each use, so that the read here and the posted write do not
        // share one object. An empty file name selects the user's settings under the application's
        // names.
        const auto open = [](const QString& file, const QString& organization, const QString& application) {
            return file.isEmpty() ? std::make_unique<QSettings>(QSettings::UserScope, organization, application)
                                  : std::make_unique<QSettings>(file, QSettings::IniFormat);
        };
        // Taken now and carried by value: the posted write may run after this call has returned
        // and must not depend on anything local to it.
        const QString organization = QCoreApplication::organizationName();
        const QString application = QCoreApplication::applicationName();
        const int index = chooseQuoteIndex(open(settingsFile, organization, application)->value(lastQuoteKey),
                                           [](int n) { return int(QRandomGenerator::global()->bounded(n)); });
        // The placeholder is on the first screen: the choice is read here, and written where a slow disk
        // holds up no one.
        settingswriter::post([open, settingsFile, organization, application, index] {
            open(settingsFile, organization, application)->setValue(lastQuoteKey, index);
        });
        // Returned without waiting for the write; the static holds the choice for the rest of the
        // run.
        return index;
    }();
    return chosen;
}

EmptyNoteView::EmptyNoteView(const QString& settingsFile, QWidget* parent)
    : QWidget(parent), m_settingsFile(settingsFile)
{
    setObjectName(QStringLiteral("emptyNote"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    outer->setSpacing(28);
    outer->addStretch(1);
    m_mark = new VeskMarkView(this);
    outer->addWidget(m_mark, 0, Qt::AlignHCenter);

    auto* words = new QVBoxLayout;
    words->setSpacing(10);
    // Left empty until showQuote(), because asking for the index here would store a new choice
    // even if the view never came on screen.
    m_quote = centred(QString(), this, QStringLiteral("emptyQuote"));
    m_quote->setFont(serif(font(), 1.5, true));
    m_quote->setWordWrap(true);
    m_quote->setMaximumWidth(420);
    m_quote->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    paint(m_quote, rank(palette(), 0.7));
    // Between stretches rather than aligned: an aligned label is given its one-line height, and a quotation
    // that wraps would be cut off.
    auto* quoteRow = new QHBoxLayout;
    quoteRow->addStretch(0);
    quoteRow->addWidget(m_quote, 1); // as wide as it may be (420), the rest either side
    quoteRow->addStretch(0);
    words->addLayout(quoteRow);
    m_author = centred(QString(), this, QStringLiteral("emptyAuthor"));
    m_author->setFont(serif(font(), 0.95, false));
    paint(m_author, rank(palette(), 0.6));
    words->addWidget(m_author, 0, Qt::AlignHCenter);
    outer->addLayout(words);

    m_hint = centred(tr("Pick a note in the sidebar, or press Ctrl+N."), this, QStringLiteral("emptyHint"));
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_hint->setFont(caption);
    m_hint->setContentsMargins(0, 6, 0, 0);
    // Fainter than the author, still readable on the text ground.
    paint(m_hint, rank(palette(), 0.55));
    outer->addWidget(m_hint, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    m_mark->setAccessibleName(QString());
}

void EmptyNoteView::showEvent(QShowEvent* event)
{
    // A show event comes each time the page is shown again; the flag limits the work to the first
    // one.
    if (!m_quoteShown)
        showQuote();
    QWidget::showEvent(event);
}

void EmptyNoteView::showQuote()
{
    m_quoteShown = true;
    // The index is within range because it was drawn from the size of this same table.
    const Quote& quote = quotes()[std::size_t(launchIndex(m_settingsFile))];
    m_quote->setText(QStringLiteral("\u201C") + quote.text + QStringLiteral("\u201D"));
    m_author->setText(QStringLiteral("\u2014 ") + quote.author);
    // One element for assistive technology; the mark is decoration.
    setAccessibleName(tr("No note selected. ") + quote.text + QStringLiteral(" \u2014 ") + quote.author);
    // The placeholder is about to show: lay the new words out now, so that the first paint has room for them.
    layout()->activate();
}

} // namespace vesk
