#pragma once

#include <QApplication>
#include <QStringList>

#include <functional>
#include <memory>

class TfrmBrowser;
class TSingleInstance;
class TSignalQuit;

// The application object: exceptions that escape an event handler are
// reported with the context "Global" instead of ending the program.
class TGlimoraApplication : public QApplication {
public:
    TGlimoraApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// The program's start-up and shutdown, in their fixed order.
class TStartup {
public:
    enum class TStop {
        None,             // ran (or is ready to run) the message loop
        AlreadyRunning,
        Registration,
        PasswordCancelled,
        PasswordFailed,
    };

    explicit TStartup(QStringList args);
    ~TStartup();

    // Runs start-up; with runLoop, also the message loop and shutdown.
    // Returns the process exit code.
    int Run(bool runLoop = true);
    void Shutdown();

    TStop Stopped() const { return m_stop; }
    bool UnregisterRequested() const { return m_unregisterRequested; }
    TfrmBrowser *Browser() const { return m_browser.get(); }
    TSingleInstance *Instance() const { return m_instance.get(); }

    // How the password is asked: the typed text, or "-" for Cancel.
    std::function<QString()> passwordPrompt;
    // Splash delay; tests shorten it.
    int splashDelayMs = 3000;

private:
    bool CheckSingleInstance();
    bool HandleRegistrationSwitches();
    bool PasswordGate();
    void ShowIntroduction();
    void ReportStorageProblems();
    void CreateServices();
    void ApplyViewingSwitches();
    // The slide-show starts of the command line; true when a show is up.
    bool StartShowFromSwitch();
    // The tip window over the browser, in the splash window's place.
    void ShowTipOfTheDay();

    QStringList m_args;
    TStop m_stop = TStop::None;
    bool m_unregisterRequested = false;
    bool m_servicesUp = false;
    bool m_quitRequested = false;
    std::unique_ptr<TSingleInstance> m_instance;
    std::unique_ptr<TSignalQuit> m_signalQuit;
    std::unique_ptr<TfrmBrowser> m_browser;
};

// The whole program: settings loaded, start-up, settings saved.
int GlimoraMain(int argc, char **argv);
