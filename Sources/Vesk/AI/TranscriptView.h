#pragma once

#include "Model/Assistant/ScrollPacer.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>

class QPropertyAnimation;
class QVBoxLayout;

namespace vesk {

class BrainSession;
class TurnView;

// The scrolling list of the assistant's turns, or the empty state while there are none. Turn views are made
// lazily from the newest backwards, a screenful and a batch at a time, and older ones only when the list is
// scrolled to its top: a long conversation costs what is on screen. It follows a streaming answer through a
// ScrollPacer, and ends an answer with a 150 ms ease-out scroll. GUI thread; `brain` must outlive it.
class TranscriptView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int Batch = 12;

    TranscriptView(BrainSession& brain, QWidget* emptyState, std::function<qint64()> clockMs = {},
        QWidget* parent = nullptr);
    ~TranscriptView() override;

    int builtTurnCount() const { return int(m_views.size()); }
    TurnView* viewOf(const QUuid& turn) const;
    QWidget* emptyState() const { return m_empty; }
    // How many times the view scrolled itself (for tests), and whether the last was animated.
    int autoScrolls() const { return m_autoScrolls; }
    bool lastScrollAnimated() const { return m_lastAnimated; }

Q_SIGNALS:
    void openRequested(const QString& notePath);

private:
    void sync();
    void buildOlder(int count);
    TurnView* makeView(int index);
    void scroll(ScrollPacer::Scroll how);
    void streamingChanged();

    BrainSession& m_brain;
    ScrollPacer m_pacer;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_empty = nullptr;
    QList<TurnView*> m_views; // the newest views, oldest first; they stand for the last m_views.size() turns
    QUuid m_lastID;
    QString m_lastText;
    int m_turnCount = 0;
    int m_autoScrolls = 0;
    bool m_lastAnimated = false;
    QPropertyAnimation* m_animation = nullptr;
};

} // namespace vesk
