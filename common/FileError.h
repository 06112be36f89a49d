#pragma once

#include <QString>

#include <stdexcept>

// A file that could not be opened, read or written. It ends the operation that
// raised it; what was done before stays done. The program shows it at its
// event boundary, the driver in its status line.
class FileError : public std::runtime_error
{
public:
    FileError(const QString &path, const QString &systemText);

    QString path() const { return m_path; }
    QString systemText() const { return m_systemText; }
    // "<system text>: <path>", the text shown to the user.
    QString message() const;

private:
    QString m_path;
    QString m_systemText;
};

// A text that should have been a whole number and was not ("'abc' is not a
// valid integer value").
class ConversionError : public std::runtime_error
{
public:
    explicit ConversionError(const QString &text);
    // A whole number outside what it may be: "'0' is not a valid <what>".
    ConversionError(const QString &text, const QString &what);

    QString text() const { return m_text; }
    QString message() const;

private:
    QString m_text;
    QString m_what;
};

// Converts a decimal whole number (optional sign, optional surrounding blanks)
// or throws ConversionError.
int toIntOrThrow(const QString &text);
