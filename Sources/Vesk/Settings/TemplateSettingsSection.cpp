/*
 * Lets the user edit the template folder and explains the template tokens. The field and
 * CaptureSettings are linked both ways: an edit is stored under the key "templateFolder", and a
 * change signal for that key updates the field. The settings object is read during construction,
 * so it must not be null.
 */
#include "Settings/TemplateSettingsSection.h"

#include "Settings/SettingsLook.h"

#include "Model/Capture/CaptureSettings.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace vesk {

// Plain text with bold spans marked by double asterisks; it has to pass through boldSpans before a
// rich-text label shows it.
QString TemplateSettingsSection::tokenHelp()
{
    return QStringLiteral("Tokens: **{{title}}**, **{{date}}**, **{{time}}**, **{{date:yyyy-MM-dd}}**, **{{date+1}}** "
                          "for tomorrow, and **{{cursor}}** for where the caret lands.");
}

TemplateSettingsSection::TemplateSettingsSection(CaptureSettings* settings, QWidget* parent)
    : QGroupBox(QStringLiteral("Templates"), parent), m_settings(settings)
{
    auto* form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_folder = new QLineEdit(this);
    m_folder->setObjectName(QStringLiteral("templateFolder"));
    m_folder->setPlaceholderText(QStringLiteral("Templates"));
    m_folder->setToolTip(QStringLiteral("A folder inside your vault. The files in it are ordinary notes."));
    m_folder->setText(settings->templateFolder());
    connect(m_folder, &QLineEdit::textEdited, this,
        [this](const QString& text) { m_settings->store(QStringLiteral("templateFolder"), text); });
    // Handles changes made elsewhere as well as the echo of this field's own edits. The comparison
    // skips setText when the texts agree, which keeps the caret where the user is typing.
    connect(settings, &CaptureSettings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("templateFolder") && m_folder->text() != m_settings->templateFolder())
            m_folder->setText(m_settings->templateFolder());
    });
    form->addRow(QStringLiteral("Folder"), m_folder);
    // The tokens between double asterisks are shown in bold, without the asterisks.
    auto* help = new QLabel(SettingsLook::boldSpans(tokenHelp()), this);
    help->setObjectName(QStringLiteral("tokenHelp"));
    help->setTextFormat(Qt::RichText);
    help->setWordWrap(true);
    QFont callout = help->font();
    callout.setPointSizeF(callout.pointSizeF() * 0.95);
    help->setFont(callout);
    SettingsLook::makeSecondary(help);
    form->addRow(help);
}

} // namespace vesk
