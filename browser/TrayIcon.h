#pragma once

#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

// The browser's notification-area icon: present from the window's creation
// to its destruction, with the "Tray Icon Hint" as its tip and `popTray` on
// a right click. Tag is 1 while the boss key hides the program, 0 otherwise.
// Without a notification area it is kept but not shown.
class TTrayIcon : public QObject {
    Q_OBJECT
public:
    TTrayIcon(QMenu *popTray, QObject *parent);
    ~TTrayIcon() override;

    void SetHint(const QString &hint);
    QString Hint() const;
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }
    // Whether the desktop shows it (a notification area exists).
    bool Shown() const;

signals:
    // A left click (or double click): the program should come back.
    void Activated();

private:
    void MenuOpening();

    QSystemTrayIcon *m_icon;
    QMenu *m_menu;
    int m_tag = 0;
};
