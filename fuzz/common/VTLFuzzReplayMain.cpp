// Replays a fuzz target's corpus once when the target is built without libFuzzer: every file
// below the folders (or files) named on the command line is handed to the target as one input.
// A crash or a sanitizer report fails the run; a clean pass prints how many inputs ran.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

static bool replayFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray bytes = file.readAll();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()),
                           static_cast<size_t>(bytes.size()));
    return true;
}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    int ran = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const QString root = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(root).isFile()) {
            ok = replayFile(root) && ok;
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
            ok = replayFile(it.next()) && ok;
            ++ran;
        }
    }
    std::printf("%d inputs replayed\n", ran);
    return ok ? 0 : 1;
}
