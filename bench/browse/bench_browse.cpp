// The browser on a folder of 500 photos (the thumbnail benchmarks' kind:
// 4000 x 3000, quality 90, 4:2:0), opened on the offscreen platform with an
// empty cache: the time until every thumbnail is made and the list has
// painted with all of them (a repaint right then), against `glimora-tool
// thumbs --size 96x96` with its default loaders over the same folder and a
// fresh cache; alternating rounds, medians. While the thumbnails arrive, a 5 ms timer on the user-
// interface thread records the longest gap between two of its turns of the
// event loop. Usage: bench_browse GLIMORA_TOOL (bench/browse/run passes it).
// Ends with
//   RESULT browse ratio=R goal=0.8 PASS|FAIL
//     R = the tool's median time / the browser's (at least the goal passes:
//     the browser takes at most 1.25 times the tool's time)
//   RESULT browse-stall ratio=MS goal=50 PASS|FAIL
//     MS = the longest gap of the event loop over all rounds, in ms (at most
//     the goal passes)
// Timings mean something only on an otherwise idle machine.

#include "bench/BenchPhotos.h"
#include "bench/BenchSupport.h"

#include "browser/Browser.h"
#include "browser/BrowserLoader.h"
#include "filesys/FSItem.h"
#include "filesys/IconManager.h"
#include "filesys/NSFileSystem.h"
#include "imagekit/ImageKit.h"
#include "pictures/MetaManager.h"
#include "pictures/QvMeta.h"
#include "pictures/TaskForm.h"
#include "platform/SettingsStore.h"
#include "services/Preferences.h"
#include "widgets/QvListView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bench::Median;
using Bench::Now;
using Bench::TChild;

constexpr int kDefaultPhotos = 500;
int kPhotos = kDefaultPhotos;
constexpr int kRounds = 3;
constexpr double kRatioGoal = 0.8;
constexpr double kStallGoalMs = 50;

using Bench::Fail;
using Bench::ReadText;

// Counts the paints of a widget.
class TPaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

bool AllThumbnailsMade(TQvListView &list)
{
    for (int i = 0; i < list.Count(); ++i) {
        TIntf<IQvMeta> meta = list.Item(i)->GetMeta();
        if (!meta || !(meta->HasThumbnail() || meta->ThumbnailFailed()))
            return false;
    }
    return true;
}

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct TBrowse {
    double seconds = 0;
    double cpuSeconds = 0;
    double stallMs = 0;
    int failed = 0;
    int made = 0; // the rest were found made by a load of the same record
};

