#pragma once

#include <QString>

#include <stdexcept>

// A failure of the driver that ends the exported call that raised it: a page
// that is not what a page operation needs, a missing resource. What was done
// before stays done.
class DriverError : public std::runtime_error
{
public:
    explicit DriverError(const QString &text)
        : std::runtime_error(text.toStdString()), m_text(text)
    {
    }

    QString text() const { return m_text; }

private:
    QString m_text;
};

// The current document cannot serve a page operation: it is not an HTML
// document, it has no body or form where one is needed, or it does not answer.
class PageError : public DriverError
{
public:
    using DriverError::DriverError;
};
