#include "Settings/AIStep.h"

#include "Model/Workspace/Workspace.h"
#include "Settings/KeyField.h"
#include "Settings/SettingsLook.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk {

using SettingsLook::TextSize;
using LocalServerProbe::Kind;

namespace {

struct SetupStep {
    QString text;
    std::optional<QString> command;
};

const QList<SetupStep>& setupSteps(Kind kind)
{
    static const QList<SetupStep> ollama{
        {QStringLiteral("Install Ollama."), QStringLiteral("curl -fsSL https://ollama.com/install.sh | sh")},
        {QStringLiteral("Pull a model."), QStringLiteral("ollama pull llama3.1")},
        {QStringLiteral("Start the server (it keeps running in the background)."), QStringLiteral("ollama serve")},
        {QStringLiteral("Come back here \u2014 Vesk finds it automatically."), std::nullopt},
    };
    static const QList<SetupStep> lmStudio{
        {QStringLiteral("Download LM Studio and open it."), std::nullopt},
        {QStringLiteral("In Discover, download a model. Qwen3 8B or Llama 3.1 8B are good first choices."), std::nullopt},
        {QStringLiteral("Open the Developer tab and click Start Server. It listens on port 1234."), std::nullopt},
        {QStringLiteral("Come back here \u2014 Vesk finds it automatically."), std::nullopt},
    };
    return kind == Kind::ollama ? ollama : lmStudio;
}

QString serverLine(Kind kind)
{
    return kind == Kind::ollama
        ? QStringLiteral("A small command-line tool that keeps a server running in the background. Easiest if you're "
                         "comfortable in a terminal.")
        : QStringLiteral("A desktop app with a model browser and a one-click local server. Easiest if you'd rather not "
                         "use the terminal.");
}

QLabel* dot(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(8, 8);
    return label;
}

void paintDot(QLabel* label, const QColor& color)
{
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(color.name(QColor::HexArgb)));
}

// One numbered setup instruction, with a command that can be copied when it has one.
class StepRowWidget final : public QWidget {
public:
    StepRowWidget(int number, const SetupStep& step, QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* numberLabel = SettingsLook::label(QString::number(number), TextSize::caption, this, QFont::Bold, true);
        numberLabel->setAlignment(Qt::AlignCenter);
        numberLabel->setFixedSize(18, 18);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.1);
        numberLabel->setStyleSheet(QStringLiteral("border-radius: 9px; background: %1;").arg(fill.name(QColor::HexArgb)));
        row->addWidget(numberLabel, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(SettingsLook::label(step.text, TextSize::callout, this, QFont::Normal, false, true));
        if (step.command) {
            auto* box = new QFrame(this);
            box->setObjectName(QStringLiteral("commandBox"));
            QColor boxFill = palette().color(QPalette::WindowText);
            boxFill.setAlphaF(0.06);
            box->setStyleSheet(QStringLiteral("QFrame#commandBox { background: %1; border-radius: 6px; }")
                                   .arg(boxFill.name(QColor::HexArgb)));
            auto* boxRow = new QHBoxLayout(box);
            boxRow->setContentsMargins(8, 3, 4, 3);
            auto* command = new QLabel(*step.command, box);
            command->setObjectName(QStringLiteral("command"));
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPointSizeF(SettingsLook::font(TextSize::caption).pointSizeF());
            command->setFont(mono);
            command->setTextInteractionFlags(Qt::TextSelectableByMouse);
            boxRow->addWidget(command, 1);
            m_copy = new QToolButton(box);
            m_copy->setObjectName(QStringLiteral("copyCommand"));
            m_copy->setAutoRaise(true);
            m_copy->setToolTip(QStringLiteral("Copy"));
            boxRow->addWidget(m_copy);
            const QString text = *step.command;
            QObject::connect(m_copy, &QToolButton::clicked, this, [this, text] {
                QApplication::clipboard()->setText(text);
                setCopied(true);
                // Each click schedules its own reset; a later click does not put an earlier one off.
                QTimer::singleShot(1500, this, [this] { setCopied(false); });
            });
            setCopied(false);
            column->addWidget(box);
        }
        row->addLayout(column, 1);
    }

private:
    void setCopied(bool copied)
    {
        m_copy->setIcon(QIcon::fromTheme(copied ? QStringLiteral("object-select") : QStringLiteral("edit-copy")));
        m_copy->setText(copied ? QStringLiteral("\u2713") : QStringLiteral("Copy"));
        m_copy->setToolButtonStyle(m_copy->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    }

    QToolButton* m_copy = nullptr;
};

} // namespace

