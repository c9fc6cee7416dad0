#include "base/CommandLine.h"

#include <QDir>

QList<TRegistrationSwitch> RegistrationSwitches(const QStringList &args)
{
    QList<TRegistrationSwitch> out;
    for (const QString &a : args) {
        // On Linux an absolute path also starts with "/", so a folder such as
        // "/regional" must not count: only "/Reg" itself or "/Reg:" with letters does.
        if (a.compare(QLatin1String("/Reg"), Qt::CaseInsensitive) == 0 ||
            a.startsWith(QLatin1String("/Reg:"), Qt::CaseInsensitive))
            out.append({TRegistrationSwitch::Register, a});
        else if (a.compare(QLatin1String("/Unreg"), Qt::CaseInsensitive) == 0)
            out.append({TRegistrationSwitch::Unregister, a});
    }
    return out;
}

TViewingSwitch ParseViewingSwitch(const QStringList &args)
{
    TViewingSwitch s;
    if (args.isEmpty())
        return s;
    const QString first = args.first();
    if (first.size() != 2 || (first[0] != QLatin1Char('-') && first[0] != QLatin1Char('/')))
        return s;
    const QChar c = first[1].toLower();
    const QString second = args.size() > 1 ? args[1] : QString();
    if (c >= QLatin1Char('1') && c <= QLatin1Char('9')) {
        s.kind = TViewingSwitch::SlideShowSet;
        s.settingsSet = c.digitValue();
    } else if (c == QLatin1Char('0')) {
        s.kind = TViewingSwitch::SlideShowSet;
        s.settingsSet = 10;
    } else if (c == QLatin1Char('b')) {
        s.kind = TViewingSwitch::StartFolder;
        s.path = second;
    } else if (c == QLatin1Char('s')) {
        s.kind = TViewingSwitch::SlideShowFolder;
        s.path = second;
    } else if (c == QLatin1Char('v')) {
        s.kind = TViewingSwitch::ViewFile;
        s.path = second;
    }
    return s;
}

bool PlayCdSwitch(const QStringList &args)
{
    const QString first = args.value(0);
    return first.size() == 5 && (first[0] == QLatin1Char('/') || first[0] == QLatin1Char('-')) &&
           first.mid(1).compare(QLatin1String("play"), Qt::CaseInsensitive) == 0;
}

QStringList SwitchForRunningInstance(const QStringList &args, const QString &currentFolder)
{
    const TViewingSwitch s = ParseViewingSwitch(args);
    if (s.path.isEmpty())
        return {};
    const QString path = QDir::cleanPath(QDir(currentFolder).absoluteFilePath(s.path));
    switch (s.kind) {
    case TViewingSwitch::StartFolder: return {QStringLiteral("/b"), path};
    case TViewingSwitch::SlideShowFolder: return {QStringLiteral("/s"), path};
    case TViewingSwitch::ViewFile: return {QStringLiteral("/v"), path};
    case TViewingSwitch::SlideShowSet:
    case TViewingSwitch::None: break;
    }
    return {};
}
