#include "tools/glimora-tool/MailCommands.h"
#include "tools/glimora-tool/ToolCodes.h"
#include "tools/glimora-tool/ToolSession.h"

#include "services/MailMessage.h"
#include "services/Preferences.h"
#include "services/SmtpSender.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

using namespace ToolCodes;

const QString kMailKey = QStringLiteral("General\\Mail");

struct TMailArgs {
    QString to, cc, subject, bodyFile, server, from, name;
    bool hasTo = false, hasSubject = false, passwordStdin = false;
    QStringList files;
};

TMailArgs Parse(const QStringList &args)
{
    TMailArgs a;
    const auto value = [&](qsizetype &i) {
        if (i + 1 >= args.size())
            throw EToolUsage(QStringLiteral("option %1 needs a value").arg(args[i]));
        return args[++i];
    };
    bool optionsEnd = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (optionsEnd || !arg.startsWith(QLatin1String("--"))) {
            a.files << arg;
        } else if (arg == QLatin1String("--")) {
            optionsEnd = true;
        } else if (arg == QLatin1String("--to")) {
            a.to = value(i);
            a.hasTo = true;
        } else if (arg == QLatin1String("--cc")) {
            a.cc = value(i);
        } else if (arg == QLatin1String("--subject")) {
            a.subject = value(i);
            a.hasSubject = true;
        } else if (arg == QLatin1String("--body-file")) {
            a.bodyFile = value(i);
        } else if (arg == QLatin1String("--server")) {
            a.server = value(i);
        } else if (arg == QLatin1String("--from")) {
            a.from = value(i);
        } else if (arg == QLatin1String("--name")) {
            a.name = value(i);
        } else if (arg == kPasswordStdin) {
            a.passwordStdin = true;
        } else {
            throw EToolUsage(QStringLiteral("unknown option '%1'").arg(Shown(arg)));
        }
    }
    if (!a.hasTo)
        throw EToolUsage(QStringLiteral("--to is required"));
    if (!a.hasSubject)
        throw EToolUsage(QStringLiteral("--subject is required"));
    if (a.files.isEmpty())
        throw EToolUsage(QStringLiteral("no file to send"));
    return a;
}

// The server of "--server HOST[:PORT]" or of the settings.
TSmtpServer Server(const TMailArgs &a)
{
    TSmtpServer s;
    s.Host = ReadSettingString(kMailKey, QStringLiteral("Host"), {}).trimmed();
    QString port = ReadSettingString(kMailKey, QStringLiteral("Port"), QStringLiteral("25")).trimmed();
    s.UserID = ReadSettingString(kMailKey, QStringLiteral("UserID"), {}).trimmed();
    if (!a.server.isEmpty()) {
        const qsizetype colon = a.server.lastIndexOf(QLatin1Char(':'));
        s.Host = colon < 0 ? a.server : a.server.left(colon);
        if (colon >= 0)
            port = a.server.mid(colon + 1);
    }
    if (s.Host.isEmpty())
        throw EToolUsage(QStringLiteral("Please specify an SMTP server name."));
    bool ok = false;
    s.Port = port.toInt(&ok);
    if (!ok || s.Port < 1 || s.Port > 65535)
        throw EToolUsage(QStringLiteral("\"%1\" is not a valid port number.").arg(port));
    return s;
}

int Send(const QStringList &args, QTextStream &out, QTextStream &err)
{
    const TMailArgs a = Parse(args);
    TSmtpServer server = Server(a);
    TMailMessage m;
    m.FromAddress = a.from.isEmpty() ? ReadSettingString(kMailKey, QStringLiteral("UserEMail"), {}).trimmed() : a.from;
    m.FromName = a.name.isEmpty() ? ReadSettingString(kMailKey, QStringLiteral("UserName"), {}).trimmed() : a.name;
    if (m.FromAddress.isEmpty())
        throw EToolUsage(QStringLiteral("Please specify your email address."));
    m.To = SplitRecipients(a.to);
    m.Cc = SplitRecipients(a.cc);
    m.Subject = a.subject;
    if (!a.bodyFile.isEmpty()) {
        QFile body(TToolSession::AbsolutePath(a.bodyFile));
        if (!body.open(QIODevice::ReadOnly)) {
            err << "Mail not sent: The file \"" << Shown(a.bodyFile) << "\" cannot be read: " << body.errorString() << '\n';
            return kFailed;
        }
        m.Body = QString::fromUtf8(body.readAll());
    }
    for (const QString &file : a.files) {
        const QString path = TToolSession::AbsolutePath(file);
        // Nothing of a stealth drive leaves it in the clear.
        if (!TToolSession::ContainerOf(path).isEmpty()) {
            err << "Mail not sent: \"" << Shown(file) << "\" is inside a stealth drive; its pictures cannot be sent by mail.\n";
            return kFailed;
        }
        m.Attachments << path;
    }
    const QString problem = CheckMailMessage(m);
    if (!problem.isEmpty())
        throw EToolUsage(problem);
    if (a.passwordStdin)
        server.Password = TPasswordSource(true).Read(QString());

    out << "Setting up mail" << Qt::endl;
    QByteArray text;
    QString error;
    if (!BuildMimeMessage(m, QDateTime::currentDateTime(), text, &error,
                          [&](const QString &name) { out << "Encoding " << Shown(name) << Qt::endl; })) {
        err << "Mail not sent: " << Shown(error) << '\n';
        return kFailed;
    }
    out << "Sending message." << Qt::endl;
    qint64 shown = -1;
    TSmtpSession session(server);
    const TSmtpResult r = session.Send(m.FromAddress, m.To + m.Cc, text, [&](qint64 sent, qint64 total) {
        if (sent != shown)
            out << sent << " bytes of " << total << " sent." << Qt::endl;
        shown = sent;
    });
    if (!r.Ok) {
        err << "Mail not sent: " << r.Error << '\n';
        return kFailed;
    }
    out << "Mail successfully sent" << Qt::endl;
    return kOk;
}

} // namespace

bool MailCommands::Handles(const QString &command) { return command == QLatin1String("mail"); }

QString MailCommands::Usage()
{
    return QStringLiteral(
        "Mail:\n"
        "  mail --to ADDRS [--cc ADDRS] --subject TEXT [--body-file FILE] [--password-stdin]\n"
        "       [--server HOST[:PORT]] [--from ADDR] [--name TEXT] FILE...\n"
        "      send the files as attachments of one mail; addresses are separated\n"
        "      by ';' or ','; server, port, user, name and address come from the\n"
        "      Send Mail window's settings unless given; --password-stdin reads the\n"
        "      server password (sent only over TLS) from the first line of input\n");
}

int MailCommands::Run(const QStringList &args, QTextStream &out, QTextStream &err)
{
    return RunCommand(err, Usage(), [&] { return Send(args, out, err); });
}
