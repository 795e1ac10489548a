/*
 * Shows the first-run steps (welcome, vault, AI and ready) as pages of a stack above a footer with
 * Back, progress dots, Skip and the primary button. The view makes no decisions about the steps:
 * the buttons call the OnboardingFlow, whose changed signal leads to follow(), and follow() copies
 * the flow's state into the widgets. Changes of the workspace's vault or notes take the same road,
 * because the ready page names the vault and its note count. The flow must exist before the footer
 * connects to it, and all pages and the footer before the first follow().
 */
#include "Onboarding/OnboardingView.h"

#include "Model/Onboarding/OnboardingTexts.h"
#include "Model/Workspace/Workspace.h"
#include "Onboarding/VaultStep.h"
#include "Settings/SettingsLook.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vesk {

using SettingsLook::TextSize;

// The options are split up: the folder tests move into the flow, the AI options into the AI step.
// The view itself copes with a null workspace; it then connects to no workspace signals and hides
// the ready line.
OnboardingView::OnboardingView(Workspace* workspace, Options options, QWidget* parent)
    : QWidget(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("onboarding"));
    setMinimumSize(720, 560);
    m_flow = new OnboardingFlow(workspace, std::move(options.folderTests), this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_steps = new QStackedWidget(this);
    m_welcome = scrollable(buildWelcome());
    m_vaultStep = new VaultStep(workspace);
    m_vault = scrollable(m_vaultStep);
    // The only page added without the scrollable() wrapper.
    m_aiStep = new AIStep(workspace, std::move(options.ai));
    m_ready = scrollable(buildReady());
    // The order must match the numeric values of OnboardingFlow::Step, since follow() uses the
    // step as the page index. The cast gives the list a single element type.
    for (QWidget* step : {m_welcome, m_vault, static_cast<QWidget*>(m_aiStep), m_ready})
        m_steps->addWidget(step);
    // The stretch gives all spare height to the pages, so the footer keeps its own height at the
    // bottom.
    column->addWidget(m_steps, 1);
    column->addWidget(SettingsLook::divider(this));
    column->addWidget(buildFooter());

    connect(m_flow, &OnboardingFlow::changed, this, &OnboardingView::follow);
    if (m_workspace) {
        // Both signals have the same pointer type, which is what lets one loop connect them.
        for (auto signal : {&Workspace::vaultChanged, &Workspace::notesChanged})
            connect(m_workspace, signal, this, &OnboardingView::follow);
    }
    // Nothing has been signalled yet, so the first state is fetched by hand; until then the
    // primary button has no text.
    follow();
}

// Wraps a page for the stack. The area takes over the holder and the step inside it, and gets its
// own parent when it is added to the stack.
QWidget* OnboardingView::scrollable(QWidget* step)
{
    // Centred when it fits, scrolling when it is taller than the space above the footer.
    auto* area = new QScrollArea;
    // Lets the holder grow to the size of the viewport. Without it the holder would keep its own
    // size, and the stretches above and below the step would have no space to share.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addLayout(SettingsLook::centredRow(step));
    layout->addStretch(1);
    area->setWidget(holder);
    return area;
}

// Builds a fixed page that follow() never touches, so no member keeps its labels.
QWidget* OnboardingView::buildWelcome()
{
    auto* step = new QWidget;
    step->setObjectName(QStringLiteral("welcomeStep"));
    step->setMaximumWidth(600);
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(24);
    auto* mark = new QLabel(QStringLiteral("\U0001F4D3"), step);
    mark->setFont(SettingsLook::pointFont(76));
    mark->setAlignment(Qt::AlignHCenter);
    column->addWidget(mark);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Welcome to Vesk"), step);
    title->setFont(SettingsLook::pointFont(32, QFont::DemiBold));
    title->setAlignment(Qt::AlignHCenter);
    titles->addWidget(title);
    auto* tagline = SettingsLook::label(QStringLiteral("Notes that stay yours."), TextSize::title3, step, QFont::Normal, true);
    tagline->setAlignment(Qt::AlignHCenter);
    titles->addWidget(tagline);
    column->addLayout(titles);

    auto* promises = new QWidget(step);
    // 600 for the step less 40 of margin on either side leaves 520.
    promises->setMaximumWidth(520);
    auto* rows = new QVBoxLayout(promises);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(14);
    for (const OnboardingTexts::Promise& promise : OnboardingTexts::promises()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* icon = new QLabel(promises);
        // Wider than the 16 pixel icon and the same in each row, so the texts line up even where
        // the theme has no such icon and the pixmap is empty.
        icon->setFixedWidth(24);
        icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        icon->setPixmap(QIcon::fromTheme(promise.icon).pixmap(16, 16));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(SettingsLook::label(promise.title, TextSize::callout, promises, QFont::Medium, false, true));
        texts->addWidget(SettingsLook::label(promise.detail, TextSize::caption, promises, QFont::Normal, true, true));
        row->addLayout(texts, 1);
        rows->addLayout(row);
    }
    column->addLayout(SettingsLook::centredRow(promises));
    return step;
}