AIStep::AIStep(Workspace* workspace, Services services, QWidget* parent)
    : QScrollArea(parent), m_workspace(workspace), m_services(std::move(services))
{
    setObjectName(QStringLiteral("aiStep"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    if (!m_services.keys)
        m_services.keys = APIKeyAccess::keychain();
    m_polling = new LocalServerPolling(m_services.probe, m_services.pause, this);
    connect(m_polling, &LocalServerPolling::changed, this, &AIStep::followStatus);

    auto* content = new QWidget(this);
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(32, 32, 32, 32);
    auto* columnHolder = new QWidget(content);
    columnHolder->setMaximumWidth(700);
    auto* column = new QVBoxLayout(columnHolder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(buildHeader(columnHolder));
    column->addWidget(buildLocalModelCard(columnHolder));
    column->addWidget(buildOnDeviceCard(columnHolder));
    column->addWidget(buildKeyCard(columnHolder));
    column->addStretch(1);
    outer->addStretch(1);
    outer->addWidget(columnHolder, 1000);
    outer->addStretch(1);
    setWidget(content);

    if (m_workspace)
        connect(m_workspace, &Workspace::documentsChanged, this, &AIStep::followDocuments);
    followSelection();
    followStatus();
    followDocuments();
    setKeysShown(false);
}

QWidget* AIStep::buildHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("AI, on your terms"), header);
    title->setFont(SettingsLook::pointFont(24, QFont::DemiBold));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* intro = SettingsLook::label(
        QStringLiteral("Vesk can summarise notes, answer questions about your vault and suggest links. You choose what "
                       "powers it \u2014 nothing here is required, and any of it can be changed later."),
        TextSize::callout, header, QFont::Normal, true, true);
    intro->setAlignment(Qt::AlignHCenter);
    column->addWidget(intro);
    return header;
}

QWidget* AIStep::buildLocalModelCard(QWidget* parent)
{
    QFrame* card = SettingsLook::card(parent, 0.4);
    card->setObjectName(QStringLiteral("settingsCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    auto* icon = new QLabel(card);
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("computer")).pixmap(18, 18));
    titleRow->addWidget(icon);
    titleRow->addWidget(SettingsLook::label(QStringLiteral("Run a model on this computer"), TextSize::headline, card));
    titleRow->addStretch(1);
    titleRow->addWidget(SettingsLook::badge(QStringLiteral("Recommended"), SettingsLook::accentColor(card), card));
    column->addLayout(titleRow);
    column->addWidget(SettingsLook::label(
        QStringLiteral("Free, private and offline. Your notes never leave the machine, and there's no key to manage. Vesk "
                       "connects to whichever of these you already run \u2014 or start one now, it only takes a minute."),
        TextSize::callout, card, QFont::Normal, true, true));

    // The picker: one segment per server, LM Studio first.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_picker = new QButtonGroup(card);
    m_picker->setExclusive(true);
    for (Kind kind : LocalServerProbe::allKinds()) {
        auto* segment = new QPushButton(LocalServerProbe::displayName(kind), card);
        segment->setCheckable(true);
        segment->setObjectName(QStringLiteral("segment-") + LocalServerProbe::rawValue(kind));
        m_picker->addButton(segment, int(kind));
        segments->addWidget(segment, 1);
    }
    connect(m_picker, &QButtonGroup::idClicked, this, [this](int id) { select(Kind(id)); });
    column->addLayout(segments);

    m_statusRow = new QFrame(card);
    m_statusRow->setObjectName(QStringLiteral("statusRow"));
    auto* status = new QHBoxLayout(m_statusRow);
    status->setContentsMargins(10, 6, 10, 6);
    status->setSpacing(8);
    m_statusDot = dot(m_statusRow);
    status->addWidget(m_statusDot);
    m_statusText = SettingsLook::label(QString(), TextSize::callout, m_statusRow);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_statusText->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    status->addWidget(m_statusText);
    m_modelsText = SettingsLook::label(QString(), TextSize::caption, m_statusRow, QFont::Normal, true);
    m_modelsText->setObjectName(QStringLiteral("modelsText"));
    m_modelsText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status->addWidget(m_modelsText, 1);
    status->addSpacing(4);
    m_spinner = new QProgressBar(m_statusRow);
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(48, 8);
    status->addWidget(m_spinner);
    column->addWidget(m_statusRow);

    m_serverLine = SettingsLook::label(QString(), TextSize::caption, card, QFont::Normal, true, true);
    column->addWidget(m_serverLine);
    m_stepsBox = new QWidget(card);
    m_steps = new QVBoxLayout(m_stepsBox);
    m_steps->setContentsMargins(0, 0, 0, 0);
    m_steps->setSpacing(10);
    column->addWidget(m_stepsBox);

    m_link = new QLabel(card);
    m_link->setFont(SettingsLook::font(TextSize::callout));
    m_link->setTextFormat(Qt::RichText);
    m_link->setOpenExternalLinks(true);
    column->addWidget(m_link);
    return card;
}

QWidget* AIStep::buildOnDeviceCard(QWidget* parent)
{
    // This platform has no on-device model of its own: the card shows its unsupported state, with no
    // settings to open.
    QFrame* card = SettingsLook::card(parent, 0.25);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    auto* icon = new QLabel(card);
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("cpu"), QIcon::fromTheme(QStringLiteral("computer"))).pixmap(18, 18));
    titleRow->addWidget(icon);
    titleRow->addWidget(SettingsLook::label(QStringLiteral("On-device model"), TextSize::headline, card));
    titleRow->addStretch(1);
    QLabel* badge = SettingsLook::badge(QStringLiteral("Unsupported"), SettingsLook::secondaryColor(card), card);
    badge->setObjectName(QStringLiteral("onDeviceBadge"));
    titleRow->addWidget(badge);
    column->addLayout(titleRow);
    auto* detail = SettingsLook::label(
        QStringLiteral("Linux has no built-in on-device model for Vesk to use. A local model through LM Studio or Ollama "
                       "works just as well."),
        TextSize::callout, card, QFont::Normal, true, true);
    detail->setObjectName(QStringLiteral("onDeviceDetail"));
    column->addWidget(detail);
    return card;
}

