// Replays fuzz corpora once when the targets are built without libFuzzer: one program holds every
// target, the first argument names the target and every file below the folders (or files) named
// after it is handed to that target as one input. A crash or a sanitizer report fails the run; a
// clean pass prints how many inputs ran.
#include "web/VTLWebEngineProcess.h"
#include "VTLFuzzTargets.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstring>

static bool replayFile(const VTLFuzzTarget& target, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray bytes = file.readAll();
    target.testOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()),
                        static_cast<size_t>(bytes.size()));
    return true;
}

static const VTLFuzzTarget* findTarget(const char* name)
{
    for (int i = 0; i < kVTLFuzzTargetCount; ++i) {
        if (std::strcmp(kVTLFuzzTargets[i].name, name) == 0)
            return &kVTLFuzzTargets[i];
    }
    return nullptr;
}

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();
    const VTLFuzzTarget* target = argc > 1 ? findTarget(argv[1]) : nullptr;
    if (!target) {
        std::fprintf(stderr, "usage: %s TARGET CORPUS...\ntargets:", argv[0]);
        for (int i = 0; i < kVTLFuzzTargetCount; ++i)
            std::fprintf(stderr, " %s", kVTLFuzzTargets[i].name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The target sees its corpus arguments as a libFuzzer program would: the target name is gone.
    for (int i = 1; i + 1 < argc; ++i)
        argv[i] = argv[i + 1];
    --argc;
    argv[argc] = nullptr;
    QGuiApplication app(argc, argv);
    if (target->initialize)
        target->initialize(&argc, &argv);

    int ran = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const QString root = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(root).isFile()) {
            ok = replayFile(*target, root) && ok;
            ++ran;
            continue;
        }
        if (!QFileInfo(root).isDir()) {
            std::fprintf(stderr, "no corpus at %s\n", qPrintable(root));
            ok = false;
            continue;
        }
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            ok = replayFile(*target, it.next()) && ok;
            ++ran;
        }
    }
    std::printf("%d inputs replayed\n", ran);
    return ok ? 0 : 1;
}
