#include "app/Startup.h"
#include "platform/NativeNames.h"

#include "filesys/FileSystem.h"
#include "filesys/IconManager.h"
#include "filesys/NSFileSystem.h"
#include "pictures/Keywords.h"
#include "pictures/MetaManager.h"
#include "pictures/TaskForm.h"
#include "services/AppPassword.h"
#include "base/CommandLine.h"
#include "services/ErrorLog.h"
#include "base/Exceptions.h"
#include "base/FileTypes.h"
#include "app/IntroWindow.h"
#include "base/Messages.h"
#include "services/Preferences.h"
#include "services/ShellRegistration.h"
#include "app/SplashWindow.h"
#include "browser/Browser.h"
#include "dialogs/CheckPasswordDialog.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/FileOpProgress.h"
#include "dialogs/QtFileOpUI.h"
#include "dialogs/TipOfTheDayDialog.h"
#include "dialogs/UpdateStealthPasswordDialog.h"
#include "imagekit/ImageKit.h"
#include "platform/IconTheme.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/SignalQuit.h"
#include "platform/SingleInstance.h"

#include <QFileInfo>
#include <QDir>

namespace {
// The dispatcher of background loads, made with the browser.
std::unique_ptr<TTaskForm> g_taskForm;
} // namespace

// ------------------------------------------------------------------ application

TGlimoraApplication::TGlimoraApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Glimora"));
    setOrganizationName(QStringLiteral("Ostrevo"));
    setApplicationVersion(QStringLiteral("3.2"));
    setDesktopFileName(QStringLiteral("glimora"));
    setQuitOnLastWindowClosed(true);
    EnsureIconTheme();
}

bool TGlimoraApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Global"), e);
    } catch (...) {
        ReportError(QStringLiteral("Global"), QStringLiteral("Unknown error"), QStringLiteral("Exception"));
    }
    return false;
}

// ------------------------------------------------------------------ start-up

TStartup::TStartup(QStringList args) : m_args(std::move(args))
{
    passwordPrompt = [] { return TfrmCheckPassword::Ask(); };
}

TStartup::~TStartup() { Shutdown(); }

bool TStartup::CheckSingleInstance()
{
    m_instance = std::make_unique<TSingleInstance>(Paths::RuntimeFolder());
    if (m_instance->TryAcquire())
        return true;
    // A folder or picture asked for is opened by the running window; only
    // when that window cannot be reached is the user told.
    const QStringList request = SwitchForRunningInstance(m_args, NativeNames::CurrentFolder());
    if (request.isEmpty() || !m_instance->AskRunningToActivate(2000, request)) {
        ShowInfo(QStringLiteral("Glimora is currently running."));
        if (request.isEmpty())
            m_instance->AskRunningToActivate();
    }
    m_instance.reset();
    m_stop = TStop::AlreadyRunning;
    return false;
}

bool TStartup::HandleRegistrationSwitches()
{
    const QList<TRegistrationSwitch> switches = RegistrationSwitches(m_args);
    if (switches.isEmpty())
        return false;
    const QString program = QCoreApplication::applicationFilePath();
    for (const TRegistrationSwitch &s : switches) {
        if (s.kind == TRegistrationSwitch::Register) {
            TFileTypeSet types;
            int options = 0;
            ParseRegLetters(s.argument, types, options);
            RegisterFileTypes(types, options, program);
        } else {
            UnregisterFileTypes();
            DeleteSettingsKey();
            m_unregisterRequested = true;
        }
    }
    m_stop = TStop::Registration;
    return true;
}

bool TStartup::PasswordGate()
{
    if (!Preferences().General->Option(gpUsePassword))
        return true;
    switch (RunPasswordGate(passwordPrompt)) {
    case TPasswordGateResult::Passed: return true;
    case TPasswordGateResult::Cancelled: m_stop = TStop::PasswordCancelled; return false;
    case TPasswordGateResult::Failed: m_stop = TStop::PasswordFailed; return false;
    }
    return false;
}

void TStartup::ShowIntroduction()
{
    if (!ReadSettingBool(QStringLiteral("Browser\\"), QStringLiteral("Show Intro"), true))
        return;
    TfrmIntro intro;
    ExecDialog(intro);
}

void TStartup::ReportStorageProblems()
{
    // Each is told once; the program goes on with defaults.
    const QString settingsProblem = TSettingsStore::Instance().TakeProblem();
    if (!settingsProblem.isEmpty())
        ShowError(settingsProblem);
    if (Paths::EnsureDataFolder().isEmpty())
        ShowError(QStringLiteral("Unable to create the data folder %1. Thumbnails, keywords and logs will not be saved.")
                      .arg(QDir::toNativeSeparators(Paths::DataFolder())));
}

void TStartup::CreateServices()
{
    TIconManager::Create();
    TFileSystem::Acquire();
    TNSFileSystem::Create();
    if (!ImgInit())
        ShowError(QStringLiteral("Unable to Init ImgMan.dll"));
    try {
        CreateMetaManager();
    } catch (const std::exception &e) {
        // Without a cache the records live in memory only.
        ReportException(QStringLiteral("Startup"), e);
    }
    m_servicesUp = true;
}

void TStartup::ApplyViewingSwitches()
{
    const TViewingSwitch s = ParseViewingSwitch(m_args);
    switch (s.kind) {
    case TViewingSwitch::StartFolder:
        Preferences().General->StartFolder = s.path;
        break;
    case TViewingSwitch::SlideShowFolder:
    case TViewingSwitch::ViewFile:
    case TViewingSwitch::SlideShowSet:
    case TViewingSwitch::None:
        // The slide show takes these over when it exists.
        break;
    }
}

