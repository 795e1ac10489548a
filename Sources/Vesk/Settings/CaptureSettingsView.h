#pragma once

// The Capture tab of the settings window: the capture shortcut and its switch, where captures are filed and
// how an entry looks, then the daily-note and template sections. Every control stores its setting at once.
// The tab registers the hot key again when the shortcut or its switch changes, and keeps the vault's
// template list (read off the GUI thread) for the daily-note template menu.

#include <QScrollArea>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace vesk {

class CaptureController;
class DailyNoteSettingsSection;
class HotKeyRecorder;
class TemplateSettingsSection;

class CaptureSettingsView final : public QScrollArea {
    Q_OBJECT

public:
    struct FileChoice {
        QString title;
        QString startFolder;
        QString acceptLabel;
        QString message;
        QStringList nameFilters;
    };
    // Asks for one file; the default is the desktop's file dialog.
    using ChooseFile = std::function<std::optional<QString>(QWidget* parent, const FileChoice& choice)>;

    explicit CaptureSettingsView(CaptureController* controller, QWidget* parent = nullptr, ChooseFile chooseFile = {});

    HotKeyRecorder* recorder() const { return m_recorder; }
    DailyNoteSettingsSection* dailySection() const { return m_daily; }
    // The rows that show now (tests): "Inbox note", "Note".
    bool inboxRowShown() const;
    bool noteRowShown() const;
    QString noteRowText() const;
    QString problemText() const;

    void loadTemplates();
    void chooseNote();

Q_SIGNALS:
    void templatesLoaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    CaptureController* m_controller;
    ChooseFile m_chooseFile;
    HotKeyRecorder* m_recorder;
    QCheckBox* m_enabled;
    QLabel* m_problem;
    QComboBox* m_destination;
    QLineEdit* m_heading;
    QLineEdit* m_format;
    QLabel* m_inboxLabel;
    QLineEdit* m_inbox;
    QLabel* m_noteLabel;
    QWidget* m_noteRow;
    QLabel* m_notePath;
    DailyNoteSettingsSection* m_daily;
    TemplateSettingsSection* m_templates;
};

} // namespace vesk
