/*
 * Builds a form over the controller's CaptureSettings and keeps the two in step in both
 * directions. A user edit goes straight into the settings; their changed signal, like the
 * controller's stateChanged, leads to refresh(), which copies the stored values back into the
 * widgets without storing them again. A changed shortcut or switch also registers the hot key
 * anew, and a changed template folder starts loadTemplates(), which lists files on a pool thread
 * and hands the result to the daily-note section. chooseNote() turns a picked file into a path
 * relative to the vault before storing it.
 */
#include "Settings/CaptureSettingsView.h"

#include "Capture/TemplateStore.h"
#include "Model/Capture/CaptureController.h"
#include "Settings/DailyNoteSettingsSection.h"
#include "Settings/HotKeyRecorder.h"
#include "Settings/SettingsLook.h"
#include "Settings/TemplateSettingsSection.h"
#include "Support/KeyboardReturn.h"
#include "Support/VaultFileTypes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace vesk {

namespace {

const QColor tabOrange(0xE0, 0x7B, 0x00);

// The default ChooseFile. It blocks until the dialog closes, and gives nullopt both for a
// cancelled dialog and for an empty selection, so the caller has one case to handle.
std::optional<QString> askForFile(QWidget* parent, const CaptureSettingsView::FileChoice& choice)
{
    QFileDialog dialog(parent, choice.title, choice.startFolder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Only Qt's own dialog has a widget layout that the message below can be added to; a native
    // one would leave no place for it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(choice.nameFilters);
    dialog.setLabelText(QFileDialog::Accept, choice.acceptLabel);
    dialog.setWindowModality(Qt::ApplicationModal);
    // If the layout is not a grid the cast gives null, and the dialog simply opens without the
    // message.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* message = new QLabel(choice.message, &dialog);
        message->setWordWrap(true);
        // Rows count from 0, so rowCount() is the first free row: in a grid of 4 rows the message
        // goes into row 4, below everything else and across all columns.
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (KeyboardReturn::exec(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    SettingsLook::makeSecondary(label);
    return label;
}

} // namespace

// The controller is dereferenced at once and kept as a bare pointer for the handlers below, so it
// must not be null and must outlive the view. An empty chooseFile falls back to askForFile.
CaptureSettingsView::CaptureSettingsView(CaptureController* controller, QWidget* parent, ChooseFile chooseFile)
    : QScrollArea(parent), m_controller(controller), m_chooseFile(chooseFile ? std::move(chooseFile) : ChooseFile(askForFile))
{
    setObjectName(QStringLiteral("captureSettings"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    CaptureSettings& settings = controller->settings();

    auto* quick = new QGroupBox(QStringLiteral("Quick Capture"), page);
    auto* form = new QFormLayout(quick);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* shortcut = new QWidget(quick);
    auto* shortcutRow = new QHBoxLayout(shortcut);
    shortcutRow->setContentsMargins(0, 0, 0, 0);
    shortcutRow->setSpacing(10);
    m_recorder = new HotKeyRecorder(shortcut);
    m_recorder->setCombo(settings.hotKey());
    // While a new shortcut is recorded the old one must not fire; when recording ends the stored one is
    // registered.
    m_recorder->onRecordingChanged = [this](bool recording) {
        if (recording)
            m_controller->dropHotKey();
        else
            m_controller->registerHotKey();
    };
    // The recorder emits this before it stops recording, so the new combination is already in the
    // settings when onRecordingChanged(false) registers the hot key.
    connect(m_recorder, &HotKeyRecorder::comboRecorded, this,
        [this](const KeyCombo& combo) { m_controller->settings().setHotKey(combo); });
    shortcutRow->addWidget(m_recorder);
    // A bare switch reads as on/off beside the shortcut on the Mac; a Linux check box needs its word.
    m_enabled = new QCheckBox(QStringLiteral("Enabled"), shortcut);
    m_enabled->setChecked(settings.hotKeyEnabled());
    // toggled also fires when refresh() calls setChecked(), unlike the signals used for the other
    // fields. The comparison keeps such a programmatic change from being stored again.
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_controller->settings().hotKeyEnabled())
            m_controller->settings().setHotKeyEnabled(on);
    });
    shortcutRow->addWidget(m_enabled);
    shortcutRow->addStretch();
    form->addRow(QStringLiteral("Shortcut"), shortcut);
    m_problem = new QLabel(quick);
    m_problem->setWordWrap(true);
    m_problem->setTextFormat(Qt::PlainText);
    QPalette warning = m_problem->palette();
    warning.setColor(QPalette::WindowText, tabOrange);
    m_problem->setPalette(warning);
    form->addRow(m_problem);
    form->addRow(secondaryLabel(
        QStringLiteral("Works anywhere on an X11 desktop and needs no special permission."), quick));

    m_destination = new QComboBox(quick);
    // Each item carries its destination as an int, so storing and selecting go by that value and
    // not by the item's position in the list.
    for (const CaptureDestination destination : CaptureDestinations::all)
        m_destination->addItem(CaptureDestinations::label(destination), int(destination));
    // activated fires for a choice by the user only, so setCurrentIndex() in refresh() does not
    // come back here.
    connect(m_destination, &QComboBox::activated, this, [this](int index) {
        m_controller->settings().setDestination(CaptureDestination(m_destination->itemData(index).toInt()));
    });
    form->addRow(QStringLiteral("Files into"), m_destination);
    m_heading = new QLineEdit(settings.captureHeading(), quick);
    m_heading->setPlaceholderText(QStringLiteral("End of the file"));
    // textEdited, unlike textChanged, is not emitted by setText(), so refresh() can fill the field
    // without causing another store. The format and inbox fields rely on the same.
    connect(m_heading, &QLineEdit::textEdited, this, [this](const QString& text) { m_controller->settings().setCaptureHeading(text); });
    form->addRow(QStringLiteral("Under heading"), m_heading);
    m_format = new QLineEdit(settings.captureFormat(), quick);
    m_format->setPlaceholderText(QStringLiteral("- {{time}} "));
    connect(m_format, &QLineEdit::textEdited, this, [this](const QString& text) { m_controller->settings().setCaptureFormat(text); });
    form->addRow(QStringLiteral("Line format"), m_format);
    m_inbox = new QLineEdit(settings.inboxPath(), quick);
    m_inbox->setPlaceholderText(QStringLiteral("Inbox.md"));
    connect(m_inbox, &QLineEdit::textEdited, this, [this](const QString& text) { m_controller->settings().setInboxPath(text); });
    m_inboxLabel = new QLabel(QStringLiteral("Inbox note"), quick);
    form->addRow(m_inboxLabel, m_inbox);
    // The path and its button share one widget, so that refresh() can show or hide them together.
    m_noteRow = new QWidget(quick);
    auto* noteLine = new QHBoxLayout(m_noteRow);
    noteLine->setContentsMargins(0, 0, 0, 0);
    m_notePath = new QLabel(m_noteRow);
    m_notePath->setTextFormat(Qt::PlainText);
    noteLine->addWidget(m_notePath, 1);
    auto* choose = new QPushButton(QStringLiteral("Choose\u2026"), m_noteRow);
    connect(choose, &QPushButton::clicked, this, &CaptureSettingsView::chooseNote);
    noteLine->addWidget(choose);
    m_noteLabel = new QLabel(QStringLiteral("Note"), quick);
    form->addRow(m_noteLabel, m_noteRow);
    column->addWidget(quick);

    m_daily = new DailyNoteSettingsSection(&settings, page);
    column->addWidget(m_daily);
    m_templates = new TemplateSettingsSection(&settings, page);
    column->addWidget(m_templates);
    column->addStretch();
    setWidget(page);

    // The key names the setting that changed, so the hot key and the template list are redone only
    // for the keys that affect them. refresh() comes last, to read the trigger and the problem
    // after the registration was asked for.
    connect(&settings, &CaptureSettings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("hotKey") || key == QLatin1String("hotKeyEnabled"))
            m_controller->registerHotKey();
        if (key == QLatin1String("templateFolder"))
            loadTemplates();
        refresh();
    });
    connect(controller, &CaptureController::stateChanged, this, &CaptureSettingsView::refresh);
    refresh();
}

