#pragma once

#include <QString>

class TCdPlayer;

// What the slide show asks of the window that started it (the browser),
// without knowing it.
class ISlideShowHost {
public:
    virtual ~ISlideShowHost() = default;
    // Deletes the file the way the browser's Delete does, with its
    // confirmation; true when the file is gone.
    virtual bool DeleteShownFile(const QString &path) = 0;
    // The show closed (not by ending the program): select the file shown
    // last (empty: none), show the browser again and refresh it.
    virtual void SlideShowClosed(const QString &lastShownPath) = 0;
    // "Exit Application": end the whole program.
    virtual void ExitProgram() = 0;
    // The CD player whose controls the show carries while it is open; none
    // without one.
    virtual TCdPlayer *CdPlayer() { return nullptr; }
};
