/*
 * A dialog that lists the vault's templates, previews the chosen one filled in, and inserts it
 * into the open note or makes a new note from it. `loadTemplates` finds the files, `loadChosen`
 * reads the selected one, `refreshPreview` expands its text and `refresh` copies the resulting
 * state into the widgets. Listing and reading run on the thread pool and report back through
 * future watchers on the dialog's thread. User input changes the state first and the widgets
 * follow from it, so a change of state has to be followed by `refresh`, after `refreshPreview`
 * where the preview depends on it.
 */
#include "Capture/TemplatePicker.h"

#include "Settings/SettingsLook.h"

#include "Capture/TemplateEngine.h"
#include "Model/Capture/CaptureController.h"
#include "Vault/CoordinatedIO.h"
#include "Capture/TemplatePickerRowDelegate.h"
#include "Views/SymbolIcon.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace vesk {

namespace {

const QColor pickerOrange(0xE0, 0x7B, 0x00);

// The first `limit` user-perceived characters of the text, and whether there were more.
std::pair<QString, bool> firstCharacters(const QString& text, qsizetype limit)
{
    // The length in UTF-16 units is never below the number of characters, so a text this short
    // needs no boundary search.
    if (text.size() <= limit)
        return {text, false};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.position() < text.size() && count < limit) {
        if (finder.toNextBoundary() < 0)
            break;
        ++count;
    }
    // With a limit of 3, "abcde" ends at 3 and counts as shortened. An "e" with a combining accent
    // followed by "bc" has four units but three characters: the end is 4, the whole text, and
    // nothing was cut.
    const qsizetype end = finder.position() < 0 ? text.size() : finder.position();
    return {text.left(end), end < text.size()};
}

// The outcome of a read on the worker thread: the text, or the sentence that tells why there is
// none.
struct ReadResult {
    std::optional<QString> text;
    std::optional<QString> problem;
};

