#pragma once
// The errors of reading templates and formulas: an exception with the text
// the engine reports.

#include <QByteArray>
#include <QString>
#include <exception>

namespace reports {

class ReportError : public std::exception {
public:
    explicit ReportError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

} // namespace reports
