#include "dialogs/DialogProvider.h"

#include "services/Preferences.h"
#include "base/Version.h"
#include "platform/NativeNames.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {

TDialogHook g_dialogHook;
TQtMessageProvider g_qtProvider;

struct TButtonMap {
    int ours;
    QMessageBox::StandardButton qt;
};
const TButtonMap kButtons[] = {
    {mbOK, QMessageBox::Ok},           {mbCancel, QMessageBox::Cancel}, {mbYes, QMessageBox::Yes},
    {mbNo, QMessageBox::No},           {mbYesToAll, QMessageBox::YesToAll}, {mbNoToAll, QMessageBox::NoToAll},
    {mbAbort, QMessageBox::Abort},     {mbRetry, QMessageBox::Retry},   {mbIgnore, QMessageBox::Ignore},
};

} // namespace

int TQtMessageProvider::ShowMessage(const TMessageRequest &request)
{
    Beep(request.beep);
    QMessageBox box;
    switch (request.kind) {
    case TMsgKind::Error: box.setIcon(QMessageBox::Critical); break;
    case TMsgKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case TMsgKind::Question: box.setIcon(QMessageBox::Question); break;
    case TMsgKind::Plain: box.setIcon(QMessageBox::NoIcon); break;
    case TMsgKind::Information: box.setIcon(QMessageBox::Information); break;
    }
    box.setWindowTitle(request.caption.isEmpty() ? QString::fromLatin1(kGlimoraProgramName) : request.caption);
    // The program's texts break lines with carriage returns.
    // Paths in messages show bytes of names that are no UTF-8 as \xE9.
    QString text = NativeNames::Display(request.text);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setText(text);
    QMessageBox::StandardButtons buttons;
    for (const auto &b : kButtons)
        if (request.buttons & b.ours)
            buttons |= b.qt;
    box.setStandardButtons(buttons ? buttons : QMessageBox::Ok);
    for (const auto &b : kButtons)
        if (request.defaultButton == b.ours && (request.buttons & b.ours))
            box.setDefaultButton(b.qt);
    ApplyGeneralFont(&box);
    const int result = ExecDialog(box);
    for (const auto &b : kButtons)
        if (result == b.qt)
            return b.ours;
    return (request.buttons & mbCancel) ? mbCancel : request.defaultButton;
}

void TQtMessageProvider::Beep(int beep)
{
    if (beep >= 0)
        QApplication::beep();
}

void InstallQtMessageProvider() { SetMessageProvider(&g_qtProvider); }

int ExecDialog(QDialog &dialog)
{
    if (g_dialogHook)
        return g_dialogHook(dialog);
    return dialog.exec();
}

void SetDialogHook(TDialogHook hook) { g_dialogHook = std::move(hook); }

void ApplyGeneralFont(QWidget *widget)
{
    const TGeneralPreferences &g = *Preferences().General;
    QFont font = widget->font();
    // The classic default face is not on Linux desktops; keep the desktop's.
    if (!g.FontName.isEmpty() && g.FontName != QLatin1String("MS Sans Serif"))
        font.setFamily(g.FontName);
    if (g.FontSize > 0 && g.FontSize != 8)
        font.setPointSize(g.FontSize);
    widget->setFont(font);
    // A system colour index (high bit set) means the palette's own text colour.
    if ((quint32(g.FontColor) & 0xFF000000u) == 0) {
        const quint32 bgr = quint32(g.FontColor);
        QPalette pal = widget->palette();
        pal.setColor(QPalette::WindowText, QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)));
        pal.setColor(QPalette::Text, pal.color(QPalette::WindowText));
        widget->setPalette(pal);
    }
}
