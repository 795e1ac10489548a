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

} // namespace vesk
