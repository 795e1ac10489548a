#pragma once

// The sheet that applies a note template: the templates of the vault's template folder on the left, the
// chosen one expanded as a live preview on the right, a line saying what applying will do, and Insert (at the
// caret of the open note, through the capture controller's insert callback) or Create Note (a new note at the
// vault root). An empty folder offers to make it with a starter template. Listing and reading run off the GUI
// thread; reads are numbered, so only the latest one chosen can change the preview.

#include "Capture/TemplateStore.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QButtonGroup;

namespace vesk {

class CaptureController;

class TemplatePicker final : public QDialog {
    Q_OBJECT

public:
    enum class Mode { insert, create };
    // The longest part of a template the preview expands.
    static constexpr qsizetype previewLimit = 20000;

    // Reads a template file (any thread); throws what the read throws. Default: the coordinated read.
    using Reader = std::function<std::optional<QString>(const QString& url)>;

    TemplatePicker(CaptureController* controller, Mode initialMode, QWidget* parent = nullptr, Reader reader = {});
    ~TemplatePicker() override;

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    void setNewNoteName(const QString& name);
    // The relative path of the selected template.
    std::optional<QString> selection() const { return m_selection; }
    void select(const std::optional<QString>& relativePath);

    // What the sheet shows (tests).
    const std::vector<TemplateFile>& templates() const { return m_templates; }
    bool loading() const { return m_loading; }
    const QString& previewText() const { return m_previewText; }
    bool previewTruncated() const { return m_previewTruncated; }
    std::optional<QString> plan() const;
    std::optional<QString> failure() const { return m_failure; }
    bool canApply() const;
    QString contextTitle() const;
    // The primary button.
    void apply();
    void createStarter();

Q_SIGNALS:
    // After each template list and each template read has been taken in.
    void settled();

private:
    void loadTemplates();
    void loadChosen();
    void refreshPreview();
    void refresh();
    std::optional<TemplateFile> chosen() const;
    QString folderName() const;

    CaptureController* m_controller;
    Reader m_reader;
    Mode m_mode;
    std::optional<QString> m_selection;
    QString m_newNoteName;
    std::optional<QString> m_failure;
    std::vector<TemplateFile> m_templates;
    bool m_loading = true;
    std::optional<QString> m_templateText;
    QString m_previewText;
    bool m_previewTruncated = false;
    std::optional<QString> m_templateProblem;
    int m_loadToken = 0;
    bool m_filling = false;

    QButtonGroup* m_modes;
    QLineEdit* m_name;
    QStackedWidget* m_content;
    QLabel* m_unavailable;
    QLabel* m_emptyText;
    QPushButton* m_starter;
    QListWidget* m_list;
    QLabel* m_problem;
    QPlainTextEdit* m_preview;
    QLabel* m_shortened;
    QLabel* m_status;
    QPushButton* m_primary;
};

} // namespace vesk
