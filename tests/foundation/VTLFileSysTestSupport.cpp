/*
 * Builds, reads and describes files on the real disk so that tests can compare a tree before and
 * after an operation. snapshot records each item without following links and takes file bytes
 * through readFile, which gives empty bytes when a file can't be opened. FileSizeLimit changes
 * state of the whole process and puts it back when destroyed.
 */
#include "VTLFileSysTestSupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VTLFileSysTest {

Tree snapshot(const QString& root)
{
    Tree tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        // lstat describes a link itself, so a dangling link is still recorded; an item that can't
        // be examined is left out of the tree.
        if (lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        Item item;
        item.mode = st.st_mode & 07777;
        if (S_ISLNK(st.st_mode)) {
            item.type = 'l';
            item.mode = 0;  // link permissions carry no meaning
            char target[4096];
            const ssize_t n = readlink(QFile::encodeName(path).constData(), target, sizeof target);
            // readlink adds no terminating zero, so its return value sets the length; a failure
            // (-1) gives empty content.
            item.content = QByteArray(target, int(n > 0 ? n : 0));
        } else if (S_ISDIR(st.st_mode)) {
            item.type = 'd';
        } else {
            item.type = 'f';
            item.content = readFile(path);
        }
        tree.insert(QDir(root).relativeFilePath(path), item);
    }
    return tree;
}

QStringList entryNames(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

bool makeFile(const QString& path, const QByteArray& bytes, unsigned mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    // The mode given when a file is created is cut by the umask, so it is set explicitly
    // afterwards.
    return chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

unsigned modeOf(const QString& path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool isRoot()
{
    return geteuid() == 0;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes)
{
    // By default this signal ends the process; ignored, it lets the write return an error instead.
    m_previousHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    m_previousSoft = limit.rlim_cur;
    // Only the soft limit drops. The hard limit stays, so the destructor can raise the soft one
    // again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = m_previousSoft;
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, m_previousHandler);
}

void ScratchTest::SetUp()
{
    // Beside the test program: the same disk as the build, where renames behave as in real use.
    const QString base = QCoreApplication::applicationDirPath() + QStringLiteral("/scratch");
    QDir().mkpath(base);
    m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/fs-XXXXXX"));
    ASSERT_TRUE(m_dir->isValid());
}

} // namespace VTLFileSysTest
