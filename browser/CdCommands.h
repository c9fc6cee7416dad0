#pragma once

#include "browser/BrowserContext.h"

#include <QObject>

#include <functional>
#include <memory>

class ICdDevice;
class TCdPlayer;
class TCdPlayerControls;

// The browser's CD toolbar and its pop-up menu over the audio-CD player: the
// buttons, displays and menu entries, the "Show" toggles of the bar, the
// stored timer display and drive, and "/play".
class TCdCommands : public QObject {
    Q_OBJECT
public:
    explicit TCdCommands(IBrowserContext &context);
    ~TCdCommands() override;

    TCdPlayer *Player() const { return m_player.get(); }
    TCdPlayerControls *Controls() const { return m_controls; }

    // The drive the player uses; tests put a simulated one here.
    static std::function<std::unique_ptr<ICdDevice>()> MakeDevice;

private:
    void WireShowMenu();

    IBrowserContext &m_ctx;
    std::unique_ptr<ICdDevice> m_device;
    std::unique_ptr<TCdPlayer> m_player;
    TCdPlayerControls *m_controls = nullptr;
};