bool TStartup::StartShowFromSwitch()
{
    const TViewingSwitch s = ParseViewingSwitch(m_args);
    switch (s.kind) {
    case TViewingSwitch::ViewFile:
    case TViewingSwitch::SlideShowFolder:
        return !s.path.isEmpty() && m_browser->StartFromSwitch(s.kind, QFileInfo(s.path).absoluteFilePath(), 0);
    case TViewingSwitch::SlideShowSet:
        return m_browser->StartFromSwitch(s.kind, QString(), s.settingsSet);
    default:
        return false;
    }
}

int TStartup::Run(bool runLoop)
{
    // A quit request (logout, kill) ends whichever loop runs, a dialog's
    // included; start-up then stops at its next step and settings are saved.
    m_signalQuit = std::make_unique<TSignalQuit>();
    QObject::connect(m_signalQuit.get(), &TSignalQuit::QuitRequested, qApp, [this] {
        m_quitRequested = true;
        QCoreApplication::exit(0);
    });
    if (!CheckSingleInstance())
        return 0;
    if (HandleRegistrationSwitches())
        return 0;
    ReportStorageProblems();
    if (m_quitRequested || !PasswordGate())
        return 0;
    if (!m_quitRequested)
        ShowIntroduction();
    if (m_quitRequested)
        return 0;

    const bool showSplash = ReadSettingBool(QStringLiteral("Browser\\"), QStringLiteral("Show Splash"), true);
    // The browser lists folders and their metadata from its creation on.
    CreateServices();
    // The list view's Keywords column names keywords from its first fill on.
    LoadKeywords();
    if (const QString problem = TakeKeywordsProblem(); !problem.isEmpty())
        ShowError(problem);
    m_browser = std::make_unique<TfrmBrowser>();
    m_browser->setEnabled(false);
    TFileOpProgress::SetMainWindow(m_browser.get());
    g_taskForm = std::make_unique<TTaskForm>();
    TTaskForm::SetInstance(g_taskForm.get());
    // The drives open at the last exit, before the window first shows.
    m_browser->LoadStealthDrives();
    if (showSplash) {
        auto *splash = new TfrmSplash(m_browser.get(), splashDelayMs);
        splash->show();
        splash->repaint();
    }
    if (!showSplash)
        m_browser->setEnabled(true);
    QObject::connect(m_instance.get(), &TSingleInstance::ActivateRequested, m_browser.get(),
                     &TfrmBrowser::ComeToFront);
    QObject::connect(m_instance.get(), &TSingleInstance::ArgumentsReceived, m_browser.get(),
                     [browser = m_browser.get()](const QStringList &arguments) {
                         const TViewingSwitch s = ParseViewingSwitch(arguments);
                         if (!s.path.isEmpty())
                             browser->OpenFromOtherStart(s.path, s.kind == TViewingSwitch::ViewFile);
                     });
    ApplyViewingSwitches();
    // A show started by the command line keeps the browser hidden until it closes.
    if (!StartShowFromSwitch()) {
        m_browser->show();
        if (ReadSettingBool(QStringLiteral("General\\Tip Of The Day\\"), QStringLiteral("Show Tips"), true))
            ShowTipOfTheDay();
    }
    // The splash stays above the main window, also where no window manager keeps it on top.
    if (TfrmSplash *splash = TfrmSplash::Current())
        splash->raise();

    if (!runLoop || m_quitRequested)
        return 0;
    const int rc = QApplication::exec();
    Shutdown();
    return rc;
}

void TStartup::ShowTipOfTheDay()
{
    // The tip takes the splash's place; the browser waits for the tip to close.
    if (TfrmSplash *splash = TfrmSplash::Current())
        delete splash;
    TfrmTipOfTheDay::ShowTipOfTheDay(m_browser.get());
}

void TStartup::Shutdown()
{
    delete TfrmTipOfTheDay::Instance();
    if (TfrmSplash *splash = TfrmSplash::Current())
        delete splash;
    if (g_taskForm) {
        g_taskForm->Close();
        TTaskForm::SetInstance(nullptr);
        g_taskForm.reset();
    }
    m_browser.reset();
    m_signalQuit.reset();
    if (m_servicesUp) {
        FreeMetaManager();
        ImgShutdown();
        TNSFileSystem::Destroy();
        TFileSystem::Release();
        TIconManager::Destroy();
        m_servicesUp = false;
    }
    m_instance.reset();
}

int GlimoraMain(int argc, char **argv)
{
    TGlimoraApplication app(argc, argv);
    InitializePreferences();
    InstallQtMessageProvider();
    InstallQtFileOpUI();
    InstallStealthPasswordDialogs();
    int rc = 0;
    bool unregister = false;
    {
        // Arguments by their bytes (Qt has taken its own out of argv): a path
        // need not be UTF-8.
        QStringList args;
        for (int i = 1; i < argc; ++i)
            args << NativeNames::Decode(argv[i]);
        TStartup startup(args);
        rc = startup.Run();
        unregister = startup.UnregisterRequested();
    }
    ForgetAppPassword();
    FinalizePreferences(unregister);
    SetFileOpUI(nullptr);
    SetMessageProvider(nullptr);
    return rc;
}
