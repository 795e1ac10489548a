#include "Settings/AboutView.h"

#include "Model/Settings/AboutInfo.h"
#include "Settings/SettingsLook.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace vesk {

using SettingsLook::TextSize;

namespace {

QLabel* centred(QLabel* label)
{
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

AboutView::AboutView(std::function<QString()> loadLicence, QWidget* parent)
    : QWidget(parent), m_loadLicence(std::move(loadLicence))
{
    setObjectName(QStringLiteral("aboutView"));
    if (!m_loadLicence)
        m_loadLicence = [] { return AboutInfo::loadLicence(); };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(0);
    column->addStretch(1);

    auto* identity = new QWidget(content);
    auto* block = new QVBoxLayout(identity);
    block->setContentsMargins(24, 0, 24, 0);
    block->setSpacing(12);
    auto* mark = centred(new QLabel(QStringLiteral("\U0001F4D3"), identity));
    mark->setFont(SettingsLook::pointFont(56));
    block->addWidget(mark);
    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(3);
    auto* name = centred(new QLabel(QStringLiteral("Vesk"), identity));
    name->setFont(SettingsLook::pointFont(24, QFont::DemiBold));
    nameBlock->addWidget(name);
    m_version = centred(SettingsLook::label(QStringLiteral("Version ") + AboutInfo::buildVersion(), TextSize::callout,
                                            identity, QFont::Normal, true));
    m_version->setObjectName(QStringLiteral("version"));
    nameBlock->addWidget(m_version);
    block->addLayout(nameBlock);
    block->addWidget(centred(SettingsLook::label(QStringLiteral("Notes that stay yours."), TextSize::callout, identity,
                                                 QFont::Normal, true)));
    // No links to a privacy policy, a support page or a support address: the project has no website, and a
    // dead link is worse than none.
    block->addSpacing(6);
    // The copyright line stands alone: Vesk is under the MIT licence, which grants the rights a line "All
    // rights reserved." under it would deny.
    block->addWidget(centred(SettingsLook::label(QStringLiteral("\u00A9 2026 Harlund. Vesk is a Harlund product."),
                                                 TextSize::caption, identity, QFont::Medium)));
    block->addSpacing(2);
    auto* proprietary = centred(SettingsLook::label(
        QStringLiteral("Vesk is free software under the MIT licence. Your notes are yours: they stay plain files "
                       "in the folder you chose."),
        TextSize::caption, identity, QFont::Normal, true, true));
    proprietary->setContentsMargins(24, 0, 24, 0);
    block->addWidget(proprietary);
    column->addWidget(identity);

    m_licenceBlock = new QWidget(content);
    auto* licence = new QVBoxLayout(m_licenceBlock);
    licence->setContentsMargins(0, 16, 0, 0);
    licence->setSpacing(16);
    licence->addWidget(SettingsLook::divider(m_licenceBlock));
    m_body = new QStackedWidget(m_licenceBlock);
    m_loadingText = centred(SettingsLook::label(QStringLiteral("Loading licence\u2026"), TextSize::callout, m_body,
                                                QFont::Normal, true));
    // The licence and the libraries' notices run to some 80 KB: a plain text view lays out only the lines in
    // sight, where a word-wrapped label measured the whole text again at every layout pass (seconds on the
    // GUI thread). It scrolls on its own, at a height that leaves the identity block's last lines in view.
    m_text = new QPlainTextEdit(m_body);
    m_text->setObjectName(QStringLiteral("licenceText"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(SettingsLook::pointFont(11).pointSizeF());
    m_text->setFont(mono);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->document()->setDocumentMargin(14);
    m_text->setMinimumHeight(340);
    m_text->viewport()->setAutoFillBackground(false);
    m_notFound = centred(SettingsLook::label(notFoundSentence(), TextSize::callout, m_body, QFont::Normal, true, true));
    m_notFound->setContentsMargins(24, 0, 24, 0);
    m_body->addWidget(m_loadingText);
    m_body->addWidget(m_text);
    m_body->addWidget(m_notFound);
    licence->addWidget(m_body);
    column->addWidget(m_licenceBlock);
    column->addStretch(1);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll, 1);
    outer->addWidget(SettingsLook::divider(this));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    bar->setSpacing(12);
    bar->addStretch(1);
    m_expand = new QPushButton(this);
    m_expand->setObjectName(QStringLiteral("expandLicence"));
    m_copy = new QPushButton(this);
    m_copy->setObjectName(QStringLiteral("copyLicence"));
    bar->addWidget(m_expand);
    bar->addWidget(m_copy);
    bar->addStretch(1);
    outer->addLayout(bar);

    connect(m_expand, &QPushButton::clicked, this, [this] {
        m_showFullLicence = !m_showFullLicence;
        follow();
    });
    connect(m_copy, &QPushButton::clicked, this, &AboutView::copy);
    follow();
    // Sized by their longer titles ("Read Full Licence", "Copy Licence"), so a press does not narrow them.
    SettingsLook::giveTitleRoom(m_expand);
    SettingsLook::giveTitleRoom(m_copy);
}

QString AboutView::notFoundSentence()
{
    return QStringLiteral("The licence text wasn't found in this build. The full terms are in the LICENSE file "
                          "distributed with Vesk.");
}

QString AboutView::versionLine() const { return m_version->text(); }

QString AboutView::licenceBodyText() const
{
    if (!m_loaded)
        return m_loadingText->text();
    return m_licence.isEmpty() ? m_notFound->text() : m_shownLicence;
}

void AboutView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        load();
}

void AboutView::load()
{
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_licence = watcher->future().result();
        m_loaded = true;
        follow();
        Q_EMIT licenceLoaded();
    });
    watcher->setFuture(QtConcurrent::run(m_loadLicence));
}

void AboutView::copy()
{
    if (m_licence.isEmpty())
        return;
    QApplication::clipboard()->setText(m_licence);
    m_copied = true;
    follow();
    // Each press clears the state 1.5 seconds later; a later press does not put an earlier clearing off.
    QTimer::singleShot(1500, this, [this] {
        m_copied = false;
        follow();
    });
}

void AboutView::follow()
{
    m_licenceBlock->setVisible(m_showFullLicence);
    m_body->setCurrentWidget(!m_loaded ? static_cast<QWidget*>(m_loadingText)
                          : m_licence.isEmpty() ? static_cast<QWidget*>(m_notFound) : m_text);
    if (m_shownLicence != m_licence) {
        m_shownLicence = m_licence;
        m_text->setPlainText(m_licence);
    }
    m_expand->setText(m_showFullLicence ? QStringLiteral("Hide Licence") : QStringLiteral("Read Full Licence"));
    m_copy->setText(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy Licence"));
    m_copy->setEnabled(!m_licence.isEmpty());
    m_copy->setToolTip(!m_loaded ? QStringLiteral("Still reading the licence\u2026")
                                 : !m_licence.isEmpty() ? QStringLiteral("Copy the full licence to the clipboard")
                                                        : QStringLiteral("The licence text wasn't found in this build."));
}

} // namespace vesk
