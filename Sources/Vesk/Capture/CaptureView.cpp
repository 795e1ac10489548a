/*
 * Builds the panel's widgets once, wires them to the controller, the settings and the dictation
 * service, and from then on only redraws. Typing, key commands and menu choices are passed on
 * rather than kept here, and the result comes back through the change signals into refresh, which
 * sets the field, destination, plan line and notice from one reading of the state. The microphone
 * button is the exception: it follows the dictation service through updateMic. A change in the
 * notice row is announced, so the owner can fit the panel's height.
 */
#include "Capture/CaptureView.h"

#include "Capture/CaptureTextField.h"
#include "Dictation/DictationController.h"
#include "Model/Capture/CaptureController.h"
#include "Settings/SettingsLook.h"
#include "Views/SymbolIcon.h"

#include <QActionGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

const QColor panelOrange(0xE0, 0x7B, 0x00);

// An icon name for each destination, used by both the menu rows and the footer button; a value
// outside the enum yields an empty name.
QString symbolFor(CaptureDestination destination)
{
    switch (destination) {
    case CaptureDestination::dailyNote:
        return QStringLiteral("calendar");
    case CaptureDestination::inbox:
        return QStringLiteral("tray");
    case CaptureDestination::chosenNote:
        return QStringLiteral("doc.text");
    }
    return {};
}

// A one-line label that shortens its text in the middle to the width it is given.
class MiddleElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the whole text, since the label's own text is the shortened one; the tooltip still
    // shows it in full.
    void setFullText(const QString& text)
    {
        m_full = text;
        setToolTip(text);
        elide();
    }
    // Both size hints leave the shortened text out of the width. If they followed it, each
    // shortening would ask the layout for less room and the label could not grow back.
    QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height()};
    }

protected:
    // The fitting text depends on the width, so it is cut again from the full text at each resize;
    // widening brings characters back.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, width())); }
    QString m_full;
};

// The warning of a controller that tells no one what it wrote: the editor showing the target would overwrite
// the capture with its next save.
std::optional<QString> openNoteWarning(const CaptureController& controller, const CaptureController::TargetResult& target)
{
    if (controller.onDidWriteNote)
        return std::nullopt;
    // A target that failed to resolve, or a missing workspace, gives no warning: without a
    // resolved path there is nothing to compare with the selection.
    const auto* success = std::get_if<CaptureTarget>(&target);
    CaptureWorkspace* workspace = controller.workspace();
    if (success && workspace && workspace->selection() == success->relativePath)
        return QStringLiteral("This note is open in Vesk. Close it first, or the editor's next save will overwrite "
                              "this capture.");
    return std::nullopt;
}

} // namespace

