/*
 * Supplies the rows of the two pickers and the window that shows them. A query is narrowed by
 * `filter` over the fixed catalogue or by `filterLinks` over note names, and the result is passed
 * to an `InserterPopup`, which builds one button per row and calls back with the chosen kind or
 * name. A popup's rows are fixed when it is built, so a changed query needs a new popup.
 * `symbolIcon` ties the two halves together by turning a catalogue symbol into a row's icon.
 */
#include "Editor/BlockInserter.h"

#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

const QList<InserterItem>& InserterItem::all()
{
    using Kind = MarkdownBlock::Kind;
    // Built on the first call and kept, so an item's id stays the same for the life of the process
    // but differs from one run to the next. Keywords must be written in lower case, since `filter`
    // lowers only the query and the title. Each symbol should also have an entry in `symbolIcon`,
    // or its row falls back to a bullet.
    static const QList<InserterItem> items{
        {QUuid::createUuid(), Kind::paragraph(), QStringLiteral("Text"), QStringLiteral("Plain paragraph"),
         QStringLiteral("text.alignleft"), {QStringLiteral("text"), QStringLiteral("p"), QStringLiteral("paragraph"), QStringLiteral("plain")}},
        {QUuid::createUuid(), Kind::heading(1), QStringLiteral("Heading 1"), QStringLiteral("Big section heading"),
         QStringLiteral("textformat.size.larger"), {QStringLiteral("h1"), QStringLiteral("title"), QStringLiteral("heading")}},
        {QUuid::createUuid(), Kind::heading(2), QStringLiteral("Heading 2"), QStringLiteral("Medium section heading"),
         QStringLiteral("textformat.size"), {QStringLiteral("h2"), QStringLiteral("heading")}},
        {QUuid::createUuid(), Kind::heading(3), QStringLiteral("Heading 3"), QStringLiteral("Small section heading"),
         QStringLiteral("textformat.size.smaller"), {QStringLiteral("h3"), QStringLiteral("heading")}},
        {QUuid::createUuid(), Kind::task(false), QStringLiteral("To-do list"), QStringLiteral("Track things to do"),
         QStringLiteral("checklist"), {QStringLiteral("todo"), QStringLiteral("task"), QStringLiteral("checkbox"), QStringLiteral("check")}},
        {QUuid::createUuid(), Kind::bullet(), QStringLiteral("Bulleted list"), QStringLiteral("A simple bulleted list"),
         QStringLiteral("list.bullet"), {QStringLiteral("bullet"), QStringLiteral("list"), QStringLiteral("ul")}},
        {QUuid::createUuid(), Kind::ordered(1), QStringLiteral("Numbered list"), QStringLiteral("A list with numbering"),
         QStringLiteral("list.number"), {QStringLiteral("number"), QStringLiteral("ordered"), QStringLiteral("ol")}},
        {QUuid::createUuid(), Kind::quote(), QStringLiteral("Quote"), QStringLiteral("Capture a quotation"),
         QStringLiteral("quote.opening"), {QStringLiteral("quote"), QStringLiteral("blockquote")}},
        {QUuid::createUuid(), Kind::callout(QStringLiteral("note")), QStringLiteral("Callout"), QStringLiteral("Make writing stand out"),
         QStringLiteral("exclamationmark.bubble"), {QStringLiteral("callout"), QStringLiteral("note"), QStringLiteral("admonition"), QStringLiteral("info")}},
        {QUuid::createUuid(), Kind::code(std::nullopt), QStringLiteral("Code"), QStringLiteral("A fenced code block"),
         QStringLiteral("chevron.left.forwardslash.chevron.right"), {QStringLiteral("code"), QStringLiteral("snippet")}},
        {QUuid::createUuid(), Kind::divider(), QStringLiteral("Divider"), QStringLiteral("Visually separate sections"),
         QStringLiteral("minus"), {QStringLiteral("divider"), QStringLiteral("rule"), QStringLiteral("hr"), QStringLiteral("line")}},
    };
    return items;
}

namespace BlockInserter {

QList<InserterItem> filter(const QString& query)
{
    if (query.isEmpty())
        return InserterItem::all();
    const QString q = query.toLower();
    QList<InserterItem> out;
    for (const InserterItem& item : InserterItem::all()) {
        // Matches at the start only. "h" finds the three headings by title and Divider by its
        // keyword "hr"; "li" finds Bulleted list through "list" and Divider through "line", but
        // not Numbered list, where "list" is only the title's second word.
        const bool keyword = std::any_of(item.keywords.begin(), item.keywords.end(),
                                         [&](const QString& k) { return k.startsWith(q); });
        if (item.title.toLower().startsWith(q) || keyword)
            out.append(item);
    }
    return out;
}

QStringList filterLinks(const QStringList& names, const QString& query, qsizetype limit)
{
    const QString q = query.toLower();
    QStringList out;
    for (const QString& name : names) {
        // Checked before adding, so a limit of 0 gives an empty list. An empty query gives the
        // first `limit` names.
        if (out.size() >= limit)
            break;
        if (q.isEmpty() || name.toLower().contains(q))
            out.append(name);
    }
    return out;
}

} // namespace BlockInserter

