#include "tests/support/ScriptedFileOpUI.h"

#include "filesys/FSItem.h"

class TScriptedProgress : public IFileOpProgress {
public:
    TScriptedProgress(TScriptedFileOpUI &ui, size_t index) : m_ui(ui), m_index(index) {}
    ~TScriptedProgress() override { Log().freed = true; }

    void SetPaths(const QString &from, const QString &to) override { Log().paths.append({from, to}); }
    void StepIt() override
    {
        TScriptedFileOpUI::TProgressLog &log = Log();
        if (log.steps < log.maximum)
            ++log.steps;
        if (m_ui.CancelAfterSteps >= 0 && log.steps >= m_ui.CancelAfterSteps)
            log.cancelled = true;
    }
    bool Cancelled() const override { return m_ui.Progress[m_index].cancelled; }

private:
    TScriptedFileOpUI::TProgressLog &Log() { return m_ui.Progress[m_index]; }
    TScriptedFileOpUI &m_ui;
    size_t m_index;
};

namespace {

QString ConfirmCaption(TConfirmKind kind)
{
    switch (kind) {
    case TConfirmKind::Copy: return QStringLiteral("Confirm Copy");
    case TConfirmKind::Move: return QStringLiteral("Confirm Move");
    case TConfirmKind::Rename: return QStringLiteral("Confirm Rename");
    case TConfirmKind::Delete: return QStringLiteral("Confirm Delete");
    }
    return QString();
}

QString ErrorCaption(TErrorKind kind)
{
    switch (kind) {
    case TErrorKind::Copy: return QStringLiteral("Copy Error");
    case TErrorKind::Move: return QStringLiteral("Move Error");
    case TErrorKind::Rename: return QStringLiteral("Rename Error");
    case TErrorKind::Delete: return QStringLiteral("Delete Error");
    }
    return QString();
}

} // namespace

namespace {
TScriptedFileOpUI *g_installed = nullptr;
}

TScriptedFileOpUI::TScriptedFileOpUI() : m_previous(g_installed)
{
    g_installed = this;
    SetFileOpUI(this);
}

TScriptedFileOpUI::~TScriptedFileOpUI()
{
    g_installed = m_previous;
    SetFileOpUI(m_previous);
}

void TScriptedFileOpUI::CancelProgress()
{
    if (!Progress.empty())
        Progress.back().cancelled = true;
}

QStringList TScriptedFileOpUI::Kinds() const
{
    QStringList out;
    for (const TQuestion &q : Questions)
        out << q.kind;
    return out;
}

TScriptedFileOpUI::TAnswer TScriptedFileOpUI::Next()
{
    if (m_answers.empty())
        return {DefaultAnswer, QString()};
    TAnswer a = m_answers.front();
    m_answers.pop_front();
    return a;
}

int TScriptedFileOpUI::Record(TQuestion q)
{
    Questions.push_back(std::move(q));
    return Questions.back().answer;
}

int TScriptedFileOpUI::Confirm(TConfirmKind kind, const QStringList &paths, const QString &second)
{
    return Record({ConfirmCaption(kind), QStringList(paths) << second, false, Next().code});
}

int TScriptedFileOpUI::ErrorQuestion(TErrorKind kind, const QString &a, const QString &b, const QString &reason)
{
    return Record({ErrorCaption(kind), {a, b}, false, Next().code, reason});
}

int TScriptedFileOpUI::Overwrite(IFSItem *transferred, IFSItem *existing, bool more, QString &name)
{
    const TAnswer a = Next();
    TQuestion q{QStringLiteral("Confirm Overwrite"), {transferred->GetPath(), existing->GetPath(), name}, more, a.code};
    if (!a.name.isEmpty())
        name = a.name;
    return Record(std::move(q));
}

std::unique_ptr<IFileOpProgress> TScriptedFileOpUI::CreateProgress(TFileOpMode mode, const QString &caption,
                                                                   bool toVisible, const QString &fromTitle,
                                                                   int maximum)
{
    TProgressLog log;
    log.mode = mode;
    log.caption = caption;
    log.toVisible = toVisible;
    log.fromTitle = fromTitle;
    log.maximum = maximum;
    Progress.push_back(log);
    return std::make_unique<TScriptedProgress>(*this, Progress.size() - 1);
}
