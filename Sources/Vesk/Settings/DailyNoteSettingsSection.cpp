/*
 * Edits the daily-note settings and shows what they lead to. Each edit is stored at once, and
 * every change of the settings, from here or elsewhere, runs refresh(), which refills the fields,
 * rebuilds the template menu and works out today's path again. The template list is not read here:
 * the owner passes it to setTemplates(), and until then the menu offers only "None" and selects
 * nothing if a template is stored.
 */
#include "Settings/DailyNoteSettingsSection.h"

#include "Capture/DailyNotes.h"
#include "Model/Capture/CaptureSettings.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vesk {

namespace {

const QColor dailyOrange(0xE0, 0x7B, 0x00);

QLabel* warningLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, dailyOrange);
    label->setPalette(palette);
    return label;
}

} // namespace

QString DailyNoteSettingsSection::warningText()
{
    return QStringLiteral("\u26A0 Vesk can't read this format back, so Previous and Next Daily Note won't find "
                          "anything. A format needs a year, a month and a day to work \u2014 try yyyy-MM-dd.");
}

// The settings pointer is used at once and by every later refresh, so it must not be null and must
// outlive the section.
DailyNoteSettingsSection::DailyNoteSettingsSection(CaptureSettings* settings, QWidget* parent)
    : QGroupBox(QStringLiteral("Daily Notes"), parent), m_settings(settings)
{
    auto* form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_folder = new QLineEdit(this);
    m_folder->setPlaceholderText(QStringLiteral("Daily"));
    m_folder->setText(settings->dailyFolder());
    connect(m_folder, &QLineEdit::textEdited, this, [this](const QString& text) { m_settings->setDailyFolder(text); });
    form->addRow(QStringLiteral("Folder"), m_folder);

    m_format = new QLineEdit(this);
    m_format->setPlaceholderText(QStringLiteral("yyyy-MM-dd"));
    m_format->setToolTip(QStringLiteral("A date pattern (yyyy year, MM month, dd day). Slashes make folders, e.g. "
                                        "yyyy/MM/yyyy-MM-dd"));
    m_format->setText(settings->dailyFormat());
    connect(m_format, &QLineEdit::textEdited, this, [this](const QString& text) { m_settings->setDailyFormat(text); });
    form->addRow(QStringLiteral("Date format"), m_format);

    m_template = new QComboBox(this);
    // Only a user's choice emits activated, so rebuilding the menu in refresh() never overwrites
    // the stored template.
    connect(m_template, &QComboBox::activated, this,
        [this](int index) { m_settings->setDailyTemplate(m_template->itemData(index).toString()); });
    form->addRow(QStringLiteral("Template"), m_template);

    auto* today = new QWidget(this);
    auto* todayColumn = new QVBoxLayout(today);
    todayColumn->setContentsMargins(0, 0, 0, 0);
    m_sample = new QLabel(today);
    m_sample->setTextFormat(Qt::PlainText);
    m_sample->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Ignored width keeps a long path from widening the whole form; refresh() shortens the text
    // instead.
    m_sample->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_problem = warningLabel(today);
    todayColumn->addWidget(m_sample);
    todayColumn->addWidget(m_problem);
    form->addRow(QStringLiteral("Today's note"), today);

    m_warning = warningLabel(this);
    m_warning->setText(warningText());
    form->addRow(m_warning);

    // refresh() takes no key, so a change of any capture setting brings the whole section up to
    // date.
    connect(settings, &CaptureSettings::changed, this, &DailyNoteSettingsSection::refresh);
    // Comes last because it runs refresh(), which needs every widget above to exist.
    setTemplates({});
}

void DailyNoteSettingsSection::setTemplates(const std::vector<TemplateFile>& templates)
{
    m_templates = templates;
    refresh();
}

void DailyNoteSettingsSection::refresh()
{
    // Equal text is not set again, since setText() would move the cursor to the end while the user
    // types.
    if (m_folder->text() != m_settings->dailyFolder())
        m_folder->setText(m_settings->dailyFolder());
    if (m_format->text() != m_settings->dailyFormat())
        m_format->setText(m_settings->dailyFormat());

    const QString chosen = m_settings->dailyTemplate();
    m_template->clear();
    // "None" carries an empty path, so choosing it stores an empty template setting.
    m_template->addItem(QStringLiteral("None"), QString());
    // Index 0 is "None" and listed templates follow from 1. With a.md and b.md listed and b.md
    // stored, the count is 3 once b.md is added, so current becomes 2.
    int current = chosen.isEmpty() ? 0 : -1;
    for (const TemplateFile& file : m_templates) {
        m_template->addItem(file.name, file.relativePath);
        if (file.relativePath == chosen)
            current = m_template->count() - 1;
    }
    m_template->setCurrentIndex(current); // a template that is not listed shows no item

    // One moment serves both the sample and the round-trip check, so the two cannot disagree about
    // the date.
    const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
    const DailyNotes::PathResult sample = DailyNotes::path(DailyNotes::preparedFolder(m_settings->dailyFolder()),
        DailyNotes::preparedFormat(m_settings->dailyFormat()), now);
    if (sample.isPath()) {
        // Before layout the label's width may be tiny, so at least 320 pixels are assumed: a width
        // of 100 counts as 320, one of 500 stays 500. Eliding in the middle keeps the first folder
        // and the end of the file name. The full path goes into the tooltip, where sampleText()
        // reads it.
        m_sample->setText(m_sample->fontMetrics().elidedText(sample.text, Qt::ElideMiddle, std::max(m_sample->width(), 320)));
        m_sample->setToolTip(sample.text);
        m_sample->show();
        m_problem->hide();
    } else {
        m_problem->setText(QStringLiteral("\u26A0 ") + sample.text);
        m_problem->show();
        m_sample->hide();
    }
    // An empty format shows the warning without being tested.
    m_warning->setVisible(m_settings->dailyFormat().isEmpty() || !DailyNotes::formatRoundTrips(m_settings->dailyFormat(), now));
}

// mid(2) drops the warning sign and the space that refresh() puts before the problem, one UTF-16
// unit each. Otherwise the tooltip gives the path unshortened.
QString DailyNoteSettingsSection::sampleText() const { return m_problem->isVisibleTo(this) ? m_problem->text().mid(2) : m_sample->toolTip(); }
bool DailyNoteSettingsSection::sampleIsProblem() const { return m_problem->isVisibleTo(this); }
bool DailyNoteSettingsSection::warningShown() const { return m_warning->isVisibleTo(this); }

} // namespace vesk
