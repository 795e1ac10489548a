#pragma once

// The "Templates" section of the Capture tab: the vault folder that holds the note templates, and which
// tokens a template may use. The folder is stored as typed, every keystroke; an empty one means "Templates".

#include <QGroupBox>

class QLineEdit;

namespace vesk {

class CaptureSettings;

class TemplateSettingsSection final : public QGroupBox {
    Q_OBJECT

public:
    explicit TemplateSettingsSection(CaptureSettings* settings, QWidget* parent = nullptr);

    static QString tokenHelp();

private:
    CaptureSettings* m_settings;
    QLineEdit* m_folder;
};

} // namespace vesk