CaptureView::CaptureView(CaptureController* controller, DictationService* dictation, QWidget* parent)
    : QWidget(parent), m_controller(controller),
      m_dictation(dictation ? dictation : &DictationController::shared())
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The field has a fixed height, so of the rows stacked here the notice is the one whose
    // coming, going or rewording changes the height the panel needs.
    m_field = new CaptureTextField(this);
    m_field->setFixedHeight(92);
    auto* fieldBox = new QVBoxLayout;
    fieldBox->setContentsMargins(10, 10, 10, 6);
    fieldBox->addWidget(m_field);
    column->addLayout(fieldBox);

    m_noticeRow = new QWidget(this);
    auto* noticeLine = new QHBoxLayout(m_noticeRow);
    noticeLine->setContentsMargins(12, 0, 12, 8);
    noticeLine->setSpacing(6);
    m_noticeIcon = new QLabel(m_noticeRow);
    m_notice = new QLabel(m_noticeRow);
    m_notice->setWordWrap(true);
    m_notice->setTextFormat(Qt::PlainText);
    QFont callout = m_notice->font();
    callout.setPointSizeF(callout.pointSizeF() * 0.95);
    m_notice->setFont(callout);
    // At most three lines of notice, plus two pixels: a line spacing of 17 allows 53. A longer
    // message is cut off instead of stretching the panel.
    m_notice->setMaximumHeight(m_notice->fontMetrics().lineSpacing() * 3 + 2);
    noticeLine->addWidget(m_noticeIcon, 0, Qt::AlignTop);
    noticeLine->addWidget(m_notice, 1);
    m_noticeRow->hide();
    column->addWidget(m_noticeRow);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(10, 8, 10, 8);
    footer->setSpacing(10);
    m_destination = new QToolButton(this);
    // A click opens the menu at once; the button has no action of its own.
    m_destination->setPopupMode(QToolButton::InstantPopup);
    m_destination->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_destination->setAutoRaise(true);
    m_destination->setToolTip(QStringLiteral("Ctrl+1 daily note \u00B7 Ctrl+2 inbox \u00B7 Ctrl+3 a specific note"));
    m_destination->setAccessibleName(QStringLiteral("Files into"));
    auto* menu = new QMenu(m_destination);
    auto* group = new QActionGroup(menu);
    for (const CaptureDestination destination : CaptureDestinations::all) {
        QAction* row = menu->addAction(SymbolIcon::icon(symbolFor(destination)), CaptureDestinations::label(destination));
        row->setCheckable(true);
        // The destination is stored as an int so that refresh can find the row to check.
        row->setData(int(destination));
        group->addAction(row);
        // The signal is triggered, not toggled: it fires when the user picks a row and not when
        // refresh calls setChecked, so redrawing the checks never writes the setting back.
        connect(row, &QAction::triggered, this,
            [this, destination] { m_controller->settings().setDestination(destination); });
    }
    m_destination->setMenu(menu);
    footer->addWidget(m_destination);

    m_mic = new QToolButton(this);
    m_mic->setAutoRaise(true);
    // The service's state at the moment of the click decides between stop and start. Only a
    // DictationController is handed the field itself; another implementation of the service gets
    // null. The field takes the focus before dictation starts.
    connect(m_mic, &QToolButton::clicked, this, [this] {
        if (m_dictation->isDictating()) {
            if (auto* own = qobject_cast<DictationController*>(m_dictation))
                own->stopIn(m_field);
            else
                m_dictation->stop(nullptr);
        } else {
            m_field->setFocus();
            if (auto* own = qobject_cast<DictationController*>(m_dictation))
                own->startIn(m_field);
            else
                m_dictation->start(nullptr);
        }
    });
    // The button's look changes on the service's signal and not on the click, so it is also right
    // when dictation starts or ends by other means.
    connect(m_dictation, &DictationService::dictatingChanged, this, &CaptureView::updateMic);
    footer->addWidget(m_mic);

    auto* plan = new MiddleElidedLabel(this);
    m_plan = plan;
    QFont caption = m_plan->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_plan->setFont(caption);
    m_plan->setTextFormat(Qt::PlainText);
    // With the Ignored policy a long path cannot widen the panel: the label takes the width that
    // is left over and shortens its text to that.
    m_plan->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    footer->addWidget(m_plan, 1);
    footer->addSpacing(8);
    auto* hints = new QLabel(QStringLiteral("\u23CE File   \u21E7\u23CE New line   Esc Discard"), this);
    hints->setFont(caption);
    SettingsLook::makeSecondary(hints);
    footer->addWidget(hints);
    column->addLayout(footer);

    // The field reports keys through callbacks and the controller decides what happens; nothing is
    // filed or closed by the view itself.
    m_field->onSubmit = [this] { m_controller->file(); };
    m_field->onCancel = [this] { m_controller->hide(false); };
    m_field->onCommandDigit = [this](int number) { return m_controller->commandDigit(number); };
    // The image is handed to the vault when it is attached, not when the capture is filed. Without
    // a vault, or when saving throws, the field gets no embed text; the exception is stopped here
    // so that it does not travel up through Qt's event handling.
    m_field->onAttachImage = [this](const PastedImage& image) -> std::optional<QString> {
        CaptureWorkspace* workspace = m_controller->workspace();
        const std::optional<Vault> vault = workspace ? workspace->vault() : std::nullopt;
        if (!vault)
            return std::nullopt;
        try {
            return Vault::attachmentEmbed(
                vault->saveAttachment(image.data, image.ext, image.stem, QDateTime::currentDateTime()));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    // Each edit has to reach the controller's draft, because refresh sets the field from that
    // draft and would otherwise wipe what was typed.
    connect(m_field, &CaptureTextField::textEdited, this, [this](const QString& text) { m_controller->setDraft(text); });
    connect(m_controller, &CaptureController::stateChanged, this, &CaptureView::refresh);
    connect(&m_controller->settings(), &CaptureSettings::changed, this, &CaptureView::refresh);
    // The signals report later changes only, so the first state is drawn by hand, once all the
    // widgets that these two calls touch exist.
    updateMic();
    refresh();
}

void CaptureView::updateMic()
{
    const bool on = m_dictation->isDictating();
    m_mic->setIcon(SymbolIcon::icon(on ? QStringLiteral("mic.fill") : QStringLiteral("mic")));
    // An icon-only tool button falls back to its text when it has no icon, so a missing symbol
    // still leaves something to click.
    if (m_mic->icon().isNull())
        m_mic->setText(on ? QStringLiteral("\u25CF") : QStringLiteral("Mic"));
    QPalette palette = m_mic->palette();
    palette.setColor(QPalette::ButtonText, on ? QColor(Qt::red) : palette.color(QPalette::Disabled, QPalette::ButtonText));
    m_mic->setPalette(palette);
    // The button shows no words, so the tooltip doubles as the name that assistive technology
    // reads.
    m_mic->setToolTip(on ? QStringLiteral("Stop dictating") : QStringLiteral("Dictate this capture"));
    m_mic->setAccessibleName(m_mic->toolTip());
}

// Fills and shows the row but does not announce a new height; refresh compares before and after
// and does that once.
void CaptureView::showNotice(const QString& text, const QString& symbol, const QColor& colour)
{
    const QIcon icon = SymbolIcon::icon(symbol);
    // The icon is drawn as high as a line of text; without one its label is hidden, so the words
    // start at the left margin.
    const int size = m_notice->fontMetrics().height();
    m_noticeIcon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(size, size));
    m_noticeIcon->setVisible(!icon.isNull());
    QPalette palette = m_notice->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_notice->setPalette(palette);
    m_notice->setText(text);
    m_noticeRow->show();
}

