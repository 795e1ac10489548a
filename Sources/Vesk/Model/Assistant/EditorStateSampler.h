#pragma once

// What the assistant panel knows of the editor: whether the focused editor has a selection, and whether the
// selected note's newest version is still to be downloaded. Read by a probe on a tick of one timer that every
// panel of the process shares (700 ms), on the panel's appearance and when the selected note changes; the
// state is written, and `changed` emitted, only when a value differs, so an unchanged editor costs the panel
// nothing. GUI thread only.

#include <QObject>
#include <QTimer>

#include <functional>

namespace vesk {

class EditorStateSampler : public QObject {
    Q_OBJECT
public:
    struct State {
        bool hasSelection = false;
        bool noteNeedsDownload = false;
        friend bool operator==(const State&, const State&) = default;
    };
    static constexpr int TickMilliseconds = 700;

    // `probe` looks at the editor and the selected note; it must be cheap.
    explicit EditorStateSampler(std::function<State()> probe, QObject* parent = nullptr);
    ~EditorStateSampler() override;

    const State& state() const { return m_state; }
    void sample();

    // The one timer of every sampler; it runs while at least one sampler is listening.
    static QTimer& sharedTick();

Q_SIGNALS:
    void changed();

private:
    std::function<State()> m_probe;
    State m_state;
};

} // namespace vesk
