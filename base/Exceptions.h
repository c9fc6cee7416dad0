#pragma once

#include <QString>
#include <exception>

// Errors are exceptions of a kind with a fixed English message. ClassName()
// is what the error log and the error report show as the exception class.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &Message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    virtual const char *ClassName() const noexcept { return "Exception"; }

private:
    QString m_message;
    QByteArray m_utf8;
};

#define GLIMORA_DECLARE_EXCEPTION(Name, Base)                                     \
    class Name : public Base {                                                    \
    public:                                                                       \
        using Base::Base;                                                         \
        const char *ClassName() const noexcept override { return #Name; }         \
    };

GLIMORA_DECLARE_EXCEPTION(EAssertionFailed, Exception)
GLIMORA_DECLARE_EXCEPTION(EOutOfMemory, Exception)
GLIMORA_DECLARE_EXCEPTION(EInOutError, Exception)

// The class name to log for anything caught as std::exception.
const char *ExceptionClassName(const std::exception &e) noexcept;
