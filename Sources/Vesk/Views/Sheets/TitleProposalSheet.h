#pragma once

// The sheet that offers a title for an untitled note: it waits for the assistant's suggestion, puts it into
// an editable field, and renames the note with it ("Use Title"), with a title the user typed, or leaves the
// note untitled for the rest of the run ("Keep Untitled").
//
// A failed rename shows its sentence in the sheet and clears the workspace's folder error, so the failure
// is reported once, here. GUI thread only.

#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vesk {

class TitleProposal;
class Workspace;

class TitleProposalSheet final : public QDialog {
    Q_OBJECT
public:
    TitleProposalSheet(std::shared_ptr<TitleProposal> proposal, Workspace* workspace, QWidget* parent = nullptr);

    const std::shared_ptr<TitleProposal>& proposal() const { return m_proposal; }
    QString draft() const;
    const std::optional<QString>& problem() const { return m_problem; }
    // False while the suggestion loads; else whether the draft holds more than white space.
    bool canUse() const;
    // False while the suggestion loads; else whether none came.
    bool noSuggestion() const;
    // The hint or failure line under the field ("" when none shows).
    QString hintText() const;

    // "Use Title": renames the note with the trimmed draft; closes the sheet on success or when the note is
    // gone, keeps it open with the failure otherwise. Does nothing while `canUse()` is false.
    void use();
    // "Keep Untitled" (and Escape): the note is not offered a title again in this run.
    void keepUntitled();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillFromSuggestion();
    void update();

    std::shared_ptr<TitleProposal> m_proposal;
    QPointer<Workspace> m_workspace;
    std::optional<QString> m_problem;
    QWidget* m_loadingRow = nullptr;
    QLineEdit* m_field = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_keep = nullptr;
    QPushButton* m_useButton = nullptr;
};

} // namespace vesk