// Plain text is set explicitly because a label otherwise guesses the format, and a file name or
// error message with angle brackets could be taken for markup.
QLabel* wrapped(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Changes only the text colour and keeps the rest of the widget's palette. It can be called
// repeatedly, as `refresh` does for the status line.
void tint(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

// Builds each widget once and leaves what depends on state to `refresh`. The controller is used
// without a null check and is not owned, so it must outlive the dialog.
TemplatePicker::TemplatePicker(CaptureController* controller, Mode initialMode, QWidget* parent, Reader reader)
    : QDialog(parent), m_controller(controller), m_reader(std::move(reader)), m_mode(initialMode)
{
    // The reader is called on a pool thread by `loadChosen`, so one passed in must not touch
    // widgets.
    if (!m_reader)
        m_reader = [](const QString& url) { return CoordinatedIO::read(url); };
    setObjectName(QStringLiteral("templatePicker"));
    setWindowTitle(QStringLiteral("Templates"));
    setFixedSize(720, 480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the mode control, and the name field when making a note.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    auto* modes = new QWidget(this);
    modes->setFixedWidth(260);
    auto* modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(0);
    m_modes = new QButtonGroup(this);
    for (const auto& [mode, title] : {std::pair {Mode::insert, QStringLiteral("Insert into Note")},
             std::pair {Mode::create, QStringLiteral("New Note")}}) {
        auto* button = new QPushButton(title, modes);
        button->setCheckable(true);
        // A segment with the focus must not become the dialog's default button: Return applies the template.
        button->setAutoDefault(false);
        button->setChecked(mode == m_mode);
        // The mode doubles as the button's id: the click handler casts it back, and `refresh`
        // finds the button by it.
        m_modes->addButton(button, int(mode));
        modeRow->addWidget(button);
    }
    // `idClicked` follows clicks only, so the `setChecked` in `refresh` does not come back here.
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int id) { setMode(Mode(id)); });
    header->addWidget(modes);
    header->addStretch();
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("Note name"));
    m_name->setFixedWidth(220);
    // `textEdited` is sent for typing but not for `setText`, so setting the name from code does
    // not call the setter again.
    connect(m_name, &QLineEdit::textEdited, this, &TemplatePicker::setNewNoteName);
    header->addWidget(m_name);
    column->addLayout(header);
    auto* topDivider = new QFrame(this);
    topDivider->setFrameShape(QFrame::HLine);
    column->addWidget(topDivider);

    // Content: no vault, looking, no templates, or the list beside the preview.
    m_content = new QStackedWidget(this);
    auto* noVault = new QWidget(m_content);
    auto* noVaultColumn = new QVBoxLayout(noVault);
    noVaultColumn->setContentsMargins(30, 30, 30, 30);
    noVaultColumn->setSpacing(10);
    noVaultColumn->addStretch();
    m_unavailable = new QLabel(QStringLiteral("No vault is open"), noVault);
    QFont title3 = m_unavailable->font();
    // Relative to the system font: 10 points become 12.5. The empty page's title uses the same
    // font.
    title3.setPointSizeF(title3.pointSizeF() * 1.25);
    title3.setWeight(QFont::Medium);
    m_unavailable->setFont(title3);
    m_unavailable->setAlignment(Qt::AlignCenter);
    noVaultColumn->addWidget(m_unavailable);
    auto* noVaultMessage = wrapped(QStringLiteral("Open a vault folder and Vesk will look for templates inside it."), noVault);
    noVaultMessage->setAlignment(Qt::AlignCenter);
    tint(noVaultMessage, SettingsLook::secondaryColor(this));
    noVaultColumn->addWidget(noVaultMessage);
    noVaultColumn->addStretch();
    // The pages are addressed by index in `refresh`, so the order of these additions matters: 0 no
    // vault, 1 looking, 2 no templates, 3 list and preview.
    m_content->addWidget(noVault);

    auto* looking = new QWidget(m_content);
    auto* lookingColumn = new QVBoxLayout(looking);
    lookingColumn->setSpacing(10);
    lookingColumn->addStretch();
    auto* progress = new QProgressBar(looking);
    // An empty range turns the bar into a busy indicator, as the search has no measurable
    // progress.
    progress->setRange(0, 0);
    progress->setMaximumWidth(160);
    lookingColumn->addWidget(progress, 0, Qt::AlignCenter);
    auto* lookingText = new QLabel(QStringLiteral("Looking for templates\u2026"), looking);
    tint(lookingText, SettingsLook::secondaryColor(this));
    lookingColumn->addWidget(lookingText, 0, Qt::AlignCenter);
    lookingColumn->addStretch();
    m_content->addWidget(looking);

    auto* missing = new QWidget(m_content);
    auto* missingColumn = new QVBoxLayout(missing);
    missingColumn->setContentsMargins(30, 30, 30, 30);
    missingColumn->setSpacing(14);
    missingColumn->addStretch();
    auto* missingIcon = new QLabel(missing);
    missingIcon->setPixmap(SymbolIcon::icon(QStringLiteral("doc.badge.plus")).pixmap(40, 40));
    missingColumn->addWidget(missingIcon, 0, Qt::AlignCenter);
    auto* missingTitle = new QLabel(QStringLiteral("No templates yet"), missing);
    missingTitle->setFont(title3);
    missingColumn->addWidget(missingTitle, 0, Qt::AlignCenter);
    m_emptyText = wrapped(QString(), missing);
    m_emptyText->setObjectName(QStringLiteral("templateHelp"));
    m_emptyText->setTextFormat(Qt::RichText); // the folder's name in bold
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setMaximumWidth(400);
    tint(m_emptyText, SettingsLook::secondaryColor(this));
    missingColumn->addWidget(m_emptyText, 0, Qt::AlignCenter);
    m_starter = new QPushButton(missing);
    m_starter->setDefault(false);
    connect(m_starter, &QPushButton::clicked, this, &TemplatePicker::createStarter);
    missingColumn->addWidget(m_starter, 0, Qt::AlignCenter);
    missingColumn->addStretch();
    m_content->addWidget(missing);

    auto* split = new QSplitter(Qt::Horizontal, m_content);
    // Keeps a pane from being dragged to nothing; the minimum widths then hold.
    split->setChildrenCollapsible(false);
    m_list = new QListWidget(split);
    m_list->setMinimumWidth(190);
    m_list->setMaximumWidth(300);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setItemDelegate(new TemplatePickerRowDelegate(m_list));
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // Rebuilding the list in `refresh` changes the current item too. Without this guard
        // clearing the list would select nothing, and the load that follows would enter `refresh`
        // again in the middle of its work.
        if (m_filling)
            return;
        select(item ? std::optional(item->data(Qt::UserRole).toString()) : std::nullopt);
    });
    auto* previewPane = new QWidget(split);
    previewPane->setMinimumWidth(320);
    previewPane->setAutoFillBackground(true);
    // A widget fills itself with the Window colour, so Base is copied into that role to give the
    // pane the background of the text view.
    QPalette base = previewPane->palette();
    base.setColor(QPalette::Window, base.color(QPalette::Base));
    previewPane->setPalette(base);
    auto* previewColumn = new QVBoxLayout(previewPane);
    previewColumn->setContentsMargins(12, 12, 12, 12);
    previewColumn->setSpacing(8);
    m_problem = wrapped(QString(), previewPane);
    tint(m_problem, pickerOrange);
    previewColumn->addWidget(m_problem);
    m_preview = new QPlainTextEdit(previewPane);
    m_preview->setReadOnly(true);
    m_preview->setFrameShape(QFrame::NoFrame);
    m_preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A permanent scroll bar keeps the text width, and so the line breaks, the same for short and
    // long templates.
    m_preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    previewColumn->addWidget(m_preview, 1);
    m_shortened = new QLabel(QStringLiteral("Preview shortened. The whole template is used when you apply it."), previewPane);
    QFont caption = m_shortened->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_shortened->setFont(caption);
    tint(m_shortened, SettingsLook::secondaryColor(this));
    previewColumn->addWidget(m_shortened);
    split->addWidget(m_list);
    split->addWidget(previewPane);
    // The two widths add up to the dialog's fixed 720. The stretch factor gives spare width to the
    // preview.
    split->setSizes({210, 510});
    split->setStretchFactor(1, 1);
    m_content->addWidget(split);
    column->addWidget(m_content, 1);

    auto* bottomDivider = new QFrame(this);
    bottomDivider->setFrameShape(QFrame::HLine);
    column->addWidget(bottomDivider);

    // Footer: the status line, then Cancel and the primary button.
    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->setSpacing(6);
    m_status = wrapped(QString(), this);
    // Room for two lines: at a line spacing of 16 the limit is 34 pixels. A long message thus
    // cannot push the content together in a dialog of fixed height.
    m_status->setMaximumHeight(m_status->fontMetrics().lineSpacing() * 2 + 2);
    footer->addWidget(m_status);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_primary = new QPushButton(this);
    m_primary->setDefault(true);
    connect(m_primary, &QPushButton::clicked, this, &TemplatePicker::apply);
    buttons->addWidget(m_primary);
    footer->addLayout(buttons);
    column->addLayout(footer);

    connect(&m_controller->settings(), &CaptureSettings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("templateFolder"))
            loadTemplates();
    });
    // Comes last because it calls `refresh`, which touches the widgets made above.
    loadTemplates();
}

