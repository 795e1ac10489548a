/*
 * Shows the start page: an emblem with one block below it, either the welcome text or the report
 * of a vault that couldn't be opened. rebuild() chooses between them by the workspace's
 * launchProblem() and runs again when launchProblemChanged fires. The buttons only call the
 * workspace; the page itself changes through that signal. The small helpers at the top set text,
 * font size and colour strength for both blocks.
 */
#include "Views/WelcomeView.h"

#include "Model/Workspace/Workspace.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

QLabel* label(const QString& text, QWidget* parent, const QString& name)
{
    auto* shown = new QLabel(text, parent);
    shown->setObjectName(name);
    shown->setAlignment(Qt::AlignHCenter);
    // Titles contain folder names. Left to detect the format, QLabel could take a name with tags
    // in it for rich text.
    shown->setTextFormat(Qt::PlainText);
    return shown;
}

void scaleFont(QWidget* widget, qreal factor, bool semibold)
{
    // Scales the font the widget already has, so sizes follow the system's: 10 points with a
    // factor of 2.0 become 20.
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    widget->setFont(font);
}

// Fades the text colour of the present palette instead of naming one, so it suits light and dark
// themes. Alpha runs from 0 to 255: 170 is about two thirds, 120 a little under half.
void setColourRole(QWidget* widget, int alpha)
{
    QPalette palette = widget->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlpha(alpha);
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QString folderName(const QString& path)
{
    QString trimmed = path;
    // Trailing slashes would leave an empty name: "/data/Notes/" is cut to "/data/Notes" and gives
    // "Notes". The size test keeps a lone "/" from being cut away.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

// One line of a path, shortened in the middle to the width it is given, the whole path in the tooltip.
class MiddleElidedLabel final : public QLabel {
public:
    MiddleElidedLabel(QString text, QWidget* parent) : QLabel(parent), m_full(std::move(text))
    {
        setToolTip(m_full);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        // With the width ignored a long path doesn't widen the block; the label takes the width it
        // gets and shortens the text to fit.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setAlignment(Qt::AlignHCenter);
        setText(m_full);
    }
    const QString& full() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Always shortened from m_full, not from the text shown, so the path comes back in full
        // when the label grows wider.
        setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, width()));
    }
    // Measures the whole path, so that the hint doesn't shrink along with the shortened text that
    // resizeEvent sets.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height()}; }

private:
    QString m_full;
};

} // namespace

WelcomeView::WelcomeView(Workspace* workspace, QWidget* parent) : QWidget(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("welcome"));
    m_stack = new QVBoxLayout(this);
    m_stack->setSpacing(22);
    // The stretches above and below centre the content. The emblem sits at index 1 and the lower
    // stretch at index 2, the place where rebuild() inserts the block.
    m_stack->addStretch(1);
    QLabel* emblemLabel = label(emblem, this, QStringLiteral("emblem"));
    QFont font = emblemLabel->font();
    font.setPointSize(64);
    emblemLabel->setFont(font);
    m_stack->addWidget(emblemLabel, 0, Qt::AlignHCenter);
    m_stack->addStretch(1);
    connect(workspace, &Workspace::launchProblemChanged, this, &WelcomeView::rebuild);
    rebuild();
}

void WelcomeView::rebuild()
{
    if (m_block) {
        m_stack->removeWidget(m_block);
        // Deleted later, not at once: a button inside this block can set off the rebuild, and it
        // is still handling its click at that point.
        m_block->deleteLater();
        m_block = nullptr;
    }
    if (!m_workspace)
        return;
    m_block = m_workspace->launchProblem() ? missingVault() : welcomeBlock();
    // Index 2 lies between the emblem and the lower stretch. It stays right because the old block
    // was taken out of the layout first.
    m_stack->insertWidget(2, m_block, 0, Qt::AlignHCenter);
}

QWidget* WelcomeView::welcomeBlock()
{
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("welcomeBlock"));
    auto* outer = new QVBoxLayout(block);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(22);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(6);
    QLabel* title = label(QStringLiteral("Welcome to Vesk"), block, QStringLiteral("title"));
    scaleFont(title, 2.0, true);
    lines->addWidget(title);
    QLabel* text = label(QStringLiteral("Your notes are plain Markdown files in a folder you choose.\n"
                                        "No account. No lock-in. Delete Vesk and your notes are still there."),
                         block, QStringLiteral("text"));
    setColourRole(text, 170);
    lines->addWidget(text);
    outer->addLayout(lines);

    auto* choose = new QPushButton(QStringLiteral("Choose a Vault Folder…"), block);
    choose->setObjectName(QStringLiteral("choose"));
    choose->setDefault(true);
    // Adds to the height the style asks for, so the button still fits its text under larger fonts.
    choose->setMinimumHeight(choose->sizeHint().height() + 8);
    // The workspace is tested again at the click, which can come long after the block was built.
    connect(choose, &QPushButton::clicked, this, [this] {
        if (m_workspace)
            m_workspace->chooseVault(Workspace::VaultLocationPreference::noPreference);
    });
    outer->addWidget(choose, 0, Qt::AlignHCenter);

    QLabel* tip = label(QStringLiteral("Tip: put the folder in a synced folder and it syncs to your other computers "
                                       "for free."),
                        block, QStringLiteral("tip"));
    scaleFont(tip, 0.85, false);
    setColourRole(tip, 120);
    outer->addWidget(tip);
    return block;
}

