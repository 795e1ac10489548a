/*
 * Builds the vault step's widgets once, in the constructor, and leaves everything that can change
 * to follow(). The cards and both folder buttons pass a location preference to the workspace and
 * update nothing themselves. The workspace's signals and setProblem() lead to follow(), which
 * reads the vault, its notes and its warnings afresh and shows, hides and refills the widgets. The
 * folder problem is the one piece of displayed state that the step stores; the rest stays in the
 * workspace, which may be null or destroyed before the step.
 */
#include "Onboarding/VaultStep.h"

#include "Model/Onboarding/OnboardingTexts.h"
#include "Model/Workspace/Workspace.h"
#include "Settings/SettingsLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vesk {

using SettingsLook::TextSize;

namespace {

// A clickable card for one place the vault can live.
class LocationCard final : public QPushButton {
public:
    // The whole card is one button: its labels are only drawn on it, and choose runs on a click
    // anywhere inside.
    LocationCard(const QString& icon, const QString& title, const QString& detail, bool recommended,
                 std::function<void()> choose, QWidget* parent)
        : QPushButton(parent)
    {
        // The style sheet below selects by this name, so the two must change together. The name
        // also keeps the rules off other buttons.
        setObjectName(QStringLiteral("locationCard"));
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Choose a folder\u2026"));
        setAccessibleName(title);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Tells the parent layout to ask heightForWidth(); without the flag a narrowed card would
        // not grow for its wrapped detail.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // Both tints are the text colour at low opacity, 6% at rest and 11% under the pointer, so
        // they contrast with light and dark backgrounds alike. HexArgb keeps the alpha in the
        // colour's name; the default format would drop it and give a solid fill.
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.06);
        QColor hover = fill;
        hover.setAlphaF(0.11);
        setStyleSheet(QStringLiteral("QPushButton#locationCard { background: %1; border-radius: 11px; border: none; }"
                                     "QPushButton#locationCard:hover { background: %2; }")
                          .arg(fill.name(QColor::HexArgb), hover.name(QColor::HexArgb)));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(8);
        auto* top = new QHBoxLayout;
        auto* iconLabel = new QLabel(this);
        iconLabel->setPixmap(QIcon::fromTheme(icon).pixmap(22, 22));
        top->addWidget(iconLabel);
        top->addStretch(1);
        if (recommended)
            top->addWidget(SettingsLook::badge(QStringLiteral("Recommended"), SettingsLook::accentColor(this), this));
        column->addLayout(top);
        column->addWidget(SettingsLook::label(title, TextSize::callout, this, QFont::DemiBold));
        column->addWidget(SettingsLook::label(detail, TextSize::caption, this, QFont::Normal, true, true));
        column->addStretch(1);
        // Lets clicks and hovering pass through the labels to the button. This has to come after
        // the last label is added, because findChildren() sees only those that exist by now.
        for (QLabel* label : findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(this, &QPushButton::clicked, this, std::move(choose));
    }

    // A button ignores its layout when sizing itself: the card's size is its content's, at least 138 high,
    // and its height follows its width so wrapped details keep all their lines.
    QSize sizeHint() const override { return QSize(280, heightForWidth(280)); }
    QSize minimumSizeHint() const override { return QSize(200, heightForWidth(200)); }
    bool hasHeightForWidth() const override { return true; }
    // The floor keeps short cards from collapsing: content needing 96 pixels gives 138, content
    // needing 170 gives 170.
    int heightForWidth(int width) const override { return std::max(138, layout()->totalHeightForWidth(width)); }
};

} // namespace