TemplatePicker::~TemplatePicker() = default;

// The preview is expanded again because the title it is filled in with depends on the mode. The
// template's text stays valid and is not read again.
void TemplatePicker::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    refreshPreview();
    refresh();
}

void TemplatePicker::setNewNoteName(const QString& name)
{
    if (name == m_newNoteName)
        return;
    m_newNoteName = name;
    // When the user types, the field already holds the name. Setting it again would throw the
    // cursor to the end of the field in the middle of an edit.
    if (m_name->text() != name)
        m_name->setText(name);
    refreshPreview();
    refresh();
}

// Takes a path relative to the vault, or nothing to clear the choice. Choosing the same path again
// does not start another read.
void TemplatePicker::select(const std::optional<QString>& relativePath)
{
    if (relativePath == m_selection)
        return;
    m_selection = relativePath;
    loadChosen();
}

// Looks the selection up in the current list, so it is empty also when the selected file is no
// longer among the templates. Callers must not take a set `m_selection` as proof of a template.
std::optional<TemplateFile> TemplatePicker::chosen() const
{
    if (!m_selection)
        return std::nullopt;
    for (const TemplateFile& file : m_templates) {
        if (file.relativePath == *m_selection)
            return file;
    }
    return std::nullopt;
}

// For display only: listing and making the starter pass on the setting as it is, even when empty.
QString TemplatePicker::folderName() const
{
    const QString folder = m_controller->settings().templateFolder();
    return folder.isEmpty() ? TemplateStore::defaultFolder() : folder;
}

