#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// One mail with pictures attached, and its text as the server receives it.
struct TMailMessage {
    QString FromName;
    QString FromAddress;
    QStringList To;
    QStringList Cc;
    QString Subject;
    QString Body;
    // Full paths, in the order they are attached.
    QStringList Attachments;
};

// A recipient field as typed: split on ";" and ",", blanks trimmed, empty
// entries dropped.
QStringList SplitRecipients(const QString &field);

// A plain address (local@domain), no name, no line breaks, no blanks.
bool ValidMailAddress(const QString &address);

// What is wrong with the message before anything is sent, or an empty text:
// a line break in a header field, a bad address, no recipient.
QString CheckMailMessage(const TMailMessage &message);

// The MIME text of the message with CRLF line ends. `encoding` is told the
// name of each attachment before it is read. False, with the reason (naming
// the file that could not be read), when an attachment is missing.
bool BuildMimeMessage(const TMailMessage &message, const QDateTime &now, QByteArray &out, QString *error,
                      const std::function<void(const QString &fileName)> &encoding = {});
