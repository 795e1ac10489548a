/*
 * Supplies the drawing helpers and small composite widgets of the import sheet. A symbol name is
 * resolved to an icon through a table, the desktop theme and the style, then rendered to a pixmap
 * and recoloured. The tile, the notice box and the issue section assemble such symbols and text
 * labels, mostly over the wash that ImportBox paints. Symbol tints are baked in at construction,
 * while the wash reads the palette on each paint.
 */
#include "Views/Import/ImportBlocks.h"

#include "Views/SymbolIcon.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

namespace vesk {

namespace importlook {

namespace {

// The theme's name for each symbol of the sheet, and the style's icon when the theme has none.
struct SymbolSource {
    const char* theme;
    QStyle::StandardPixmap fallback;
};

// The table is built on the first call and lives until the program ends, so references and
// iterators into it stay valid for callers.
const QHash<QString, SymbolSource>& symbolSources()
{
    static const QHash<QString, SymbolSource> sources{
        {QStringLiteral("square.and.arrow.down"), {"document-import", QStyle::SP_ArrowDown}},
        {QStringLiteral("square.stack.3d.up"), {"folder-documents", QStyle::SP_DirIcon}},
        {QStringLiteral("doc.zipper"), {"package-x-generic", QStyle::SP_FileIcon}},
        {QStringLiteral("note.text"), {"accessories-text-editor", QStyle::SP_FileIcon}},
        {QStringLiteral("n.square"), {"x-office-document", QStyle::SP_FileIcon}},
        {QStringLiteral("lightbulb"), {"dialog-information", QStyle::SP_MessageBoxInformation}},
        {QStringLiteral("exclamationmark.triangle.fill"), {"dialog-warning", QStyle::SP_MessageBoxWarning}},
        {QStringLiteral("trash"), {"user-trash", QStyle::SP_TrashIcon}},
        {QStringLiteral("xmark.octagon.fill"), {"dialog-error", QStyle::SP_MessageBoxCritical}},
        {QStringLiteral("arrow.right.circle"), {"go-next", QStyle::SP_ArrowRight}},
        {QStringLiteral("folder"), {"folder", QStyle::SP_DirIcon}},
        {QStringLiteral("info.circle"), {"dialog-information", QStyle::SP_MessageBoxInformation}},
        {QStringLiteral("hand.raised.fill"), {"process-stop", QStyle::SP_BrowserStop}},
        {QStringLiteral("hand.raised.circle.fill"), {"process-stop", QStyle::SP_BrowserStop}},
        {QStringLiteral("checkmark.circle.fill"), {"emblem-ok", QStyle::SP_DialogApplyButton}},
        {QStringLiteral("lock.shield.fill"), {"security-high", QStyle::SP_MessageBoxWarning}},
        {QStringLiteral("link.badge.plus"), {"insert-link", QStyle::SP_FileLinkIcon}},
        {QStringLiteral("doc.text"), {"text-x-generic", QStyle::SP_FileIcon}},
        {QStringLiteral("paperclip"), {"mail-attachment", QStyle::SP_FileIcon}},
        {QStringLiteral("tablecells"), {"x-office-spreadsheet", QStyle::SP_FileDialogDetailedView}},
        {QStringLiteral("list.bullet.rectangle"), {"view-list-details", QStyle::SP_FileDialogListView}},
    };
    return sources;
}

// Tries the theme's symbolic icon, then its ordinary icon, then the style's. For "trash" that
// means "user-trash-symbolic", "user-trash" and finally SP_TrashIcon. A name that is not in the
// table goes to SymbolIcon instead and skips these steps.
QIcon symbolIcon(const QString& name, const QWidget* widget)
{
    const auto found = symbolSources().constFind(name);
    if (found == symbolSources().cend())
        return SymbolIcon::icon(name);
    const QString theme = QString::fromLatin1(found->theme);
    // The symbolic variant comes first because symbol() keeps only an icon's shape when it tints,
    // and a full-colour icon can turn into a solid blob.
    for (const QString& candidate : {theme + QStringLiteral("-symbolic"), theme})
        if (QIcon::hasThemeIcon(candidate))
            return QIcon::fromTheme(candidate);
    const QStyle* style = widget ? widget->style() : QApplication::style();
    return style->standardIcon(found->fallback, nullptr, widget);
}

} // namespace

QColor accent(const QWidget* widget)
{
    return (widget ? widget->palette() : QApplication::palette()).color(QPalette::Highlight);
}

QPixmap symbol(const QString& name, int size, const QColor& tint, const QWidget* widget)
{
    // The size is in logical pixels: 20 on a screen with ratio 2 asks for an image of up to 40
    // device pixels. Without a widget the ratio falls back to 1.
    const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
    QPixmap pixmap = symbolIcon(name, widget).pixmap(QSize(size, size), ratio);
    // A null pixmap cannot be painted on, so it is returned before a painter is opened.
    if (pixmap.isNull() || !tint.isValid())
        return pixmap;
    QPainter painter(&pixmap);
    // SourceIn replaces the colour of each pixel but keeps the icon's alpha, so transparent areas
    // stay transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The rectangle is in device pixels while the painter counts logical ones; on a ratio of 2 the
    // fill reaches past the edge and is clipped, so the whole icon is covered.
    painter.fillRect(pixmap.rect(), tint);
    return pixmap;
}

QLabel* symbolLabel(const QString& name, int size, const QColor& tint, int width, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(symbol(name, size, tint, parent));
    // The fixed width lets texts beside symbols start at the same x, whatever the width of each
    // icon.
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

QLabel* textLabel(const QString& text, QWidget* parent, qreal scale, int weight, bool secondary, bool wrap)
{
    auto* label = new QLabel(text, parent);
    // Left to itself, QLabel guesses the format, and a title or path that contains tags would be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    QFont font = label->font();
    // The scale is relative to the font the label inherits from its parent; 1.0 leaves that font's
    // size untouched.
    if (scale != 1.0)
        font.setPointSizeF(font.pointSizeF() * scale);
    // A negative weight, the default, keeps the inherited one.
    if (weight >= 0)
        font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace importlook

ImportElidedLabel::ImportElidedLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // The Ignored policy stops a long path from widening the layout: the label takes whatever
    // width it is given and cuts its text to fit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ImportElidedLabel::setFullText(const QString& text)
{
    m_full = text;
    setToolTip(text);
    elide();
}

// A minimum width of 0 lets the layout shrink the label freely, where QLabel's own hint would
// depend on the text shown at that moment.
QSize ImportElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QSize ImportElidedLabel::sizeHint() const
{
    // Measured from the full text, not the cut one, so a label that was once narrow still reports
    // the width it would need to show everything.
    return {fontMetrics().horizontalAdvance(m_full) + 2, fontMetrics().height()};
}

void ImportElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ImportElidedLabel::elide()
{
    // A blank line keeps its height: an empty text shows one space.
    const QString shown = m_full.isEmpty() ? QStringLiteral(" ") : fontMetrics().elidedText(m_full, Qt::ElideMiddle, width());
    // setText can ask for a new layout, and elide runs inside resizeEvent; skipping an unchanged
    // text avoids needless layout rounds.
    if (shown != text())
        setText(shown);
}

ImportBox::ImportBox(qreal radius, qreal opacity, QWidget* parent)
    : QWidget(parent), m_radius(radius), m_opacity(opacity)
{
}

void ImportBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The final alpha is scaled so that an opacity of 0.4 gives 0.09; the 0.35 of the issue
    // section gives 0.07875.
    QColor fill = palette().color(QPalette::Text);
    // The quaternary fill is a faint wash of the text colour.
    fill.setAlphaF(0.09 * m_opacity / 0.4);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, fill);
}

ImportStatTile::ImportStatTile(const QString& value, const QString& label, QWidget* parent)
    : ImportBox(10, 0.4, parent)
{
    setObjectName(QStringLiteral("importStatTile"));
    // Keeps tiles with a short figure such as "3" from becoming much narrower than their
    // neighbours.
    setMinimumWidth(84);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(2);
    QLabel* figure = importlook::textLabel(value, this, 1.5, QFont::DemiBold, false, false);
    figure->setObjectName(QStringLiteral("value"));
    layout->addWidget(figure);
    QLabel* caption = importlook::textLabel(label, this, 0.85, -1, true, false);
    caption->setObjectName(QStringLiteral("label"));
    layout->addWidget(caption);
    // Maximum makes the size hint the upper limit, so a tile does not stretch to fill a wide row.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

ImportNoticeBox::ImportNoticeBox(const QString& symbol, const QColor& tint, const QString& title,
                                 const QString& detail, QWidget* action, QWidget* parent)
    : ImportBox(10, 0.4, parent)
{
    setObjectName(QStringLiteral("importNoticeBox"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    row->addWidget(importlook::symbolLabel(symbol, 20, tint, 22, this), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    QLabel* heading = importlook::textLabel(title, this, 1.0, QFont::DemiBold);
    heading->setObjectName(QStringLiteral("title"));
    column->addWidget(heading);
    QLabel* body = importlook::textLabel(detail, this, 0.95, -1, true);
    body->setObjectName(QStringLiteral("detail"));
    column->addWidget(body);
    // A null action leaves just the title and detail. Otherwise the box becomes its parent and
    // deletes it along with itself.
    if (action) {
        action->setParent(this);
        column->addWidget(action, 0, Qt::AlignLeft);
    }
    // The stretch gives the text column all the width left beside the 22 pixel symbol column.
    row->addLayout(column, 1);
    // Vertically the size hint is a floor, so a tight layout cannot squeeze the box below it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

namespace {

// Builds one row: the severity symbol on the left, then title, detail and, when the issue has one,
// its source path.
QWidget* issueRow(const ImportIssue& issue, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("importIssueRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    // The grey info symbol is the starting choice and stays for any severity other than warning
    // and blocking.
    QString symbol = QStringLiteral("info.circle");
    QColor tint = row->palette().color(QPalette::PlaceholderText);
    if (issue.severity == ImportIssue::Severity::warning) {
        symbol = QStringLiteral("exclamationmark.triangle.fill");
        tint = importlook::orange();
    } else if (issue.severity == ImportIssue::Severity::blocking) {
        symbol = QStringLiteral("xmark.octagon.fill");
        tint = importlook::red();
    }
    QLabel* mark = importlook::symbolLabel(symbol, 14, tint, 18, row);
    // One pixel of top margin lowers the symbol towards the first line of the title.
    mark->setContentsMargins(0, 1, 0, 0);
    layout->addWidget(mark, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(importlook::textLabel(issue.title, row, 0.95, QFont::Medium));
    QLabel* detail = importlook::textLabel(issue.detail, row, 0.95, -1, true);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(detail);
    if (issue.sourcePath) {
        auto* source = new ImportElidedLabel(*issue.sourcePath, row);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The system's fixed font brings its own size, so the size is taken from the row's font to
        // match the text around it.
        mono.setPointSizeF(row->font().pointSizeF() * 0.85);
        source->setFont(mono);
        source->setForegroundRole(QPalette::PlaceholderText);
        source->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(source);
    }
    layout->addLayout(column, 1);
    return row;
}

} // namespace

ImportIssueSection::ImportIssueSection(const QString& title, const std::optional<QString>& caption,
                                       const std::vector<ImportIssue>& issues, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("importIssueSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(importlook::textLabel(title, this, 1.0, QFont::DemiBold));
    if (caption)
        layout->addWidget(importlook::textLabel(*caption, this, 0.95, -1, true));
    auto* box = new ImportBox(10, 0.35, this);
    auto* rows = new QVBoxLayout(box);
    // The box itself has no margins, so dividers run from edge to edge; the 12 pixel padding
    // belongs to each row.
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    bool first = true;
    for (const ImportIssue& issue : issues) {
        // A divider goes before each row except the first, so three issues get two dividers and a
        // single issue gets none.
        if (!first) {
            auto* divider = new QFrame(box);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setForegroundRole(QPalette::Mid);
            rows->addWidget(divider);
        }
        first = false;
        rows->addWidget(issueRow(issue, box));
    }
    layout->addWidget(box);
}

} // namespace vesk