// The title the template is expanded with, and the name a new note gets, so the preview, the
// status line and the result agree.
QString TemplatePicker::contextTitle() const
{
    if (m_mode == Mode::create)
        return m_newNoteName.isEmpty() ? QStringLiteral("Untitled") : m_newNoteName;
    CaptureWorkspace* workspace = m_controller->workspace();
    const std::optional<QString> selected = workspace ? workspace->selection() : std::nullopt;
    if (!selected)
        return QStringLiteral("Untitled");
    // Drops only the last suffix: "Plans/v1.2.md" gives "v1.2", where `baseName` would give "v1".
    return QFileInfo(*selected).completeBaseName();
}

// Lists the templates in the background and then reads the chosen one. Without a vault there is
// nothing to wait for, and `settled` is emitted before the call returns.
void TemplatePicker::loadTemplates()
{
    CaptureWorkspace* workspace = m_controller->workspace();
    const std::optional<Vault> vault = workspace ? workspace->vault() : std::nullopt;
    if (!vault) {
        m_templates.clear();
        m_loading = false;
        refresh();
        Q_EMIT settled();
        return;
    }
    const QString folder = m_controller->settings().templateFolder();
    m_loading = true;
    refresh();
    auto* watcher = new QFutureWatcher<std::vector<TemplateFile>>(this);
    // Connected before the future is set, so that a listing which finishes at once is not missed.
    // The watcher belongs to the dialog, and with the dialog gone the handler does not run.
    connect(watcher, &QFutureWatcher<std::vector<TemplateFile>>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_templates = watcher->result();
        m_loading = false;
        // The selection survives a reload if its file is still listed; otherwise the first
        // template takes over. With "b.md" selected and only "a.md" and "c.md" found, "a.md" is
        // chosen; an empty list leaves nothing selected.
        std::optional<QString> keep;
        if (m_selection && chosen())
            keep = m_selection;
        else if (!m_templates.empty())
            keep = m_templates.front().relativePath;
        // Both branches read the file, since its content may have changed while its path stayed
        // the same.
        if (keep == m_selection)
            loadChosen();
        else {
            m_selection = keep;
            loadChosen();
        }
        // Reports the list only; a read started by `loadChosen` emits the signal again when it
        // ends.
        Q_EMIT settled();
    });
    // The worker gets its own copies of vault and folder and never touches the dialog, so it may
    // run on after the dialog is closed.
    watcher->setFuture(QtConcurrent::run([vault = *vault, folder] { return TemplateStore::list(vault, folder); }));
}

// The old text is dropped before the new read starts. Until that read ends `canApply` is false, so
// the previous template cannot be applied under the new selection.
void TemplatePicker::loadChosen()
{
    m_templateText.reset();
    m_previewText.clear();
    // Counted up even when nothing is chosen, which invalidates a read still under way. If A is
    // read with token 1 and B is chosen with token 2, A's result finds 1 against 2 and is dropped.
    const int token = ++m_loadToken;
    const std::optional<TemplateFile> file = chosen();
    if (!file) {
        m_previewTruncated = false;
        m_templateProblem.reset();
        refresh();
        return;
    }
    m_templateProblem.reset();
    refresh();
    auto* watcher = new QFutureWatcher<ReadResult>(this);
    connect(watcher, &QFutureWatcher<ReadResult>::finished, this, [this, watcher, token] {
        watcher->deleteLater();
        if (token != m_loadToken)
            return; // another template was chosen meanwhile
        const ReadResult result = watcher->result();
        if (result.problem) {
            m_templateText.reset();
            m_previewTruncated = false;
            m_templateProblem = result.problem;
        } else {
            m_templateText = result.text.value_or(QString());
            // Worked out once per read; the full text stays in `m_templateText` for `apply`.
            m_previewTruncated = firstCharacters(*m_templateText, previewLimit).second;
            m_previewText.clear();
            m_templateProblem.reset();
        }
        refreshPreview();
        refresh();
        Q_EMIT settled();
    });
    // A reader's exception is turned into a value here, because the finished handler takes the
    // result without a try block of its own.
    watcher->setFuture(QtConcurrent::run([reader = m_reader, url = file->url]() -> ReadResult {
        try {
            return {reader(url), std::nullopt};
        } catch (const std::exception& error) {
            return {std::nullopt, describeError(error)};
        }
    }));
}