// Lists the templates again each time the tab is shown; apart from this, only a change of the
// template folder setting starts a load from here.
void CaptureSettingsView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    loadTemplates();
}

// Copies the whole state into the widgets, whatever changed. It may run at any time, also in the
// middle of typing or recording, so it must not disturb either.
void CaptureSettingsView::refresh()
{
    CaptureSettings& settings = m_controller->settings();
    // During a recording the recorder's own combination is left alone; the trigger may still be
    // set, as the recorder does not show it until recording ends.
    if (!m_recorder->isRecording())
        m_recorder->setCombo(settings.hotKey());
    m_recorder->setTrigger(m_controller->hotKeyTrigger());
    m_enabled->setChecked(settings.hotKeyEnabled());
    const std::optional<QString>& problem = m_controller->hotKeyProblem();
    m_problem->setText(problem ? QStringLiteral("\u26A0 ") + *problem : QString());
    m_problem->setVisible(problem.has_value());
    const CaptureDestination destination = settings.destination();
    // findData() gives -1 for a value without an item, which leaves the box with no selection.
    m_destination->setCurrentIndex(m_destination->findData(int(destination)));
    // setText() moves the cursor to the end. After a keystroke in the middle of a heading the
    // stored value normally equals the text, so skipping equal text keeps the cursor where the
    // user is typing.
    for (const auto& [edit, value] : {std::pair {m_heading, settings.captureHeading()},
             std::pair {m_format, settings.captureFormat()}, std::pair {m_inbox, settings.inboxPath()}}) {
        if (edit->text() != value)
            edit->setText(value);
    }
    // Label and field are separate widgets in the form, so both have to be hidden for the row to
    // go.
    m_inboxLabel->setVisible(destination == CaptureDestination::inbox);
    m_inbox->setVisible(destination == CaptureDestination::inbox);
    m_noteLabel->setVisible(destination == CaptureDestination::chosenNote);
    m_noteRow->setVisible(destination == CaptureDestination::chosenNote);
    const QString chosen = settings.string(CaptureSettings::chosenNotePathKey(), QString());
    m_notePath->setText(chosen.isEmpty() ? QStringLiteral("None chosen") : chosen);
    QPalette palette = m_notePath->palette();
    palette.setColor(QPalette::WindowText,
        chosen.isEmpty() ? palette.color(QPalette::Disabled, QPalette::WindowText) : palette.color(QPalette::Active, QPalette::Text));
    m_notePath->setPalette(palette);
}