QWidget* AIStep::buildKeyCard(QWidget* parent)
{
    QFrame* card = SettingsLook::card(parent, 0.2);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    m_disclosure = new QToolButton(card);
    m_disclosure->setObjectName(QStringLiteral("keyDisclosure"));
    m_disclosure->setAutoRaise(true);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_disclosure->setFont(SettingsLook::font(TextSize::callout, QFont::Medium));
    m_disclosure->setText(QStringLiteral("Already have an API key?   Optional"));
    connect(m_disclosure, &QToolButton::clicked, this, [this] { setKeysShown(!m_showKeys); });
    column->addWidget(m_disclosure);

    m_keySection = new QWidget(card);
    auto* keys = new QVBoxLayout(m_keySection);
    keys->setContentsMargins(0, 0, 0, 0);
    keys->setSpacing(14);
    m_privacy = SettingsLook::label(QString(), TextSize::caption, m_keySection, QFont::Normal, true, true);
    m_privacy->setObjectName(QStringLiteral("privacyNote"));
    keys->addWidget(m_privacy);
    struct Row {
        const char* account;
        QString label, hint;
        std::optional<QString> prefix;
    };
    const Row rows[] = {
        {"anthropic", QStringLiteral("Anthropic (Claude)"), QStringLiteral("console.anthropic.com \u2192 API keys"),
         QStringLiteral("sk-ant-")},
        {"gemini", QStringLiteral("Google Gemini"), QStringLiteral("aistudio.google.com \u2192 Get API key"), std::nullopt},
        {"openai", QStringLiteral("OpenAI"), QStringLiteral("platform.openai.com \u2192 API keys"), QStringLiteral("sk-")},
    };
    for (const Row& row : rows) {
        auto* field = new KeyField(QString::fromLatin1(row.account), row.label, row.hint, row.prefix, m_services.keys,
                                   m_keySection);
        m_keyFields << field;
        keys->addWidget(field);
    }
    column->addWidget(m_keySection);
    return card;
}