// Cuts the source before expanding it, which bounds the work for a huge template; the expanded
// preview may still be longer than the limit. The time is taken anew on each call.
void TemplatePicker::refreshPreview()
{
    if (m_templateText && !m_templateProblem) {
        const QString source = m_previewTruncated ? firstCharacters(*m_templateText, previewLimit).first : *m_templateText;
        m_previewText = TemplateEngine::expand(source, {contextTitle(), QDateTime::currentDateTime(), {}}).text;
    } else {
        m_previewText.clear();
    }
}

// The status line: what stands in the way, or what the primary button will do. The first matching
// case wins, so the mode's own conditions are looked at only once a template has been read.
std::optional<QString> TemplatePicker::plan() const
{
    // With no templates at all the page itself explains the situation, so there is no line.
    if (!chosen())
        return m_templates.empty() ? std::nullopt : std::optional(QStringLiteral("Pick a template on the left."));
    if (m_templateProblem)
        return m_templateProblem;
    if (!m_templateText)
        return QStringLiteral("Reading the template\u2026");
    if (m_mode == Mode::insert) {
        CaptureWorkspace* workspace = m_controller->workspace();
        if (!workspace || !workspace->selection())
            return QStringLiteral("Open a note first \u2014 stamping needs somewhere to put the text.");
        if (!m_controller->onInsertIntoEditor)
            return QStringLiteral("Vesk can't stamp into the open editor in this build. Use New Note instead.");
        return QStringLiteral("Inserts at the caret in ") + contextTitle() + u'.';
    }
    // Shows the name after sanitising, which may differ from what was typed.
    return QStringLiteral("Creates ") + Vault::sanitiseFilename(contextTitle()) + QStringLiteral(".md in the vault root.");
}

// Decides both whether the primary button is enabled and whether `apply` goes ahead. Inserting
// needs an editor callback and an open note; creating needs only an open vault.
bool TemplatePicker::canApply() const
{
    if (!chosen() || !m_templateText || m_templateProblem)
        return false;
    CaptureWorkspace* workspace = m_controller->workspace();
    if (m_mode == Mode::insert)
        return m_controller->onInsertIntoEditor && workspace && workspace->selection();
    return workspace && workspace->vault();
}

void TemplatePicker::apply()
{
    if (!m_templateText || !canApply())
        return;
    // The whole template, never the shortened preview, with the time of the click.
    const ExpandedTemplate expanded = TemplateEngine::expand(*m_templateText, {contextTitle(), QDateTime::currentDateTime(), {}});
    // A note that cannot be created leaves the dialog open with the reason in the status line, so
    // the name and the choice are kept for another try.
    if (m_mode == Mode::create) {
        try {
            m_controller->createNote(contextTitle(), expanded);
        } catch (const std::exception& error) {
            m_failure = describeError(error);
            refresh();
            return;
        }
    } else if (m_controller->onInsertIntoEditor) {
        m_controller->onInsertIntoEditor(expanded.text, expanded.cursor);
    }
    accept();
}

// On an error the list and the selection stay as they were. On success the folder is listed again
// rather than the new file being added by hand.
void TemplatePicker::createStarter()
{
    try {
        m_controller->createStarterTemplate(m_controller->settings().templateFolder());
    } catch (const std::exception& error) {
        m_failure = describeError(error);
        refresh();
        return;
    }
    m_failure.reset();
    // With no selection to keep, the reload chooses the first template it finds.
    m_selection.reset();
    loadTemplates();
}

