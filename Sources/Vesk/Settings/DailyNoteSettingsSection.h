#pragma once

// The "Daily Notes" section of the Capture tab: the folder, the date pattern, the template of new daily
// notes, today's note as these settings name it, and a warning when the pattern cannot be read back (then
// Previous and Next Daily Note find nothing). Every keystroke is stored at once; the sample and the warning
// follow every change of the settings.

#include "Capture/TemplateStore.h"

#include <QGroupBox>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

namespace vesk {

class CaptureSettings;

class DailyNoteSettingsSection final : public QGroupBox {
    Q_OBJECT

public:
    explicit DailyNoteSettingsSection(CaptureSettings* settings, QWidget* parent = nullptr);

    void setTemplates(const std::vector<TemplateFile>& templates);
    // The moment the sample is worked out for (tests); default: now.
    std::function<QDateTime()> clock;

    QString sampleText() const;
    bool sampleIsProblem() const;
    bool warningShown() const;
    void refresh();

    static QString warningText();

private:
    CaptureSettings* m_settings;
    QLineEdit* m_folder;
    QLineEdit* m_format;
    QComboBox* m_template;
    QLabel* m_sample;
    QLabel* m_problem;
    QLabel* m_warning;
    std::vector<TemplateFile> m_templates;
};

} // namespace vesk