void CaptureView::refresh()
{
    // The text, then the focus when the panel has been shown anew.
    m_field->setText(m_controller->draft());
    // A token that differs from the last one seen means a new showing. The member starts at -1, so
    // with a controller counting from 0 the very first refresh already asks for the focus; later
    // refreshes with the same token leave it alone.
    if (m_controller->focusToken() != m_focusToken) {
        m_focusToken = m_controller->focusToken();
        // Delayed until control is back in the event loop, after the current redraw. The field is
        // the timer's context object, so the call is dropped if the field is destroyed first.
        QTimer::singleShot(0, m_field, [field = m_field] { field->focusAtEnd(); });
    }

    const CaptureDestination destination = m_controller->settings().destination();
    m_destination->setIcon(SymbolIcon::icon(symbolFor(destination)));
    if (m_destination->icon().isNull())
        m_destination->setText(CaptureDestinations::label(destination));
    for (QAction* row : m_destination->menu()->actions())
        row->setChecked(row->data().toInt() == int(destination));

    // Resolved once per redraw; the plan line, its colour and the notice all use this one result
    // and so cannot disagree.
    const CaptureController::TargetResult target = m_controller->resolveTarget();
    const QColor secondary = SettingsLook::secondaryColor(this);
    // For an existing Ideas.md with the heading Today the line reads "Appends to Ideas.md · under
    // Today"; when the file is still to be made it starts with "Creates", and an empty heading
    // drops the last part.
    if (const auto* success = std::get_if<CaptureTarget>(&target)) {
        m_planText = (success->willCreate ? QStringLiteral("Creates ") : QStringLiteral("Appends to "))
            + success->relativePath;
        if (!success->heading.isEmpty())
            m_planText += QStringLiteral(" \u00B7 under ") + success->heading;
    } else {
        m_planText = QStringLiteral("Nowhere to file this");
    }
    // The cast holds because the constructor puts nothing but a MiddleElidedLabel in m_plan.
    // Setting the text directly would bypass the shortening and the tooltip.
    static_cast<MiddleElidedLabel*>(m_plan)->setFullText(m_planText);
    QPalette planPalette = m_plan->palette();
    planPalette.setColor(QPalette::WindowText, std::holds_alternative<CaptureTarget>(target) ? secondary : panelOrange);
    m_plan->setPalette(planPalette);

    // isVisibleTo asks whether the row would show if the panel did, so the comparison also works
    // while the panel is hidden; isVisible would be false then.
    const bool noticeWas = m_noticeRow->isVisibleTo(this);
    const QString noticeBefore = m_notice->text();
    // One notice at a time, the most pressing first: the controller's error, then a target that
    // cannot be resolved, then the shortcut's problem, then the open-note warning. A lower one
    // appears only once those above it are gone.
    if (const std::optional<QString>& error = m_controller->errorMessage()) {
        showNotice(*error, QStringLiteral("exclamationmark.triangle.fill"), panelOrange);
    } else if (const auto* failure = std::get_if<CaptureError>(&target)) {
        const QString text = failure->description();
        // An error without a description still gets a sentence, so the row is never shown blank
        // for it.
        showNotice(text.isEmpty() ? QStringLiteral("Nowhere to file this") : text,
            QStringLiteral("exclamationmark.triangle.fill"), panelOrange);
    } else if (const std::optional<QString>& problem = m_controller->hotKeyProblem()) {
        showNotice(*problem, QStringLiteral("keyboard"), panelOrange);
    } else if (const std::optional<QString> warning = openNoteWarning(*m_controller, target)) {
        showNotice(*warning, QStringLiteral("exclamationmark.circle"), secondary);
    } else {
        m_noticeRow->hide();
    }
    // Announced only when the row appeared, vanished or changed its words, so ordinary typing does
    // not make the panel measure itself again.
    if (noticeWas != m_noticeRow->isVisibleTo(this) || noticeBefore != m_notice->text())
        Q_EMIT contentHeightChanged();
}

QString CaptureView::planText() const { return m_planText; }
// Hiding the row leaves the old words in the label, so visibility is checked first and a hidden
// notice reads as empty.
QString CaptureView::noticeText() const { return m_noticeRow->isVisibleTo(this) ? m_notice->text() : QString(); }
bool CaptureView::noticeShown() const { return m_noticeRow->isVisibleTo(this); }

} // namespace vesk
