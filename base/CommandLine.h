#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The two groups of start-up switches. `args` never holds the program path.

struct TRegistrationSwitch {
    enum TKind { Register, Unregister } kind;
    QString argument; // as typed; the letters follow "/Reg:"
};

// Every argument that is a registration switch, in order.
QList<TRegistrationSwitch> RegistrationSwitches(const QStringList &args);

struct TViewingSwitch {
    enum TKind {
        None,
        SlideShowSet,     // "-1" … "-9", "-0": set 1 … 10
        StartFolder,      // "-b" folder
        SlideShowFolder,  // "-s" folder
        ViewFile,         // "-v" file
    } kind = None;
    int settingsSet = 0;
    QString path;
};

// Only the first argument counts; it must be two characters, "-" or "/" first.
TViewingSwitch ParseViewingSwitch(const QStringList &args);

// "/play" (or "-play", any case) as the first argument: the CD player starts
// playing once a disc is found.
bool PlayCdSwitch(const QStringList &args);

// What a second start hands to the running one: its switch and path, the path
// made absolute against `currentFolder` (the running one has another), for a
// switch that names a folder or a file; nothing otherwise.
QStringList SwitchForRunningInstance(const QStringList &args, const QString &currentFolder);
