/*
 * Draws the notice cards of the export window and tints its symbols. The constructor lays out an
 * icon, a title and a detail label once, then hands over to setNotice(), which later calls reuse
 * to swap the content without rebuilding a widget. Pixmaps come from exportSymbol(), which prefers
 * a local table of theme names and turns to SymbolIcon for a symbol the table lacks. The title and
 * detail are read back from the labels; the symbol has a field of its own, since a pixmap can't
 * give its name back.
 */
#include "Export/ExportNoticeBox.h"

#include "Settings/SettingsLook.h"
#include "Views/SymbolIcon.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vesk {

namespace {

// Theme icons for the symbols of the export window (the shared table has the ones other windows use).
QString exportThemeName(const QString& symbol)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("document-send")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("emblem-ok")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-default")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("window-close")},
        {QStringLiteral("questionmark.circle.fill"), QStringLiteral("dialog-question")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information")},
        {QStringLiteral("shield.lefthalf.filled"), QStringLiteral("security-high")},
        {QStringLiteral("hand.raised.fill"), QStringLiteral("process-stop")},
        {QStringLiteral("doc.plaintext"), QStringLiteral("text-x-generic")},
        {QStringLiteral("safari"), QStringLiteral("web-browser")},
        {QStringLiteral("doc.richtext"), QStringLiteral("document-print")},
        {QStringLiteral("doc.text"), QStringLiteral("x-office-document")},
        {QStringLiteral("shippingbox"), QStringLiteral("package-x-generic")},
        {QStringLiteral("curlybraces"), QStringLiteral("utilities-terminal")},
    };
    // An unlisted symbol gives an empty string, which exportSymbol() takes as the sign to ask
    // SymbolIcon.
    return names.value(symbol);
}

} // namespace

QPixmap exportSymbol(const QString& symbol, const QColor& tint, int size)
{
    const QString theme = exportThemeName(symbol);
    QIcon icon = theme.isEmpty() ? SymbolIcon::icon(symbol) : QIcon();
    if (!theme.isEmpty()) {
        // For "info.circle" the theme is asked for "dialog-information-symbolic" first, and for
        // plain "dialog-information" if that is absent.
        const QString symbolic = theme + QStringLiteral("-symbolic");
        icon = QIcon::hasThemeIcon(symbolic) ? QIcon::fromTheme(symbolic) : QIcon::fromTheme(theme);
    }
    if (icon.isNull())
        return {};
    QPixmap pixmap = icon.pixmap(size, size);
    // A painter can't be opened on a null pixmap, so this has to leave before the tinting.
    if (pixmap.isNull())
        return {};
    QPainter painter(&pixmap);
    // SourceIn keeps the alpha of what is already drawn and replaces its colour, so the fill takes
    // the icon's shape instead of covering the square.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), tint);
    return pixmap;
}

ExportNoticeBox::ExportNoticeBox(const QString& symbol, const QColor& tint, const QString& title, const QString& detail,
                                 QWidget* actions, QWidget* parent)
    : QFrame(parent)
{
    // Matched by a property, not the object name, so each box can carry a name of its own; the labels inside
    // are frames too and must not take the card's fill.
    setProperty("exportNotice", true);
    // Six per cent of the text colour darkens a light palette slightly and lightens a dark one, so
    // one rule serves both.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.06);
    setStyleSheet(QStringLiteral("QFrame[exportNotice=\"true\"] { background: rgba(%1,%2,%3,%4); border-radius: 10px; }")
                      .arg(fill.red())
                      .arg(fill.green())
                      .arg(fill.blue())
                      .arg(QString::number(fill.alphaF(), 'f', 3)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    m_icon = new QLabel(this);
    m_icon->setFixedWidth(22);
    m_icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    m_title = SettingsLook::label(title, SettingsLook::TextSize::headline, this, QFont::Normal, false, true);
    m_title->setObjectName(QStringLiteral("exportNoticeTitle"));
    column->addWidget(m_title);
    m_detail = SettingsLook::label(detail, SettingsLook::TextSize::callout, this, QFont::Normal, true, true);
    m_detail->setObjectName(QStringLiteral("exportNoticeDetail"));
    column->addWidget(m_detail);
    if (actions) {
        // The box becomes the parent and so the owner of the actions; callers can pass a widget
        // created without one.
        actions->setParent(this);
        column->addWidget(actions, 0, Qt::AlignLeft);
    }
    row->addLayout(column, 1);
    // Must come last: it writes to all three labels. It also draws the icon and records the
    // symbol, which nothing above has done.
    setNotice(symbol, tint, title, detail);
}

void ExportNoticeBox::setNotice(const QString& symbol, const QColor& tint, const QString& title, const QString& detail)
{
    m_symbol = symbol;
    const int size = QFontMetrics(SettingsLook::font(SettingsLook::TextSize::title3)).height();
    m_icon->setPixmap(exportSymbol(symbol, tint, size));
    m_title->setText(title);
    m_detail->setText(detail);
}

QString ExportNoticeBox::title() const { return m_title->text(); }

QString ExportNoticeBox::detail() const { return m_detail->text(); }

} // namespace vesk
