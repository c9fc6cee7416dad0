#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The text of the error report window and what it keeps.

// Who to tell: a setting under "Error Report", with the project's own defaults.
struct TSupportContact {
    QString Desk;
    QString Phone;
    QString Fax;
    QString EMail;
};
TSupportContact SupportContact();

struct TErrorReportData {
    QString Program;
    QString Version;
    QString Module;
    QString Error;
    QString ExceptionClass;
    QDateTime FileDate;  // of the program's own executable
    QDateTime Now;
    TSupportContact Contact;
    QStringList SystemInfo;
};

// The report: What, Error Message, Where, When, What you should do, System
// Information, each headed by its title and a line of 78 underscores.
QString ErrorReportDocument(const TErrorReportData &data);

// "Error Message 17-12-26 3;5 pm.txt" for 17 December 2026, 15:05.
QString ErrorReportFileName(const QDateTime &now);

// The "Error Report Directory" setting: where the last report was saved.
QString ErrorReportDirectory();
void SetErrorReportDirectory(const QString &folder);

// A report window is open: other windows' timers do nothing meanwhile.
bool ErrorReportOpen();
void SetErrorReportOpen(bool open);