// isVisibleTo() asks whether the row would show if this view were shown, so these answers also
// hold while the tab itself is hidden.
bool CaptureSettingsView::inboxRowShown() const { return m_inbox->isVisibleTo(this); }
bool CaptureSettingsView::noteRowShown() const { return m_noteRow->isVisibleTo(this); }
QString CaptureSettingsView::noteRowText() const { return m_notePath->text(); }
QString CaptureSettingsView::problemText() const { return m_problem->isVisibleTo(this) ? m_problem->text() : QString(); }

// Without a workspace or a vault the list is emptied and templatesLoaded fires before this
// returns; otherwise both happen later, once the read has finished. A caller that waits for the
// signal must connect first.
void CaptureSettingsView::loadTemplates()
{
    CaptureWorkspace* workspace = m_controller->workspace();
    const std::optional<Vault> vault = workspace ? workspace->vault() : std::nullopt;
    if (!vault) {
        m_daily->setTemplates({});
        Q_EMIT templatesLoaded();
        return;
    }
    // As a child of the view the watcher goes with it, so a read that outlasts the view delivers
    // nothing to it.
    auto* watcher = new QFutureWatcher<std::vector<TemplateFile>>(this);
    // Connected before setFuture(), so that even a read that finishes at once is noticed.
    connect(watcher, &QFutureWatcher<std::vector<TemplateFile>>::finished, this, [this, watcher] {
        // This runs inside the watcher's own signal, so it is deleted only later, from the event
        // loop; result() below can still use it.
        watcher->deleteLater();
        m_daily->setTemplates(watcher->result());
        Q_EMIT templatesLoaded();
    });
    // The vault and the folder are captured by value on the GUI thread, so the worker touches
    // neither the controller nor its settings.
    watcher->setFuture(QtConcurrent::run(
        [vault = *vault, folder = m_controller->settings().templateFolder()] { return TemplateStore::list(vault, folder); }));
}

// Ends without storing when no vault is open, when the choice is cancelled or empty, or when the
// file lies outside the vault. The first and last are reported to the user; a cancelled choice is
// silent.
void CaptureSettingsView::chooseNote()
{
    CaptureWorkspace* workspace = m_controller->workspace();
    const std::optional<Vault> vault = workspace ? workspace->vault() : std::nullopt;
    if (!vault) {
        m_controller->report(QStringLiteral("No vault is open"), QStringLiteral("Open a vault folder first."));
        return;
    }
    // Note files only: captures rewrite the chosen file as text.
    QStringList patterns;
    // Extensions become one name filter: md and txt, for instance, would give "Notes (*.md
    // *.txt)".
    for (const QString& ext : Vault::noteExtensions())
        patterns << QStringLiteral("*.") + ext;
    FileChoice choice;
    choice.title = QStringLiteral("Choose a Note");
    choice.startFolder = vault->root();
    choice.acceptLabel = QStringLiteral("Choose");
    choice.message = QStringLiteral("Pick the note captures should be appended to.");
    choice.nameFilters = {QStringLiteral("Notes (") + patterns.join(u' ') + u')'};
    const std::optional<QString> picked = m_chooseFile(window(), choice);
    if (!picked || picked->isEmpty())
        return;
    // The setting holds a path inside the vault, so a pick without a relative path is refused and
    // the earlier choice stays.
    const std::optional<QString> relative = vault->relativePath(*picked);
    if (!relative) {
        // Only the folder's own name is shown: a root of /srv/Notes reads as "Notes".
        m_controller->report(QStringLiteral("That note isn't in your vault"),
            QStringLiteral("Captures can only be filed into notes inside ") + QFileInfo(vault->root()).fileName() + u'.');
        return;
    }
    m_controller->settings().store(CaptureSettings::chosenNotePathKey(), *relative);
}

} // namespace vesk
