/*
 * Builds both what() and message() from the same pieces, so the two read alike. toIntOrThrow trims
 * the text before a base-10 parse and reports the untrimmed text on failure.
 */
#include "common/FileError.h"

FileError::FileError(const QString &path, const QString &systemText)
    : std::runtime_error((systemText + QStringLiteral(": ") + path).toStdString())
    , m_path(path)
    , m_systemText(systemText)
{
}

QString FileError::message() const
{
    return m_systemText + QStringLiteral(": ") + m_path;
}

ConversionError::ConversionError(const QString &text)
    : ConversionError(text, QStringLiteral("integer value"))
{
}

ConversionError::ConversionError(const QString &text, const QString &what)
    : std::runtime_error(QStringLiteral("'%1' is not a valid %2").arg(text, what).toStdString())
    , m_text(text)
    , m_what(what)
{
}

QString ConversionError::message() const
{
    return QStringLiteral("'%1' is not a valid %2").arg(m_text, m_what);
}

int toIntOrThrow(const QString &text)
{
    bool ok = false;
    // " 42 " gives 42, while "", "4x" or a value beyond int leaves ok false.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw ConversionError(text);
    return value;
}
