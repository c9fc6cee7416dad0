/*
 * Builds the plain text and file name of an error report and keeps its few settings. The support
 * contact and the last save folder are read from the settings store, and an atomic flag records
 * whether a report window is showing. The document is assembled as a list of lines and joined with
 * LF only.
 */
#include "services/ErrorReport.h"

#include "services/Preferences.h"

#include <QLocale>

#include <atomic>

namespace {

// This is the settings subkey for the four contact values; each missing value falls back to the
// default given in SupportContact.
const QString kReportKey = QStringLiteral("Error Report");
// The flag is atomic, so it may be read and set from different threads without a data race.
std::atomic_bool g_reportOpen{false};

// "dddddd t": the long date and the short time.
QString LongDateShortTime(const QDateTime &dt)
{
    const QLocale locale;
    return locale.toString(dt.date(), QLocale::LongFormat) + QLatin1Char(' ') +
           locale.toString(dt.time(), QLocale::ShortFormat);
}

} // namespace

TSupportContact SupportContact()
{
    return {ReadSettingString(kReportKey, QStringLiteral("Support Desk"), QStringLiteral("Ostrevo Support Desk")),
            ReadSettingString(kReportKey, QStringLiteral("Support Phone"), QStringLiteral("+1 555 0100")),
            ReadSettingString(kReportKey, QStringLiteral("Support Fax"), QStringLiteral("+1 555 0101")),
            ReadSettingString(kReportKey, QStringLiteral("Support EMail"), QStringLiteral("support@ostrevo.example"))};
}

QString ErrorReportDocument(const TErrorReportData &d)
{
    const QString sep = QString(78, QLatin1Char('_'));
    QStringList l;
    l << QStringLiteral("What") << sep << QStringLiteral("    An error has occured.") << QString() << QString();
    l << QStringLiteral("Error Message") << sep;
    // A text of several lines stands as its lines.
    QString error = d.Error;
    // CRLF becomes LF first, then any lone CR does, so "a\r\nb\rc" yields three lines and no extra
    // blank ones.
    error.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    l << error << QString() << QString();
    // An invalid FileDate leaves the text after its label empty rather than printing an invalid
    // date.
    l << QStringLiteral("Where") << sep << QStringLiteral("    Application: \t") + d.Program
      << QStringLiteral("    Exception: \t") + d.ExceptionClass << QStringLiteral("    Module: \t") + d.Module
      << QStringLiteral("    Version: \t") + d.Version
      << QStringLiteral("    FileDate: \t") + (d.FileDate.isValid() ? LongDateShortTime(d.FileDate) : QString()) << QString()
      << QString();
    l << QStringLiteral("When") << sep << QStringLiteral("    ") + LongDateShortTime(d.Now) << QString() << QString();
    l << QStringLiteral("What you should do:") << sep << QString()
      << QStringLiteral("    Please report this error to the ") + d.Contact.Desk + QLatin1Char('.') << QString()
      << QStringLiteral("    Phone:\t\t") + d.Contact.Phone << QStringLiteral("    Fax:\t\t") + d.Contact.Fax
      << QStringLiteral("    EMail:\t\t") + d.Contact.EMail << QString()
      << QStringLiteral("Any additional information will help us troubleshoot this problem. Please describe the steps "
                        "you took, and any unusual symptoms which proceeded the problem. If you can duplicate the "
                        "problem, those steps would be helpful.")
      << QString() << QStringLiteral("Thank You!,") << QStringLiteral("Ostrevo, LLC");
    l << QString() << sep << QStringLiteral("System Information") << QString();
    l << d.SystemInfo;
    // Lines are joined with LF only, with no line end after the last line.
    return l.join(QLatin1Char('\n'));
}

QString ErrorReportFileName(const QDateTime &now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    // Hour 0 gives 12 am, hour 12 gives 12 pm and hour 15 gives 3 pm. No field is zero-padded and
    // the year keeps only its last two digits, so minute 7 prints as 7.
    const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QStringLiteral("Error Message %1-%2-%3 %4;%5 %6.txt")
        .arg(d.day())
        .arg(d.month())
        .arg(d.year() % 100)
        .arg(hour12)
        .arg(t.minute())
        .arg(t.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

// An empty subkey reads the value at the top level of the store; when no value is stored, the
// folder comes back empty.
QString ErrorReportDirectory() { return ReadSettingString(QString(), QStringLiteral("Error Report Directory"), {}); }

void SetErrorReportDirectory(const QString &folder)
{
    WriteSettingString(QString(), QStringLiteral("Error Report Directory"), folder);
}

bool ErrorReportOpen() { return g_reportOpen.load(); }
void SetErrorReportOpen(bool open) { g_reportOpen.store(open); }