QWidget* WelcomeView::missingVault()
{
    // Reads the problem without a test, so it may only be called while launchProblem() is set, as
    // rebuild() makes sure.
    const Workspace::VaultLaunchProblem problem = *m_workspace->launchProblem();
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("missingVault"));
    block->setMaximumWidth(520);
    auto* outer = new QVBoxLayout(block);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);

    auto* message = new QVBoxLayout;
    message->setSpacing(6);
    // The path is optional. Without one the title speaks of "your vault" and the line with the
    // path is left out.
    const QString name = problem.path ? folderName(*problem.path) : QStringLiteral("your vault");
    QLabel* title = label(QStringLiteral("Vesk couldn't open \u201C") + name + QStringLiteral("\u201D"), block,
                          QStringLiteral("title"));
    scaleFont(title, 1.5, true);
    message->addWidget(title);
    if (problem.path) {
        auto* path = new MiddleElidedLabel(*problem.path, block);
        path->setObjectName(QStringLiteral("path"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        path->setFont(mono);
        setColourRole(path, 170);
        message->addWidget(path);
    }
    QLabel* why = label(QStringLiteral("The folder isn't where it was. It may have been moved, renamed or put in the "
                                       "Trash, be on a drive that isn't connected, or be in a synced folder while "
                                       "its sync service is off. Nothing has been opened in its place."),
                        block, QStringLiteral("why"));
    // Wraps within the block's maximum width of 520; on one line this text would be cut off.
    why->setWordWrap(true);
    setColourRole(why, 170);
    message->addWidget(why);
    outer->addLayout(message);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* choose = new QPushButton(QStringLiteral("Choose Vault Folder…"), block);
    choose->setObjectName(QStringLiteral("choose"));
    choose->setDefault(true);
    connect(choose, &QPushButton::clicked, this, [this] {
        if (m_workspace)
            m_workspace->chooseVault(Workspace::VaultLocationPreference::noPreference);
    });
    auto* retry = new QPushButton(QStringLiteral("Try Again"), block);
    retry->setObjectName(QStringLiteral("tryAgain"));
    // Tries the last vault again. If the problem changes, launchProblemChanged brings a new block,
    // so nothing is updated here.
    connect(retry, &QPushButton::clicked, this, [this] {
        if (m_workspace)
            m_workspace->restoreLastVault();
    });
    buttons->addWidget(choose);
    buttons->addWidget(retry);
    buttons->addStretch(1);
    outer->addLayout(buttons);

    // The intro and the links appear only if there is a folder to offer.
    if (!problem.alternatives.isEmpty()) {
        auto* others = new QVBoxLayout;
        others->setSpacing(4);
        QLabel* intro = label(QStringLiteral("Or open a vault you used before:"), block, QStringLiteral("alternativesIntro"));
        scaleFont(intro, 0.85, false);
        setColourRole(intro, 170);
        others->addWidget(intro);
        for (const QString& folder : problem.alternatives) {
            auto* link = new QPushButton(QStringLiteral("Open \u201C") + folderName(folder) + QStringLiteral("\u201D"),
                                         block);
            link->setObjectName(QStringLiteral("alternative"));
            link->setToolTip(folder);
            link->setFlat(true);
            link->setCursor(Qt::PointingHandCursor);
            // A flat button draws its text in the ButtonText colour, so giving that the link
            // colour makes it look like a link.
            QPalette palette = link->palette();
            palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
            link->setPalette(palette);
            // The folder is captured by value, as the list it comes from is local to this method
            // and gone by the time of the click.
            connect(link, &QPushButton::clicked, this, [this, folder] {
                // The folder is stored as a bookmark only after open() succeeded, so a failed
                // attempt leaves the bookmarks as they were.
                if (m_workspace && m_workspace->open(folder))
                    m_workspace->bookmarks().store(folder);
            });
            others->addWidget(link, 0, Qt::AlignHCenter);
        }
        outer->addLayout(others);
    }
    return block;
}

} // namespace vesk
