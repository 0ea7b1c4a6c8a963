#pragma once

#include <QString>

#include <stdexcept>

// Base of the program's failures: an exception that carries a message text (UTF-16; what() gives UTF-8).
class Exception : public std::runtime_error
{
public:
    explicit Exception(const QString &message) : std::runtime_error(message.toStdString()), FMessage(message) {}
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// A text that could not be converted to a number, a colour or a font.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};
