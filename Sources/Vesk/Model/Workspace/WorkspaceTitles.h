#pragma once

// Title proposals for untitled notes: the assistant's side of them (TitleSuggester, which the assistant
// plugs in) and one proposal as the title sheet shows it (TitleProposal).
//
// Threading: GUI thread only.

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// What the workspace needs of the assistant to propose a title. The assistant session implements it; until
// one is installed the workspace has none, and every proposal settles at once without a suggestion.
class TitleSuggester {
public:
    virtual ~TitleSuggester() = default;
    // True when a provider is ready and a model chosen, so that asking makes sense. The note pane offers a
    // proposal only then.
    virtual bool canAsk() const = 0;
    // Asks for a title for the note text. `answer` is called exactly once, on the GUI thread and never from
    // inside this call, with the proposed title or absent (no usable provider or model, a failed request, an
    // answer that yields no title). Never throws.
    virtual void suggestTitle(const QString& text, std::function<void(std::optional<QString> title)> answer) = 0;
};

// One proposed title for an untitled note. `suggestion` and `loading` are published; the rest is fixed.
class TitleProposal final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    TitleProposal(QString path, QString noteName, QString text, QObject* parent = nullptr);

    const QUuid& id() const { return m_id; }
    const QString& path() const { return m_path; }
    const QString& noteName() const { return m_noteName; }
    const QString& text() const { return m_text; }
    const std::optional<QString>& suggestion() const { return m_suggestion; }
    bool loading() const { return m_loading; }
    // True once the proposal was replaced or dismissed; a late answer then changes nothing.
    bool cancelled() const { return m_cancelled; }

    // The request's answer: suggestion first, then loading false. Ignored after cancel().
    void settle(const std::optional<QString>& suggestion);
    void cancel() { m_cancelled = true; }

Q_SIGNALS:
    void suggestionChanged();
    void loadingChanged();

private:
    QUuid m_id = QUuid::createUuid();
    QString m_path;
    QString m_noteName;
    QString m_text;
    std::optional<QString> m_suggestion;
    bool m_loading = true;
    bool m_cancelled = false;
};

} // namespace vesk
