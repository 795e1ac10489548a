#include "Views/NotePane/Banners.h"

#include "Views/SymbolIcon.h"
#include "Model/Session/VaultSession.h"
#include "Model/Workspace/Workspace.h"

#include "Vault/UbiquityStatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace vesk {

namespace {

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
    QFrame::show();
}

// ---- Vault warnings ----

WarningBanner::WarningBanner(Workspace& workspace, QWidget* parent) : BannerFrame(parent), m_workspace(workspace)
{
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
    refresh();
}

void WarningBanner::refresh()
{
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
    m_workspace.setWarnings(WarningText::dismissing(m_workspace.warnings(), m_shown->code));
}

void WarningBanner::downloadAll()
{
    if (VaultSession* session = m_workspace.session())
        session->downloadAllPending();
    else if (m_workspace.vault() && materialiseAll)
        materialiseAll(m_workspace.vault()->root());
    remove();
}

// ---- Index status ----

IndexStatus::IndexStatus(VaultSession& session, QWidget* parent) : QWidget(parent), m_session(&session)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(70);
    row->addWidget(m_progress);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    m_status->setMinimumWidth(0);
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_status, 1);
    m_conflicts = new QLabel(this);
    QPalette palette = m_conflicts->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 149, 0));
    m_conflicts->setPalette(palette);
    row->addWidget(m_conflicts);
    for (auto signal : {&VaultSession::indexingChanged, &VaultSession::indexProgressChanged, &VaultSession::statusChanged,
                        &VaultSession::conflictsChanged})
        connect(&session, signal, this, &IndexStatus::refresh);
    refresh();
}

void IndexStatus::refresh()
{
    if (!m_session)
        return;
    m_progress->setVisible(m_session->indexing());
    m_progress->setValue(int(std::clamp(m_session->indexProgress(), 0.0, 1.0) * 1000));
    const QString status = m_session->status();
    m_status->setToolTip(status);
    m_status->setText(status); // one line; what does not fit is cut, and the tooltip has it whole
    const qsizetype count = qsizetype(m_session->conflicts().size());
    m_conflicts->setVisible(count > 0);
    m_conflicts->setText(QStringLiteral("⚠ %1").arg(count));
    m_conflicts->setToolTip(WarningText::conflictsTooltip(count));
}

} // namespace vesk
