#pragma once

// A structured choice put to a model: for each named slot, exactly one value out of a fixed list.

#include "Support/Error.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace vesk {

class BrainError;

struct ChoiceSlot {
    QString name;        // the key the model answers under, and the key of the pick
    QString description; // what the slot asks, in a few words
    QStringList choices; // the allowed values, in the caller's order

    friend bool operator==(const ChoiceSlot&, const ChoiceSlot&) = default;
};

struct ChoiceQuestion {
    QString instructions; // system text, without the reply instructions
    QString prompt;       // the user message
    std::vector<ChoiceSlot> slots;
    double temperature = 0;

    friend bool operator==(const ChoiceQuestion&, const ChoiceQuestion&) = default;
};

struct ChoiceAnswer {
    QMap<QString, QString> picks; // slot name -> one of that slot's choices, exactly as listed

    friend bool operator==(const ChoiceAnswer&, const ChoiceAnswer&) = default;
};

class ChoiceError : public Error {
public:
    enum class Kind { declined, unparseable, tooLong, busy };

    static ChoiceError declined(const QString& reason) { return ChoiceError(Kind::declined, reason, {}, {}); }
    static ChoiceError unparseable(const QStringList& slots, const QString& raw)
    {
        return ChoiceError(Kind::unparseable, {}, slots, raw);
    }
    static ChoiceError tooLong() { return ChoiceError(Kind::tooLong, {}, {}, {}); }
    static ChoiceError busy() { return ChoiceError(Kind::busy, {}, {}, {}); }

    Kind kind() const noexcept { return m_kind; }
    const QString& reason() const noexcept { return m_reason; }
    const QStringList& slots() const noexcept { return m_slots; }
    const QString& raw() const noexcept { return m_raw; }

    friend bool operator==(const ChoiceError& a, const ChoiceError& b)
    {
        return a.m_kind == b.m_kind && a.m_reason == b.m_reason && a.m_slots == b.m_slots && a.m_raw == b.m_raw;
    }

private:
    ChoiceError(Kind kind, QString reason, QStringList slots, QString raw);
    Kind m_kind;
    QString m_reason;
    QStringList m_slots;
    QString m_raw;
};

namespace ChoiceParser {
// The reply-format sentence appended to a choice's system text.
QString replyInstructions(const std::vector<ChoiceSlot>& slots);
// The picks a reply names; throws ChoiceError::unparseable when it names none.
ChoiceAnswer parse(const QString& reply, const std::vector<ChoiceSlot>& slots);
// The allowed value a written value stands for, or absent: the value as listed, else ignoring case, else the
// only choice with the same last path component, else the only choice it begins. Texts are compared by their
// characters: composed and decomposed spellings of an accent are equal, and a prefix ends between characters.
std::optional<QString> match(const QString& value, const QStringList& choices);
} // namespace ChoiceParser

} // namespace vesk