// Creates every widget that follow() touches before calling it at the end; a new one used there
// must be created above that call.
VaultStep::VaultStep(Workspace* workspace, QWidget* parent) : QWidget(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("vaultStep"));
    // 620 for the content plus a 36 margin on each side, 692 in all, so the cards and rows capped
    // at 620 can reach their full width.
    setMaximumWidth(620 + 2 * 36);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(36, 36, 36, 36);
    column->setSpacing(22);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Where should your notes live?"), this);
    title->setFont(SettingsLook::pointFont(24, QFont::DemiBold));
    title->setAlignment(Qt::AlignHCenter);
    heading->addWidget(title);
    auto* intro = SettingsLook::label(QStringLiteral("Vesk writes ordinary Markdown files into this folder. Pick an "
                                                     "existing folder of notes and it just opens them."),
                                      TextSize::callout, this, QFont::Normal, true, true);
    intro->setAlignment(Qt::AlignHCenter);
    intro->setMaximumWidth(460);
    heading->addLayout(SettingsLook::centredRow(intro));
    column->addLayout(heading);

    // Makes a click handler for one preference. The handler holds copies of this and the
    // preference, so it outlives the constructor's locals, and it tests the workspace at click
    // time: once that is gone, a click does nothing.
    const auto choose = [this](Workspace::VaultLocationPreference preference) {
        return [this, preference] {
            if (m_workspace)
                m_workspace->chooseVault(preference);
        };
    };
    auto* cards = new QWidget(this);
    cards->setMaximumWidth(620);
    auto* cardRow = new QHBoxLayout(cards);
    cardRow->setContentsMargins(0, 0, 0, 0);
    cardRow->setSpacing(14);
    // Both cards have stretch 1 and so share the row evenly: at the full 620, less the spacing of
    // 14, each gets 303.
    cardRow->addWidget(new LocationCard(
                           QStringLiteral("folder-remote"), QStringLiteral("In a synced folder"),
                           QStringLiteral("Syncs to your other computers through the service you already use, such as "
                                          "Syncthing, Dropbox or Nextcloud. No Vesk account involved \u2014 it's just a "
                                          "folder."),
                           true, choose(Workspace::VaultLocationPreference::iCloudDrive), cards),
                       1);
    cardRow->addWidget(new LocationCard(
                           QStringLiteral("drive-harddisk"), QStringLiteral("Only on this computer"),
                           QStringLiteral("Nothing syncs anywhere. The most private option, and the one to pick if you "
                                          "already back up yourself."),
                           false, choose(Workspace::VaultLocationPreference::thisMac), cards),
                       1);
    column->addWidget(cards);

    m_choose = new QPushButton(QStringLiteral("Choose Folder\u2026"), this);
    m_choose->setObjectName(QStringLiteral("chooseFolder"));
    m_choose->setMinimumHeight(34);
    m_choose->setFont(SettingsLook::font(TextSize::body, QFont::Medium));
    connect(m_choose, &QPushButton::clicked, this, choose(Workspace::VaultLocationPreference::noPreference));
    column->addWidget(m_choose, 0, Qt::AlignHCenter);

    m_statusRow = new QFrame(this);
    m_statusRow->setObjectName(QStringLiteral("vaultStatus"));
    m_statusRow->setMaximumWidth(620);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05);
    m_statusRow->setStyleSheet(
        QStringLiteral("QFrame#vaultStatus { background: %1; border-radius: 9px; }").arg(fill.name(QColor::HexArgb)));
    auto* status = new QHBoxLayout(m_statusRow);
    status->setContentsMargins(12, 12, 12, 12);
    status->setSpacing(8);
    m_statusIcon = new QLabel(m_statusRow);
    m_statusIcon->setFont(SettingsLook::font(TextSize::title3, QFont::Bold));
    status->addWidget(m_statusIcon, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    m_path = SettingsLook::label(QString(), TextSize::callout, m_statusRow, QFont::Medium);
    m_path->setObjectName(QStringLiteral("vaultPath"));
    // Ignored makes the layout disregard the path's own width, so a long path cannot widen the
    // row.
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(m_path);
    m_line = SettingsLook::label(QString(), TextSize::caption, m_statusRow, QFont::Normal, false, true);
    m_line->setObjectName(QStringLiteral("vaultLine"));
    lines->addWidget(m_line);
    status->addLayout(lines, 1);
    auto* change = new QPushButton(QStringLiteral("Change\u2026"), m_statusRow);
    change->setObjectName(QStringLiteral("changeFolder"));
    change->setFlat(true);
    connect(change, &QPushButton::clicked, this, choose(Workspace::VaultLocationPreference::noPreference));
    status->addWidget(change, 0, Qt::AlignVCenter);
    column->addWidget(m_statusRow);

    m_warnings = new QWidget(this);
    m_warnings->setMaximumWidth(620);
    m_warningRows = new QVBoxLayout(m_warnings);
    m_warningRows->setContentsMargins(0, 0, 0, 0);
    m_warningRows->setSpacing(6);
    column->addWidget(m_warnings);

    if (m_workspace) {
        // The list needs one common element type, so a signal with a different signature has to be
        // connected separately.
        for (auto signal : {&Workspace::vaultChanged, &Workspace::notesChanged, &Workspace::warningsChanged})
            connect(m_workspace, signal, this, &VaultStep::follow);
    }
    // The signals report later changes only; this call shows the state the workspace is already
    // in.
    follow();
}

