#pragma once

#include "dialogs/ExceptionDialog.h"

#include <QDialog>
#include <QLabel>
#include <QString>
#include <QStringList>

#include <optional>

// What an error report window showed, read off the window as it opens, for
// the dialog hooks of window tests.
struct TShownReport {
    QString caption;
    QString summary; // "An error has occurred in module …."
    QString text;    // the whole report

    // The lines of one section ("Error Message", "Where", …): those between
    // the separator under its title and the next two blank lines.
    QString Section(const QString &title) const
    {
        const QStringList lines = text.split(QLatin1Char('\n'));
        const int at = lines.indexOf(title);
        if (at < 0 || at + 1 >= lines.size() || lines[at + 1] != QString(78, QLatin1Char('_')))
            return QString();
        QStringList body;
        for (int i = at + 2; i < lines.size(); ++i) {
            if (lines[i].isEmpty() && i + 1 < lines.size() && lines[i + 1].isEmpty())
                break;
            body << lines[i];
        }
        return body.join(QLatin1Char('\n'));
    }
};

// The report when the dialog is the error report window; nothing otherwise.
inline std::optional<TShownReport> ReadReport(QDialog &dialog)
{
    auto *report = qobject_cast<TfrmException *>(&dialog);
    if (!report)
        return std::nullopt;
    const auto *summary = report->findChild<QLabel *>(QStringLiteral("lblErrorLocation"));
    return TShownReport{report->windowTitle(), summary ? summary->text() : QString(), report->ReportText()};
}
