#pragma once

#include <QStringList>
#include <QTextStream>

// `mail --to ADDRS [--cc ADDRS] --subject TEXT [--body-file FILE]
// [--server HOST[:PORT]] [--from ADDR] [--name TEXT] [--password-stdin] FILE...`:
// sends the files as attachments of one mail with the program's own sender
// and the "General\Mail" settings of the Send Mail window (server, port, user,
// name, address), which the options override. Prints the progress lines;
// exit code 0 only when the server accepted the mail, 1 when it was not sent,
// 2 when the command was misused.
namespace MailCommands {

bool Handles(const QString &command);
// `args` follow the word "mail".
int Run(const QStringList &args, QTextStream &out, QTextStream &err);
QString Usage();

} // namespace MailCommands