// Must run before follow(), which fills the line created here.
QWidget* OnboardingView::buildReady()
{
    auto* step = new QWidget;
    step->setObjectName(QStringLiteral("readyStep"));
    step->setMaximumWidth(600);
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(20);
    auto* check = new QLabel(QStringLiteral("\u2714"), step);
    check->setAlignment(Qt::AlignHCenter);
    check->setFont(SettingsLook::pointFont(60));
    SettingsLook::setTextColor(check, SettingsLook::successColor());
    column->addWidget(check);
    auto* title = new QLabel(QStringLiteral("You're set up"), step);
    title->setFont(SettingsLook::pointFont(28, QFont::DemiBold));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    // Starts empty; the text depends on the vault, which may be chosen only while the steps are
    // running.
    m_readyLine = SettingsLook::label(QString(), TextSize::body, step, QFont::Normal, true, true);
    m_readyLine->setObjectName(QStringLiteral("readyLine"));
    m_readyLine->setAlignment(Qt::AlignHCenter);
    m_readyLine->setMaximumWidth(460);
    column->addLayout(SettingsLook::centredRow(m_readyLine));

    auto* shortcuts = new QWidget(step);
    auto* rows = new QVBoxLayout(shortcuts);
    rows->setContentsMargins(0, 6, 0, 0);
    rows->setSpacing(8);
    // The text colour at 8 percent opacity gives a faint key cap on light and dark palettes alike.
    // It is read once, when the page is built.
    QColor keyFill = palette().color(QPalette::WindowText);
    keyFill.setAlphaF(0.08);
    for (const OnboardingTexts::Shortcut& shortcut : OnboardingTexts::shortcuts()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* key = SettingsLook::label(shortcut.key, TextSize::caption, shortcuts);
        QFont mono = key->font();
        // The hint helps Qt find a fixed-pitch substitute if no family of that name exists.
        mono.setStyleHint(QFont::Monospace);
        mono.setFamily(QStringLiteral("monospace"));
        key->setFont(mono);
        key->setObjectName(QStringLiteral("shortcutKey"));
        // The selector ties the style to the key label by its object name. HexArgb keeps the alpha
        // value, which the plain colour name would lose.
        key->setStyleSheet(QStringLiteral("QLabel#shortcutKey { background: %1; border-radius: 5px; padding: 3px 7px; }")
                               .arg(keyFill.name(QColor::HexArgb)));
        auto* slot = new QWidget(shortcuts);
        // A fixed slot makes the descriptions start at the same place, while the key cap inside
        // stays as narrow as its text.
        slot->setFixedWidth(104);
        auto* slotLayout = new QHBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        slotLayout->addWidget(key, 0, Qt::AlignLeft);
        row->addWidget(slot);
        row->addWidget(SettingsLook::label(shortcut.label, TextSize::callout, shortcuts));
        row->addStretch(1);
        rows->addLayout(row);
    }
    column->addWidget(shortcuts, 0, Qt::AlignHCenter);
    return step;
}

