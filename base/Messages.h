#pragma once

#include <QList>
#include <QString>

// Message boxes of the whole program. The engine only asks; the provider
// decides how (a QMessageBox in the program, a recorder in tests, standard
// error in the command-line tool).

enum class TMsgKind { Information, Error, Plain, Warning, Question };

// Sounds of the boxes; a negative beep means none.
enum TMsgBeep : int { mbNoBeep = -1, mbDefaultBeep = 0, mbInformationBeep = 1, mbExclamationBeep = 2 };

// Buttons a box can offer and the answer it gives.
enum TMsgButton : int {
    mbNone = 0,
    mbOK = 1,
    mbCancel = 2,
    mbYes = 4,
    mbNo = 8,
    mbYesToAll = 16,
    mbNoToAll = 32,
    mbAbort = 64,
    mbRetry = 128,
    mbIgnore = 256,
};

struct TMessageRequest {
    TMsgKind kind = TMsgKind::Information;
    QString caption;        // empty: the program's name
    QString text;
    int buttons = mbOK;     // TMsgButton bits
    int defaultButton = mbOK;
    int beep = mbNoBeep;
};

class IMessageProvider {
public:
    virtual ~IMessageProvider() = default;
    // Shows the box and returns the button pressed (mbCancel when closed).
    virtual int ShowMessage(const TMessageRequest &request) = 0;
    // Sounds a beep of the given kind; quiet by default.
    virtual void Beep(int beep) {}
};

// Installs the provider (not owned); nullptr restores the default one, which
// writes the text to standard error and answers with the default button.
void SetMessageProvider(IMessageProvider *provider);
IMessageProvider *MessageProvider();

int MessageBox(const TMessageRequest &request);
// The warning and notice sounds (negative: none).
void SoundBeep(int beep);

void ShowInfo(const QString &text);          // information box, information sound
void ShowError(const QString &text);         // error box, exclamation sound
void ShowNote(const QString &text);          // information box, default sound
void ShowNotImplemented();                   // "This feature is not yet implemented."
// An information box without a sound (file-name refusals and the like).
void ShowInfoSilent(const QString &text);
// A question with Yes and No; true for Yes.
bool AskYesNo(const QString &text, const QString &caption = QString(), bool defaultYes = true);

// A provider that records every box and answers from a queue; for tests.
class TRecordingMessageProvider : public IMessageProvider {
public:
    TRecordingMessageProvider();
    ~TRecordingMessageProvider() override;
    int ShowMessage(const TMessageRequest &request) override;

    QList<TMessageRequest> shown;
    QList<int> answers;     // taken from the front; empty: the default button
};
