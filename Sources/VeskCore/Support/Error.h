#pragma once

#include <QString>
#include <exception>

namespace vesk {

// Base of every error the core throws. `description()` is the finished sentence shown to the user,
// unchanged, by whoever catches it.
class Error : public std::exception {
public:
    explicit Error(QString description) : m_description(std::move(description)), m_utf8(m_description.toUtf8()) {}
    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// The sentence for any caught error: an `Error`'s description as it stands, else the text of `what()`.
inline QString describeError(const std::exception& error)
{
    if (const auto* known = dynamic_cast<const Error*>(&error))
        return known->description();
    return QString::fromLocal8Bit(error.what());
}

} // namespace vesk
