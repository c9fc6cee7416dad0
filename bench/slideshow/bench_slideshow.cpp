// A 3 × 3 slide show of 200 twelve-megapixel JPEGs (quality 90, made here
// like the thumbnail benchmarks' photos; one picture, hard-linked 200 times, so the disk holds
// it once while every file is read and decoded on its own) at the shortest
// delay for 30 seconds, in the real window at 1920 × 1080 on the offscreen
// platform, with the program's own loader. Ends with
//   RESULT slideshow-late ratio=L goal=0 PASS|FAIL
//     L = timer ticks at which the next picture was not ready yet
//   RESULT slideshow-memory ratio=M goal=4 PASS|FAIL
//     M = the process's peak resident memory / one full-size 24-bit picture
//     (the whole process is counted, libraries too)

#include "filesys/FileSystem.h"
#include "filesys/NSFileSystem.h"
#include "imagekit/ImageKit.h"
#include "pictures/TaskForm.h"
#include "services/Preferences.h"
#include "viewing/SlideShow.h"

#include "bench/BenchPhotos.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

using Bench::kHeight;
using Bench::kPictures;
using Bench::kWidth;
constexpr int kSeconds = 30;
constexpr int kLateGoal = 0;
constexpr double kMemoryGoal = 4.0;

long StatusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}
long PeakResidentKb() { return StatusKb("VmHWM:"); }

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitializePreferences();

    const QString dir = qEnvironmentVariable("BENCH_TMPDIR", QDir::tempPath()) + QStringLiteral("/pictures");
    QDir().mkpath(dir);
    const QString first = dir + QStringLiteral("/photo-000.jpg");
    Bench::MakePhoto(QFile::encodeName(first).toStdString(), 0);
    for (int i = 1; i < kPictures; ++i) {
        const QByteArray link = QFile::encodeName(dir + QStringLiteral("/photo-%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        if (::link(QFile::encodeName(first).constData(), link.constData()) != 0) {
            std::perror("bench_slideshow: link");
            return 2;
        }
    }

    TFileSystemUse registry;
    TNSFileSystem::Create();
    ImgInit();
    {
        TTaskForm form;
        TTaskForm::SetInstance(&form);
        TSlideShowPreferences &set = Preferences().SlideShow(0);
        set.PaneLayout = 4;
        set.Delay = 1000;
        set.ImageSequencing = 0;
        set.SetOption(spAutoRewind, true);

        const long before = StatusKb("VmRSS:");
        QPointer<TfrmSlideShow> show = TfrmSlideShow::Create(nullptr);
        show->ApplySettings(0);
        show->AddFolder(dir, false);
        show->setGeometry(0, 0, 1920, 1080);
        show->show();
        std::printf("slideshow: %d pictures of %d x %d, 3 x 3, delay 1 s, %d s\n", show->List().Count(), kWidth,
                    kHeight, kSeconds);
        // A loop of its own: quitting the application would close the window.
        QEventLoop loop;
        QTimer::singleShot(kSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!show) {
            std::fprintf(stderr, "bench_slideshow: the show closed early\n");
            return 2;
        }

        const int ticks = show->Ticks();
        const int late = show->LateTicks();
        const int shown = show->ShownIndex() + 1;
        delete show.data();
        TTaskForm::SetInstance(nullptr);
        form.Close();

        const double dib = double(((kWidth * 3 + 3) / 4) * 4) * kHeight;
        const double memory = double(PeakResidentKb()) * 1024.0 / dib;
        std::printf("slideshow: resident before the show %.1f MB\n", before / 1024.0);
        std::printf("slideshow: %d ticks, %d late, last shown picture %d, peak resident %.1f MB, one picture %.1f MB\n",
                    ticks, late, shown, PeakResidentKb() / 1024.0, dib / 1048576.0);
        const bool lateOk = late <= kLateGoal && ticks > 0;
        const bool memoryOk = memory <= kMemoryGoal;
        std::printf("RESULT slideshow-late ratio=%d goal=%d %s\n", late, kLateGoal, lateOk ? "PASS" : "FAIL");
        std::printf("RESULT slideshow-memory ratio=%.2f goal=%.0f %s\n", memory, kMemoryGoal,
                    memoryOk ? "PASS" : "FAIL");
        TNSFileSystem::Destroy();
        return lateOk && memoryOk ? 0 : 1;
    }
}
