/*
 * Every message box goes through one replaceable provider. The helpers below fill a
 * TMessageRequest with a kind, text and beep, and MessageBox hands it to the installed provider.
 * With none installed, it falls back to a built-in one that prints the text to standard error and
 * answers with the request's default button. TRecordingMessageProvider installs itself when
 * constructed and uninstalls itself when destroyed, but only if it is still the current provider.
 */
#include "base/Messages.h"

#include <QTextStream>

#include <cstdio>

namespace {

class TStdErrProvider : public IMessageProvider {
public:
    int ShowMessage(const TMessageRequest &request) override
    {
        QTextStream err(stderr);
        err << request.text << Qt::endl;
        // Answering with the default means AskYesNo with defaultYes true returns true when no
        // interface is present.
        return request.defaultButton;
    }
};

TStdErrProvider g_stdErrProvider;
IMessageProvider *g_provider = nullptr;

TMessageRequest Box(TMsgKind kind, const QString &text, int beep)
{
    TMessageRequest r;
    r.kind = kind;
    r.text = text;
    r.beep = beep;
    return r;
}

} // namespace

void SetMessageProvider(IMessageProvider *provider) { g_provider = provider; }

IMessageProvider *MessageProvider() { return g_provider ? g_provider : &g_stdErrProvider; }

int MessageBox(const TMessageRequest &request) { return MessageProvider()->ShowMessage(request); }

void SoundBeep(int beep)
{
    // mbNoBeep is -1, so ShowInfoSilent's box reaches the provider without any beep call.
    if (beep >= 0)
        MessageProvider()->Beep(beep);
}

void ShowInfo(const QString &text) { MessageBox(Box(TMsgKind::Information, text, mbInformationBeep)); }

void ShowError(const QString &text) { MessageBox(Box(TMsgKind::Error, text, mbExclamationBeep)); }

void ShowNote(const QString &text) { MessageBox(Box(TMsgKind::Information, text, mbDefaultBeep)); }

void ShowNotImplemented()
{
    MessageBox(Box(TMsgKind::Information, QStringLiteral("This feature is not yet implemented."), mbExclamationBeep));
}

void ShowInfoSilent(const QString &text) { MessageBox(Box(TMsgKind::Information, text, mbNoBeep)); }

bool AskYesNo(const QString &text, const QString &caption, bool defaultYes)
{
    TMessageRequest r = Box(TMsgKind::Question, text, mbDefaultBeep);
    r.caption = caption;
    r.buttons = mbYes | mbNo;
    r.defaultButton = defaultYes ? mbYes : mbNo;
    return MessageBox(r) == mbYes;
}

TRecordingMessageProvider::TRecordingMessageProvider() { SetMessageProvider(this); }

TRecordingMessageProvider::~TRecordingMessageProvider()
{
    // The check keeps a provider installed after this one from being dropped.
    if (g_provider == this)
        SetMessageProvider(nullptr);
}

int TRecordingMessageProvider::ShowMessage(const TMessageRequest &request)
{
    shown.append(request);
    // Answers are used front first: with answers {mbNo}, the first AskYesNo returns false and
    // later ones get their default button.
    if (!answers.isEmpty())
        return answers.takeFirst();
    return request.defaultButton;
}
