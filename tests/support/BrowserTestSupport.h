#pragma once

#include "browser/Browser.h"
#include "browser/QvListView.h"
#include "Engine/FileSys/FSItem.h"

#include <QStringList>
#include <QTest>

// What the browser window's tests ask of its file list, by file name.
namespace BrowserTest {

inline int IndexOf(TfrmBrowser &b, const QString &name)
{
    for (int i = 0; i < b.ListView1->Count(); ++i)
        if (b.ListView1->Item(i)->GetFileName() == name)
            return i;
    return -1;
}

inline QStringList Names(TfrmBrowser &b)
{
    QStringList names;
    for (int i = 0; i < b.ListView1->Count(); ++i)
        names << b.ListView1->Item(i)->GetFileName();
    return names;
}

inline QStringList Selected(TfrmBrowser &b)
{
    QStringList names;
    for (int i : b.ListView1->SelectedIndexes())
        names << b.ListView1->Item(i)->GetFileName();
    return names;
}

// Selects exactly the named items (each must be listed).
inline void Select(TfrmBrowser &b, const QStringList &names)
{
    b.ListView1->ClearSelection();
    for (const QString &n : names) {
        const int i = IndexOf(b, n);
        QVERIFY2(i >= 0, qPrintable(n));
        b.ListView1->SetSelected(i, true);
    }
}

} // namespace BrowserTest
