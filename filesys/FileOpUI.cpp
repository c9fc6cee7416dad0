/*
 * Keeps two process-wide pointers: the progress window created last, which registers itself on
 * construction and unregisters on destruction, and the installed answerer. When none is installed,
 * a built-in one confirms every question, cancels overwrites and errors, and hands out progress
 * windows that show nothing and never report a cancel.
 */
#include "filesys/FileOpUI.h"

namespace {

IFileOpProgress *g_current = nullptr;

class TSilentProgress : public IFileOpProgress {
public:
    void SetPaths(const QString &, const QString &) override {}
    void StepIt() override {}
    bool Cancelled() const override { return false; }
};

// Without a person to ask: go ahead where asked to, replace nothing, stop at errors.
class TDefaultFileOpUI : public IFileOpUI {
public:
    int Confirm(TConfirmKind, const QStringList &, const QString &) override { return foYes; }
    int ErrorQuestion(TErrorKind, const QString &, const QString &, const QString &) override { return foCancel; }
    int Overwrite(IFSItem *, IFSItem *, bool, QString &) override { return foCancel; }
    std::unique_ptr<IFileOpProgress> CreateProgress(TFileOpMode, const QString &, bool, const QString &, int) override
    {
        return std::make_unique<TSilentProgress>();
    }
};

TDefaultFileOpUI g_default;
IFileOpUI *g_ui = nullptr;

} // namespace

IFileOpProgress::IFileOpProgress()
{
    g_current = this;
}

IFileOpProgress::~IFileOpProgress()
{
    // Only a window that is still current clears the pointer, so destroying an older window leaves
    // a newer one current.
    if (g_current == this)
        g_current = nullptr;
}

IFileOpProgress *CurrentFileOpProgress() { return g_current; }

void SetFileOpUI(IFileOpUI *ui) { g_ui = ui; }

IFileOpUI &FileOpUI() { return g_ui ? *g_ui : g_default; }
