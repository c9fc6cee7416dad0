#pragma once

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

// A real SMTP server for the mail tests: Debian's aiosmtpd with a handler
// that refuses every recipient "nobody@..." and stores each mail it accepts
// as mailN/ (mail.json: envelope, headers and body as Python's email package
// reads them; attN.bin: each attachment decoded).
class TSmtpPeer {
public:
    explicit TSmtpPeer(const QString &folder) : m_folder(folder)
    {
        QDir().mkpath(m_folder + "/py");
        QDir().mkpath(m_folder + "/inbox");
        QFile py(m_folder + "/py/glimora_sink.py");
        if (py.open(QIODevice::WriteOnly))
            py.write(kHandler);
        py.close();
        // A port that was free a moment ago.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PYTHONPATH", m_folder + "/py");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start("/usr/bin/python3", {"-m", "aiosmtpd", "-n", "-l", QString("127.0.0.1:%1").arg(m_port), "-c",
                                            "glimora_sink.Sink", m_folder + "/inbox"});
        m_process.waitForStarted();
        // Ready when it answers; bounded, it only waits for the start-up.
        for (int i = 0; i < 100 && m_process.state() == QProcess::Running; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            if (s.waitForConnected(100) && s.waitForReadyRead(1000)) {
                m_ready = true;
                s.write("QUIT\r\n");
                s.waitForBytesWritten(500);
                break;
            }
            QThread::msleep(50);
        }
    }
    ~TSmtpPeer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }

    bool Ready() const { return m_ready; }
    int Port() const { return m_port; }
    // The mails received so far.
    int Count() const
    {
        int n = 0;
        for (const QString &name : QDir(m_folder + "/inbox").entryList({"mail*"}, QDir::Dirs))
            n += !name.endsWith(".part");
        return n;
    }
    QString MailFolder(int n) const { return m_folder + QString("/inbox/mail%1").arg(n); }
    QJsonObject Mail(int n) const
    {
        QFile f(MailFolder(n) + "/mail.json");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    QByteArray Attachment(int n, const QString &file) const
    {
        QFile f(MailFolder(n) + "/" + file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    static constexpr const char *kHandler = R"PY(
import email, json, os
from email import policy

class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    @classmethod
    def from_cli(cls, parser, *args):
        return cls(args[0])

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith('nobody@'):
            return '550 5.1.1 No such user here'
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        final = os.path.join(self.folder, 'mail%d' % self.count)
        part_dir = final + '.part'
        os.makedirs(part_dir)
        msg = email.message_from_bytes(envelope.content, policy=policy.default)
        attachments = []
        for i, part in enumerate(msg.iter_attachments()):
            name = 'att%d.bin' % i
            with open(os.path.join(part_dir, name), 'wb') as f:
                f.write(part.get_payload(decode=True))
            attachments.append({'filename': part.get_filename(), 'type': part.get_content_type(), 'file': name})
        body = msg.get_body(('plain',))
        info = {
            'mailFrom': envelope.mail_from, 'rcptTos': envelope.rcpt_tos,
            'from': str(msg['from']), 'to': str(msg['to']), 'cc': str(msg['cc'] or ''),
            'subject': str(msg['subject']), 'date': str(msg['date'] or ''),
            'messageId': str(msg['message-id'] or ''), 'mailer': str(msg['x-mailer'] or ''),
            'body': body.get_content() if body is not None else None,
            'attachments': attachments, 'defects': len(msg.defects),
        }
        with open(os.path.join(part_dir, 'mail.json'), 'w') as f:
            json.dump(info, f)
        os.rename(part_dir, final)
        return '250 Message accepted'
)PY";

    QString m_folder;
    QProcess m_process;
    int m_port = 0;
    bool m_ready = false;
};