// The icon of a catalogue symbol: the first freedesktop theme icon of its candidates that the theme has
// (plain or "-symbolic"), else the symbol's glyph drawn in the text colour, so every row has one whatever the
// theme holds.
QIcon BlockInserter::symbolIcon(const QString& symbol)
{
    // The theme names are tried in order; the glyph is what gets drawn when the theme has none of
    // them.
    struct Look {
        QStringList themeNames;
        QString glyph;
    };
    static const QHash<QString, Look> looks{
        {QStringLiteral("text.alignleft"), {{QStringLiteral("format-justify-left")}, QStringLiteral("\u00B6")}},
        {QStringLiteral("textformat.size.larger"), {{}, QStringLiteral("H1")}},
        {QStringLiteral("textformat.size"), {{}, QStringLiteral("H2")}},
        {QStringLiteral("textformat.size.smaller"), {{}, QStringLiteral("H3")}},
        {QStringLiteral("checklist"), {{QStringLiteral("checkbox-checked"), QStringLiteral("checkbox")}, QStringLiteral("\u2611")}},
        {QStringLiteral("list.bullet"), {{QStringLiteral("format-list-unordered"), QStringLiteral("view-list-bullet")}, QStringLiteral("\u2022")}},
        {QStringLiteral("list.number"), {{QStringLiteral("format-list-ordered"), QStringLiteral("view-list-ordered")}, QStringLiteral("1.")}},
        {QStringLiteral("quote.opening"), {{}, QStringLiteral("\u201C")}},
        {QStringLiteral("exclamationmark.bubble"), {{QStringLiteral("dialog-information")}, QStringLiteral("!")}},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), {{QStringLiteral("text-x-script")}, QStringLiteral("</>")}},
        {QStringLiteral("minus"), {{QStringLiteral("list-remove")}, QStringLiteral("\u2014")}},
        {QStringLiteral("doc.text"), {{QStringLiteral("text-x-generic")}, QStringLiteral("\u2261")}},
    };
    // An unknown symbol gives an empty `Look`: no theme names to try, then the bullet as its
    // glyph.
    const Look look = looks.value(symbol);
    for (const QString& name : look.themeNames) {
        for (const QString& candidate : {name, name + QStringLiteral("-symbolic")}) {
            if (QIcon::hasThemeIcon(candidate))
                return QIcon::fromTheme(candidate);
        }
    }
    const QString glyph = look.glyph.isEmpty() ? QStringLiteral("\u2022") : look.glyph;
    QPixmap picture(32, 32);
    // A new pixmap's contents are undefined, so it is cleared before the glyph is drawn over it.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = QGuiApplication::font();
    font.setBold(true);
    // Longer glyphs get a smaller font to fit the picture: "</>" has three characters and is drawn
    // at 12 pixels, "H1" has two and is drawn at 18.
    font.setPixelSize(glyph.size() > 2 ? 12 : 18);
    painter.setFont(font);
    // The colour is fixed into the picture here, so an icon drawn before a palette change keeps
    // its old colour.
    painter.setPen(QGuiApplication::palette().color(QPalette::Text));
    painter.drawText(picture.rect(), Qt::AlignCenter, glyph);
    // Painting has to end before the pixmap is handed on to the icon.
    painter.end();
    return QIcon(picture);
}

InserterPopup::InserterPopup(const QList<InserterItem>& items, std::function<void(const MarkdownBlock::Kind&)> choose,
                             QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint)
{
    // Has to come first: it creates the layout that the loop adds the buttons to.
    setUp();
    for (const InserterItem& item : items) {
        auto* button = new QPushButton(BlockInserter::symbolIcon(item.symbol), item.title + u'\n' + item.subtitle, this);
        button->setFlat(true);
        // A click must not take the focus from the editor, where typing goes on refining the
        // query.
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 8px;"));
        // The action outlives the `items` reference, so it captures a copy of the kind.
        const MarkdownBlock::Kind kind = item.kind;
        auto action = [choose, kind] { choose(kind); };
        connect(button, &QPushButton::clicked, this, action);
        // The same action serves the button and `choose`, so both run the same callback.
        // `m_actions` and `m_titles` grow together, which keeps an index valid for both.
        m_actions.append(action);
        m_titles.append(item.title);
        layout()->addWidget(button);
    }
}

// Builds the link picker's rows as the other constructor does, but each has the same document
// icon, a single line of text and the name itself as the value passed back.
InserterPopup::InserterPopup(const QStringList& names, std::function<void(const QString&)> choose, QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setUp();
    for (const QString& name : names) {
        auto* button = new QPushButton(BlockInserter::symbolIcon(QStringLiteral("doc.text")), name, this);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 8px;"));
        auto action = [choose, name] { choose(name); };
        connect(button, &QPushButton::clicked, this, action);
        m_actions.append(action);
        m_titles.append(name);
        layout()->addWidget(button);
    }
}

// Shared by both constructors, and called once in each before any row is added. Showing the window
// without activating it is what leaves the editor's window active while the list is up.
void InserterPopup::setUp()
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(1);
    setFixedWidth(260);
}

QStringList InserterPopup::rowTitles() const
{
    return m_titles;
}

// Runs the row's action directly rather than through its button; an index outside the rows is
// ignored.
void InserterPopup::choose(qsizetype index)
{
    if (index >= 0 && index < m_actions.size())
        m_actions[index]();
}

} // namespace vesk