// One browser over `folder` with a fresh cache in `dataDir`.
TBrowse BrowseOnce(const QString &folder, const QString &dataDir)
{
    QDir().mkpath(dataDir);
    CreateMetaManager(dataDir);
    auto form = std::make_unique<TTaskForm>();
    TTaskForm::SetInstance(form.get());
    Preferences().General->StartFolder = folder;

    TBrowse result;
    const double start = Now();
    const double cpuStart = ProcessCpuSeconds();
    auto b = std::make_unique<TfrmBrowser>();
    b->resize(1024, 768);
    b->show();
    TQvListView *list = b->List();
    TPaintCounter painted;
    list->Viewport()->installEventFilter(&painted);

    // The program's own event loop runs; a 5 ms timer notes the longest gap
    // between two of its turns and, every few turns, whether every thumbnail
    // is in.
    QEventLoop loop;
    double lastTurn = Now();
    double longest = 0;
    int turnCount = 0;
    QTimer turns;
    turns.setTimerType(Qt::PreciseTimer);
    turns.setInterval(5);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const double now = Now();
        longest = std::max(longest, now - lastTurn);
        lastTurn = now;
        if (++turnCount % 2 == 0 && list->Count() == kPhotos && AllThumbnailsMade(*list))
            loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { Fail("the browser did not make every thumbnail within ten minutes"); });
    guard.start(600000);
    turns.start();
    loop.exec();
    turns.stop();
    guard.stop();
    // The list paints with every thumbnail in: painted now, whatever the
    // platform's schedule of updates.
    const int before = painted.paints;
    list->Viewport()->repaint();
    if (painted.paints == before)
        Fail("the list did not paint");
    result.seconds = Now() - start;
    result.cpuSeconds = ProcessCpuSeconds() - cpuStart;
    result.stallMs = longest * 1000;
    for (int i = 0; i < list->Count(); ++i)
        if (list->Item(i)->GetMeta()->ThumbnailFailed())
            ++result.failed;
    result.made = b->Loader()->ThumbnailsMade();

    list->Viewport()->removeEventFilter(&painted);
    form->Close();
    while (form->Busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    TTaskForm::SetInstance(nullptr);
    b.reset();
    form.reset();
    // The disk's items keep their records: the next round starts without them.
    TNSFileSystem::Destroy();
    FreeMetaManager();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    // A smaller folder for profiling by hand: bench_browse GLIMORA_TOOL COUNT
    if (argc != 2 && argc != 3)
        Fail("usage: bench_browse GLIMORA_TOOL [COUNT]");
    if (argc == 3)
        kPhotos = std::max(1, std::atoi(argv[2]));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string tool = argv[1];
    const QString dir = qEnvironmentVariable("BENCH_TMPDIR", QDir::tempPath());
    const QString photos = dir + QStringLiteral("/photos");
    const std::string report = (dir + QStringLiteral("/out.txt")).toStdString();
    QDir().mkpath(photos);

    const double makeStart = Now();
    Bench::MakePhotos(photos.toStdString(), kPhotos);
    std::printf("browse: %d JPEGs of %d x %d, quality %d (made in %.0f s); %d loaders; %d rounds each, alternating\n",
                kPhotos, Bench::kWidth, Bench::kHeight, Bench::kQuality, Now() - makeStart,
                TTaskForm::DefaultLoaderCount(), kRounds);
    std::fflush(stdout);

    TSettingsStore::ResetInstance();
    InitializePreferences();
    Preferences().General->SetOption(gpConfirmExit, false);
    TIconManager::Create();
    if (!ImgInit())
        Fail("the imaging toolkit did not start");

    const std::vector<std::string> toolArgs = {tool, "thumbs", "--size", "96x96", photos.toStdString()};
    const std::string made = "made=" + std::to_string(kPhotos) + " found=0 failed=0";
    int dataRound = 0;
    auto freshData = [&] { return dir + QStringLiteral("/data-%1").arg(++dataRound); };
    auto toolOnce = [&] {
        const QString data = freshData();
        QDir().mkpath(data);
        const TChild c = Bench::Spawn(toolArgs, {"GLIMORA_DATA_DIR=" + data.toStdString()}, report.c_str());
        const QByteArray said = ReadText(report);
        if (!c.ok || said != QByteArray::fromStdString(made)) {
            std::fprintf(stderr, "bench_browse: glimora-tool said '%s', expected '%s'\n", said.constData(),
                         made.c_str());
            std::exit(2);
        }
        return c;
    };

    // Warm the page cache and both.
    toolOnce();
    BrowseOnce(photos, freshData());

    std::vector<double> toolTimes, browseTimes;
    double stallMs = 0;
    for (int round = 1; round <= kRounds; ++round) {
        const TChild t = toolOnce();
        const TBrowse b = BrowseOnce(photos, freshData());
        if (b.failed)
            Fail("the browser could not make some thumbnails");
        toolTimes.push_back(t.seconds);
        browseTimes.push_back(b.seconds);
        stallMs = std::max(stallMs, b.stallMs);
        std::printf("round %d: browser %.2f s (cpu %.2f s, %d thumbnails decoded, longest event-loop gap %.1f ms), "
                    "glimora-tool thumbs %.2f s (cpu %.2f s)\n",
                    round, b.seconds, b.cpuSeconds, b.made, b.stallMs, t.seconds, t.cpuSeconds);
        std::fflush(stdout);
    }
    const double ratio = Median(toolTimes) / Median(browseTimes);
    std::printf("median: browser %.2f s, glimora-tool thumbs %.2f s (browser / tool %.2f)\n", Median(browseTimes),
                Median(toolTimes), Median(browseTimes) / Median(toolTimes));
    const bool ratioOk = ratio >= kRatioGoal;
    const bool stallOk = stallMs <= kStallGoalMs;
    std::printf("RESULT browse ratio=%.2f goal=%.1f %s\n", ratio, kRatioGoal, ratioOk ? "PASS" : "FAIL");
    std::printf("RESULT browse-stall ratio=%.1f goal=%.0f %s\n", stallMs, kStallGoalMs, stallOk ? "PASS" : "FAIL");

    TIconManager::Destroy();
    TSettingsStore::ResetInstance();
    return ratioOk && stallOk ? 0 : 1;
}