// Brings the widgets in line with the state and starts no loading, so it may be called after any
// change. It does not expand the preview, only shows what `refreshPreview` left.
void TemplatePicker::refresh()
{
    m_name->setVisible(m_mode == Mode::create);
    m_modes->button(int(m_mode))->setChecked(true);
    m_primary->setText(m_mode == Mode::insert ? QStringLiteral("Insert") : QStringLiteral("Create Note"));
    m_primary->setEnabled(canApply());

    CaptureWorkspace* workspace = m_controller->workspace();
    if (!workspace || !workspace->vault()) {
        m_content->setCurrentIndex(0);
    } else if (m_loading) {
        // Tested before the empty list: during the first search there are no templates yet, and
        // the page offering a starter would appear too early.
        m_content->setCurrentIndex(1);
    } else if (m_templates.empty()) {
        const QString folder = folderName();
        m_emptyText->setText(SettingsLook::boldSpans(QStringLiteral("Templates are plain Markdown files in **") + folder
            + QStringLiteral("/** inside your vault. ")
            + QStringLiteral("Vesk can make the folder and put a starter template in it.")));
        m_starter->setText(QStringLiteral("Create ") + folder + QStringLiteral("/ with a Starter Template"));
        m_content->setCurrentIndex(2);
    } else {
        // Read before the page is switched, so only the arrival of the list moves the focus and
        // later refreshes leave it alone.
        const bool listArrives = m_content->currentIndex() != 3;
        m_content->setCurrentIndex(3);
        // The list arrives after the sheet is shown, when the focus has already settled on the first
        // control that takes it (a mode segment): hand it to the list, so the arrow keys choose the template
        // that Return applies. A name being typed keeps the keyboard.
        if (listArrives && focusWidget() != m_name)
            m_list->setFocus(Qt::OtherFocusReason);
        m_filling = true;
        // The rows are rebuilt only when the paths or their order differ, which spares the scroll
        // position on ordinary refreshes. Equal counts are checked first, and they keep the index
        // into `m_templates` in range.
        bool same = m_list->count() == int(m_templates.size());
        for (int row = 0; same && row < m_list->count(); ++row)
            same = m_list->item(row)->data(Qt::UserRole).toString() == m_templates[std::size_t(row)].relativePath;
        if (!same) {
            m_list->clear();
            const QIcon icon = SymbolIcon::icon(QStringLiteral("doc.text"));
            for (const TemplateFile& file : m_templates) {
                auto* item = new QListWidgetItem(icon, file.name, m_list);
                item->setData(Qt::UserRole, file.relativePath);
                item->setToolTip(file.relativePath);
            }
        }
        // Selects the row from the state, which is needed after a rebuild and when the selection
        // was set from code.
        for (int row = 0; row < m_list->count(); ++row) {
            if (m_selection && m_list->item(row)->data(Qt::UserRole).toString() == *m_selection)
                m_list->setCurrentRow(row);
        }
        if (!m_selection)
            m_list->setCurrentRow(-1);
        m_filling = false;
        m_problem->setVisible(m_templateProblem.has_value());
        m_problem->setText(m_templateProblem.value_or(QString()));
        m_preview->setVisible(!m_templateProblem);
        // Setting the text resets the scroll position and any marked text, so an unchanged preview
        // is left alone.
        if (m_preview->toPlainText() != m_previewText)
            m_preview->setPlainText(m_previewText);
        m_shortened->setVisible(!m_templateProblem && m_previewTruncated);
    }

    // A failure takes precedence over the plan, which would otherwise hide why the last action did
    // not work.
    if (m_failure) {
        m_status->setText(*m_failure);
        tint(m_status, pickerOrange);
        m_status->show();
    } else if (const std::optional<QString> line = plan()) {
        m_status->setText(*line);
        tint(m_status, SettingsLook::secondaryColor(this));
        m_status->show();
    } else {
        m_status->clear();
    }
}

} // namespace vesk
