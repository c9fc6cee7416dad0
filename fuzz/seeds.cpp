// The seed maker of the target that FUZZ_TARGET names: writes its seed
// inputs into the folder given.

#include "fuzz/FuzzTargets.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

#ifndef FUZZ_TARGET
#error "FUZZ_TARGET must name a fuzz target, e.g. -DFUZZ_TARGET=Container"
#endif

void SaveSeed(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write the seed %s\n", qPrintable(path));
        std::exit(1);
    }
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make the folder %s\n", argv[1]);
        return 1;
    }
    FUZZ_TARGET::WriteSeeds(folder);
    return 0;
}