// Creates the buttons without any state; their visibility, the primary label and the dot colours
// come from follow().
QWidget* OnboardingView::buildFooter()
{
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 16, 16, 16);
    m_back = new QPushButton(QStringLiteral("Back"), footer);
    m_back->setObjectName(QStringLiteral("onboardingBack"));
    m_back->setFlat(true);
    row->addWidget(m_back);
    row->addStretch(1);
    auto* dots = new QHBoxLayout;
    dots->setSpacing(6);
    // One dot for each step, stored from left to right, as follow() lights them by index. The
    // stretches on both sides share the free space around them.
    for (int index = 0; index < OnboardingFlow::stepCount; ++index) {
        auto* dot = new QLabel(footer);
        dot->setFixedSize(6, 6);
        m_dots << dot;
        dots->addWidget(dot);
    }
    row->addLayout(dots);
    row->addStretch(1);
    m_skip = new QPushButton(QStringLiteral("Skip for now"), footer);
    m_skip->setObjectName(QStringLiteral("onboardingSkip"));
    m_skip->setFlat(true);
    row->addWidget(m_skip);
    m_primary = new QPushButton(footer);
    m_primary->setObjectName(QStringLiteral("onboardingPrimary"));
    m_primary->setDefault(true);
    m_primary->setMinimumWidth(120);
    // The colours are worked out once and written into the style sheet. The disabled look comes
    // from the same two: the accent lightened by a factor of 1.6 and the text darkened by 1.1.
    const QColor accent = SettingsLook::accentColor(m_primary);
    const QColor onAccent = palette().color(QPalette::HighlightedText);
    m_primary->setStyleSheet(QStringLiteral("QPushButton#onboardingPrimary { background: %1; color: %2; border: none; "
                                            "border-radius: 6px; padding: 6px 16px; font-weight: 600; }"
                                            "QPushButton#onboardingPrimary:disabled { background: %3; color: %4; }")
                                 .arg(accent.name(), onAccent.name(), accent.lighter(160).name(),
                                      onAccent.darker(110).name()));
    row->addWidget(m_primary);
    // The clicks go to the flow alone; the widgets change only when its signal comes back through
    // follow().
    connect(m_back, &QPushButton::clicked, m_flow, &OnboardingFlow::back);
    connect(m_skip, &QPushButton::clicked, m_flow, &OnboardingFlow::skip);
    connect(m_primary, &QPushButton::clicked, m_flow, &OnboardingFlow::primary);
    return footer;
}

// isHidden() reports whether the line itself was hidden, not whether it is on screen, so the text
// can be read while another page is showing.
QString OnboardingView::readyText() const { return m_readyLine->isHidden() ? QString() : m_readyLine->text(); }

// Counts the property that follow() stores on the dots, which avoids reading colours back from
// style sheets. A dot without the property counts as unlit.
int OnboardingView::litDots() const
{
    int lit = 0;
    for (const QLabel* dot : m_dots)
        lit += dot->property("lit").toBool() ? 1 : 0;
    return lit;
}

// A default button reacts to Return only inside a dialog, so the view does this itself. The key
// goes through click() and thus takes the same path as the mouse. It is accepted even while the
// button is disabled, so that it does not travel on to a parent.
void OnboardingView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (m_primary->isEnabled())
            m_primary->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Reads everything afresh on each call and keeps nothing from the last one, so any signal may
// trigger it, in any order and more than once.
void OnboardingView::follow()
{
    const OnboardingFlow::Step step = m_flow->step();
    m_steps->setCurrentIndex(int(step));
    m_vaultStep->setProblem(m_flow->folderProblem());
    m_back->setVisible(m_flow->showsBack());
    m_skip->setVisible(m_flow->showsSkip());
    m_primary->setText(m_flow->primaryLabel());
    m_primary->setEnabled(m_flow->primaryEnabled());
    // Unlit dots use the text colour at 25 percent opacity.
    QColor later = palette().color(QPalette::WindowText);
    later.setAlphaF(0.25);
    for (int index = 0; index < int(m_dots.size()); ++index) {
        // The lit dots are the leading ones: with a count of 2, indexes 0 and 1 are lit and the
        // rest are not.
        const bool lit = index < m_flow->litDots();
        m_dots[index]->setProperty("lit", lit);
        m_dots[index]->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                                         .arg((lit ? SettingsLook::accentColor(this) : later).name(QColor::HexArgb)));
    }
    // The conditional yields a temporary optional, and binding it to the const reference keeps it
    // alive to the end of the method.
    const std::optional<Vault>& vault = m_workspace ? m_workspace->vault() : std::nullopt;
    // Hiding the line is also what makes readyText() answer with an empty string while there is no
    // vault.
    m_readyLine->setVisible(vault.has_value());
    if (vault) {
        // The vault goes by the last part of its root path, so "/data/Notes" is shown as "Notes".
        // A vault implies a workspace here, which makes the access to its notes valid.
        m_readyLine->setText(OnboardingTexts::readyLine(QFileInfo(vault->root()).fileName(),
                                                        qsizetype(m_workspace->notes().size()), vault->provider()));
    }
}

} // namespace vesk
