#pragma once

#include "filesys/FileOpUI.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

// Answers the file operations' questions from a queue and records every
// question and every progress window, for tests. Installs itself while it
// lives; a nested one puts the outer one back when it goes.
class TScriptedFileOpUI : public IFileOpUI {
public:
    TScriptedFileOpUI();
    ~TScriptedFileOpUI() override;
    TScriptedFileOpUI(const TScriptedFileOpUI &) = delete;
    TScriptedFileOpUI &operator=(const TScriptedFileOpUI &) = delete;

    struct TQuestion {
        // The dialog's caption: "Confirm Copy", "Copy Error", "Confirm Overwrite", ...
        QString kind;
        // Confirm: the paths, then the second text. Error: a, b. Overwrite:
        // the transferred item's path, the existing item's path, the name.
        QStringList args;
        bool more = false; // overwrite: more entries follow
        int answer = 0;
        QString reason; // error: the error's own text
    };

    struct TProgressLog {
        TFileOpMode mode = fmNone;
        QString caption;
        bool toVisible = false;
        QString fromTitle;
        int maximum = 0;
        int steps = 0;
        QList<QPair<QString, QString>> paths; // every SetPaths
        bool cancelled = false;
        bool freed = false;
    };

    // Queues the answer to the next question.
    void Answer(int code) { m_answers.push_back({code, QString()}); }
    // Queues a Rename of the next overwrite question: foYes with a new name.
    void AnswerRename(const QString &name) { m_answers.push_back({foYes, name}); }
    // The answer when the queue is empty.
    int DefaultAnswer = foCancel;
    // A progress window reports Cancel once it has advanced this often.
    int CancelAfterSteps = -1;
    // Presses Cancel on the newest progress window.
    void CancelProgress();

    std::vector<TQuestion> Questions;
    std::vector<TProgressLog> Progress;
    // The kinds of the questions asked, in order.
    QStringList Kinds() const;
    int PendingAnswers() const { return int(m_answers.size()); }

    // ---- IFileOpUI
    int Confirm(TConfirmKind kind, const QStringList &paths, const QString &second) override;
    int ErrorQuestion(TErrorKind kind, const QString &a, const QString &b, const QString &reason) override;
    int Overwrite(IFSItem *transferred, IFSItem *existing, bool more, QString &name) override;
    std::unique_ptr<IFileOpProgress> CreateProgress(TFileOpMode mode, const QString &caption, bool toVisible,
                                                    const QString &fromTitle, int maximum) override;

private:
    struct TAnswer {
        int code;
        QString name;
    };
    TAnswer Next();
    int Record(TQuestion q);

    std::deque<TAnswer> m_answers;
    TScriptedFileOpUI *m_previous;
    friend class TScriptedProgress;
};