// The problem is stored even with no vault open, but it is displayed only in the status row, which
// needs one.
void VaultStep::setProblem(const std::optional<FolderProblem>& problem)
{
    m_problem = problem;
    follow();
}

// isHidden() reflects the step's own setVisible() calls, so the answer is right even while the
// window is not on screen, where isVisible() would be false.
bool VaultStep::showsChooseButton() const { return !m_choose->isHidden(); }
bool VaultStep::showsStatusRow() const { return !m_statusRow->isHidden(); }
// The tooltip holds the full path, while the label's text may be shortened. It keeps the last
// vault's path after closing, so check showsStatusRow() first.
QString VaultStep::statusPath() const { return m_path->toolTip(); }
QString VaultStep::statusLine() const { return m_line->text(); }
int VaultStep::warningRows() const { return m_warningRows->count(); }

// Brings all widgets in line with the current state. It depends on nothing from the previous call,
// so signals may arrive in any order or repeatedly.
void VaultStep::follow()
{
    const bool open = m_workspace && m_workspace->vault();
    m_choose->setVisible(!open);
    m_statusRow->setVisible(open);
    if (open) {
        const Vault& vault = *m_workspace->vault();
        m_path->setToolTip(vault.root());
        // One line, cut in the middle so the start and the folder's own name both stay readable.
        const int room = std::max(120, m_statusRow->maximumWidth() - 140);
        // With the row capped at 620, room is 480 pixels; the floor of 120 would matter only for a
        // cap below 260. A path that fits is left whole.
        m_path->setText(m_path->fontMetrics().elidedText(vault.root(), Qt::ElideMiddle, room));
        m_statusIcon->setText(m_problem ? QStringLiteral("\u26A0") : QStringLiteral("\u2714"));
        SettingsLook::setTextColor(m_statusIcon, m_problem ? SettingsLook::warningColor() : SettingsLook::successColor());
        // A problem takes the place of the summary. Both branches set the colour as well as the
        // text, because the label is reused and would otherwise keep the warning colour after the
        // problem is solved.
        if (m_problem) {
            m_line->setText(m_problem->message);
            SettingsLook::setTextColor(m_line, SettingsLook::warningColor());
        } else {
            m_line->setText(OnboardingTexts::vaultSummary(qsizetype(m_workspace->notes().size()), vault.provider()));
            SettingsLook::makeSecondary(m_line);
        }
    }

    // takeAt() hands over ownership of the item, and an item does not own its widget, so both are
    // deleted. The row's icon and texts go with it as its children.
    while (QLayoutItem* item = m_warningRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // With no workspace the list is empty, so the old rows are still cleared and the area is
    // hidden.
    const std::vector<VaultWarning> warnings = m_workspace ? m_workspace->warnings() : std::vector<VaultWarning>();
    for (const VaultWarning& warning : warnings) {
        auto* row = new QWidget(m_warnings);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(7);
        auto* icon = new QLabel(row);
        // Only critical gets the error icon; any other severity is shown as information.
        const bool critical = warning.severity == VaultWarning::Severity::critical;
        icon->setPixmap(QIcon::fromTheme(critical ? QStringLiteral("dialog-error") : QStringLiteral("dialog-information"))
                            .pixmap(14, 14));
        layout->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(SettingsLook::label(warning.title, TextSize::caption, row, QFont::Medium, false, true));
        texts->addWidget(SettingsLook::label(warning.detail, TextSize::smallCaption, row, QFont::Normal, true, true));
        layout->addLayout(texts, 1);
        m_warningRows->addWidget(row);
    }
    // A hidden widget takes no part in the column, so without warnings its spacing of 22
    // disappears too.
    m_warnings->setVisible(!warnings.empty());
}

} // namespace vesk
