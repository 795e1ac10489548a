/*
 * Shows save notices, vault warnings and indexing state as small status widgets. Two banners fill
 * one shared frame: the save notice is handed in through show() and its clicks go out through
 * callbacks, while the warning is read from the workspace on each change and dismissed by writing
 * the shortened list back. Both keep what they last showed, because their buttons act on that
 * stored content. The index status is separate and redraws itself whole from the session whenever
 * one of four signals arrives.
 */
#include "Views/NotePane/Banners.h"

#include "Views/SymbolIcon.h"
#include "Model/Session/VaultSession.h"
#include "Model/Workspace/Workspace.h"

#include "Vault/UbiquityStatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace vesk {

namespace {

// Orange and red are fixed colours; the secondary tone leaves the switch for the last return and
// so follows the palette.
QColor toneColour(SaveNoticeText::Tone tone, const QPalette& palette)
{
    switch (tone) {
    case SaveNoticeText::Tone::orange: return QColor(255, 149, 0);
    case SaveNoticeText::Tone::red: return QColor(255, 59, 48);
    case SaveNoticeText::Tone::secondary: break;
    }
    return palette.color(QPalette::PlaceholderText);
}

} // namespace

BannerFrame::BannerFrame(QWidget* parent) : QFrame(parent)
{
    // The style sheet selects by this name, which keeps the border and background off the child
    // labels and buttons. Change both strings together.
    setObjectName(QStringLiteral("banner"));
    setStyleSheet(QStringLiteral("#banner { background: palette(window); border: 1px solid palette(mid); border-radius: 10px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    m_symbol = new QLabel(this);
    row->addWidget(m_symbol);
    auto* block = new QVBoxLayout;
    block->setSpacing(1);
    m_title = new QLabel(this);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    // Plain text shows a title holding something like <b> as typed; the label's default would
    // guess at rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_detail = new QLabel(this);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    QFont caption = m_detail->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_detail->setFont(caption);
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    block->addWidget(m_title);
    block->addWidget(m_detail);
    // The stretch of 1 gives the spare width to the texts and pushes the buttons to the right
    // edge.
    row->addLayout(block, 1);
    m_action = new QPushButton(this);
    m_action->hide();
    row->addWidget(m_action);
    m_dismiss = new QPushButton(tr("Dismiss"), this);
    m_dismiss->setFlat(true);
    row->addWidget(m_dismiss);
}

void BannerFrame::setContent(const QString& symbol, const QColor& tone, const QString& title, const QString& detail,
                             const QString& action)
{
    const QIcon icon = SymbolIcon::icon(symbol);
    // A name that yields no icon clears the label, so the symbol of the previous content does not
    // linger.
    m_symbol->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(20, 20));
    m_symbol->setToolTip(symbol);
    QPalette palette = m_symbol->palette();
    palette.setColor(QPalette::WindowText, tone);
    m_symbol->setPalette(palette);
    m_title->setText(title);
    m_detail->setText(detail);
    m_action->setText(action);
    m_action->setVisible(!action.isEmpty());
}

// ---- Save notice ----

SaveNoticeBanner::SaveNoticeBanner(Callbacks callbacks, QWidget* parent)
    : BannerFrame(parent), m_callbacks(std::move(callbacks))
{
    // Connected once: the handler reads m_content at the time of the click, so it serves whichever
    // notice was shown last. Every action other than tryAgain opens actionPath.
    connect(actionButton(), &QPushButton::clicked, this, [this] {
        switch (m_content.action) {
        case SaveNoticeText::Action::tryAgain:
            if (m_callbacks.retry)
                m_callbacks.retry();
            break;
        default:
            if (m_callbacks.open)
                m_callbacks.open(m_content.actionPath);
        }
    });
    // The click is only reported; the banner does not hide itself here.
    connect(dismissButton(), &QPushButton::clicked, this, [this] {
        if (m_callbacks.dismiss)
            m_callbacks.dismiss();
    });
}

void SaveNoticeBanner::show(const SaveNotice& notice, bool textStillOnScreen, bool noteExists)
{
    m_content = SaveNoticeText::content(notice, textStillOnScreen, noteExists);
    setContent(m_content.symbol, toneColour(m_content.tone, palette()), m_content.title, m_content.detail,
               m_content.actionLabel);
    actionButton()->setDefault(m_content.prominent);
    // The show() above hides the inherited one without arguments, so the base class has to be
    // named.
    QFrame::show();
}

// ---- Vault warnings ----

WarningBanner::WarningBanner(Workspace& workspace, QWidget* parent) : BannerFrame(parent), m_workspace(workspace)
{
    // Runs on a pool thread, so the root and the extensions are captured by value and outlive this
    // call. The discarded future means that nobody waits for the end or learns of it.
    materialiseAll = [](const QString& root) {
        QSet<QString> extensions;
        for (const QString& ext : Vault::noteExtensions())
            extensions.insert(ext);
        for (const QString& ext : Vault::documentExtensions())
            extensions.insert(ext);
        (void)QtConcurrent::run([root, extensions] { ubiquity::materialiseAll(root, extensions); });
    };
    connect(&workspace, &Workspace::warningsChanged, this, &WarningBanner::refresh);
    connect(dismissButton(), &QPushButton::clicked, this, &WarningBanner::remove);
    connect(actionButton(), &QPushButton::clicked, this, &WarningBanner::downloadAll);
    // The signal tells only of later changes; warnings already present are picked up here.
    refresh();
}

void WarningBanner::refresh()
{
    // Kept for the buttons, so that a click concerns the warning on screen.
    m_shown = WarningText::shown(m_workspace.warnings());
    if (!m_shown) {
        hide();
        return;
    }
    setContent(WarningText::symbol(m_shown->severity), palette().color(QPalette::WindowText), m_shown->title,
               m_shown->detail, WarningText::offersDownloadAll(*m_shown) ? tr("Download All") : QString());
    QFrame::show();
}

void WarningBanner::remove()
{
    if (!m_shown)
        return;
    // Changes only the workspace's list; the banner itself follows in refresh(), on
    // warningsChanged.
    m_workspace.setWarnings(WarningText::dismissing(m_workspace.warnings(), m_shown->code));
}

// An open session takes the download; without one, the vault's root is handled directly. The
// warning is removed afterwards in either case, and also when there is neither session nor vault.
void WarningBanner::downloadAll()
{
    if (VaultSession* session = m_workspace.session())
        session->downloadAllPending();
    else if (m_workspace.vault() && materialiseAll)
        materialiseAll(m_workspace.vault()->root());
    remove();
}

// ---- Index status ----

namespace {

// One line of text cut at its end to the width it is given, with "…"; the whole text is its tooltip.
class TailElidedLabel final : public QLabel {
public:
    explicit TailElidedLabel(QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        // As wide as the whole line where there is room, down to nothing where there is not: what does not
        // fit is cut, so a long line never widens the sidebar.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    void setFullText(const QString& text)
    {
        // The status is handed over on every progress signal, mostly unchanged, so equal text
        // skips the new layout.
        if (text == m_full)
            return;
        m_full = text;
        setToolTip(text);
        // The width wanted changes with the text, even where the cut text shown stays the same.
        updateGeometry();
        elide();
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
    // Measured from the whole text, not the cut one; otherwise a label once shortened would never
    // ask for its width back.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full) + 2, fontMetrics().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Cuts from m_full each time, so widening brings back the lost end. Unchanged text is not set
    // again, since setText() would request another layout during a resize.
    void elide()
    {
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, width());
        if (shown != text())
            setText(shown);
    }
    QString m_full;
};

// A font sized in pixels reports no point size and comes back unscaled.
QFont scaledFont(QFont font, qreal factor)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

const QColor& orange()
{
    static const QColor colour(255, 149, 0);
    return colour;
}

} // namespace

IndexStatus::IndexStatus(VaultSession& session, QWidget* parent) : QWidget(parent), m_session(&session)
{
    setObjectName(QStringLiteral("indexStatus"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("indexProgress"));
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(70, 6);
    row->addWidget(m_progress, 0, Qt::AlignVCenter);

    auto* status = new TailElidedLabel(this);
    m_status = status;
    m_status->setObjectName(QStringLiteral("indexStatusLine"));
    m_status->setFont(scaledFont(font(), 0.85));
    m_status->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_status);

    // The symbol and the number in orange, in the smaller caption size; the tooltip is the pair's.
    m_conflicts = new QWidget(this);
    m_conflicts->setObjectName(QStringLiteral("indexConflicts"));
    auto* pair = new QHBoxLayout(m_conflicts);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(2);
    const QFont caption2 = scaledFont(font(), 0.75);
    QPalette tinted = m_conflicts->palette();
    tinted.setColor(QPalette::WindowText, orange());
    auto* symbol = new QLabel(m_conflicts);
    symbol->setFont(caption2);
    symbol->setPalette(tinted);
    const int side = QFontMetrics(caption2).height();
    QPixmap glyph = SymbolIcon::icon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(side, side);
    // A null pixmap cannot be painted on, so a text sign stands in, coloured by the label's
    // palette.
    if (glyph.isNull()) {
        symbol->setText(QStringLiteral("\u26A0"));
    } else {
        QPainter painter(&glyph);
        // SourceIn keeps the glyph's transparency and replaces its colour, so the fill tints the
        // shape and not the whole square.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(glyph.rect(), orange());
        // Painting has to end before the pixmap is handed to the label.
        painter.end();
        symbol->setPixmap(glyph);
    }
    pair->addWidget(symbol);
    m_conflictCount = new QLabel(m_conflicts);
    m_conflictCount->setFont(caption2);
    m_conflictCount->setPalette(tinted);
    pair->addWidget(m_conflictCount);
    row->addWidget(m_conflicts);
    row->addStretch(1);

    // The braced list needs one common type, so a signal added here must have the same signature
    // as the others.
    for (auto signal : {&VaultSession::indexingChanged, &VaultSession::indexProgressChanged, &VaultSession::statusChanged,
                        &VaultSession::conflictsChanged})
        connect(&session, signal, this, &IndexStatus::refresh);
    refresh();
}

void IndexStatus::refresh()
{
    if (!m_session)
        return;
    // The bar goes as soon as the rebuild ends, wherever its progress stood.
    m_progress->setVisible(m_session->indexing());
    // The fraction becomes thousandths, cut to a whole number: 0.4567 gives 456, and 1.2 is first
    // clamped to 1 and gives 1000.
    m_progress->setValue(int(std::clamp(m_session->indexProgress(), 0.0, 1.0) * 1000));
    // The unchecked cast holds because the constructor puts a TailElidedLabel in m_status. Plain
    // setText() would bypass the stored full text, and the next resize would undo it.
    static_cast<TailElidedLabel*>(m_status)->setFullText(m_session->status());
    const qsizetype count = qsizetype(m_session->conflicts().size());
    m_conflicts->setVisible(count > 0);
    m_conflictCount->setText(QString::number(count));
    m_conflicts->setToolTip(count > 0 ? WarningText::conflictsTooltip(count) : QString());
}

} // namespace vesk