QString AIStep::privacyNote(bool vaultHasDocuments)
{
    const QString what = vaultHasDocuments ? QStringLiteral("note excerpts and the text of saved web pages are")
                                           : QStringLiteral("note excerpts are");
    return QStringLiteral("Only if you want to. Hosted models are faster and stronger than most local ones, but they "
                          "cost money per use and your %1 sent to that provider. Keys are stored in your keyring, "
                          "never in the vault.")
        .arg(what);
}

KeyField* AIStep::keyField(const QString& account) const
{
    for (KeyField* field : m_keyFields)
        if (field->model().account() == account)
            return field;
    return nullptr;
}

void AIStep::select(Kind kind)
{
    m_selected = kind;
    followSelection();
    followStatus();
}

void AIStep::setKeysShown(bool shown)
{
    m_showKeys = shown;
    m_keySection->setVisible(shown);
    m_disclosure->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
}

QString AIStep::statusText() const { return m_statusText->text(); }
QString AIStep::modelsText() const { return m_modelsText->text(); }

void AIStep::followSelection()
{
    if (QAbstractButton* button = m_picker->button(int(m_selected)))
        button->setChecked(true);
    m_serverLine->setText(serverLine(m_selected));
    while (QLayoutItem* item = m_steps->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int number = 0;
    for (const SetupStep& step : setupSteps(m_selected))
        m_steps->addWidget(new StepRowWidget(++number, step, m_stepsBox));
    const QString name = LocalServerProbe::displayName(m_selected);
    m_link->setText(QStringLiteral("<a href=\"%1\">Get %2 \u2197</a>")
                        .arg(LocalServerProbe::homepage(m_selected).toString(QUrl::FullyEncoded), name.toHtmlEscaped()));
}

void AIStep::followStatus()
{
    const std::optional<LocalServerProbe::Status> status = m_polling->status(m_selected);
    const bool reachable = status && status->reachable;
    QString text;
    if (status)
        text = status->summary();
    else
        text = m_polling->probing() ? QStringLiteral("Checking\u2026") : QStringLiteral("Couldn't check for a local server");
    m_statusText->setText(text);
    m_statusText->setFont(SettingsLook::font(TextSize::callout, reachable ? QFont::Medium : QFont::Normal));
    if (reachable)
        SettingsLook::setTextColor(m_statusText, palette().color(QPalette::WindowText));
    else
        SettingsLook::makeSecondary(m_statusText);
    QString models;
    if (status && !status->models.isEmpty()) {
        models = QStringLiteral("\u00B7 ") + status->models.mid(0, 3).join(QStringLiteral(", "));
        if (status->models.size() >= 4)
            models += QChar(0x2026);
    }
    m_modelsText->setText(models);
    m_modelsText->setVisible(!models.isEmpty());
    m_modelsText->setToolTip(status ? status->models.join(u'\n') : QString());
    QColor dotColor = reachable ? SettingsLook::successColor() : palette().color(QPalette::WindowText);
    if (!reachable)
        dotColor.setAlphaF(0.4);
    paintDot(m_statusDot, dotColor);
    QColor rowFill = reachable ? SettingsLook::successColor() : palette().color(QPalette::WindowText);
    rowFill.setAlphaF(reachable ? 0.10 : 0.08);
    m_statusRow->setStyleSheet(QStringLiteral("QFrame#statusRow { background: %1; border-radius: 8px; }")
                                   .arg(rowFill.name(QColor::HexArgb)));
    m_spinner->setVisible(m_polling->probing());
}

void AIStep::followDocuments()
{
    m_privacy->setText(privacyNote(m_workspace && !m_workspace->documents().empty()));
}

void AIStep::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    m_polling->start();
}

void AIStep::hideEvent(QHideEvent* event)
{
    QScrollArea::hideEvent(event);
    m_polling->stop();
}

} // namespace vesk
