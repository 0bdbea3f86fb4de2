// Helpers of the file-layer tests: a scratch folder, file making and a snapshot of a tree that
// compares two trees item by item (type, permission bits, bytes or link target).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace VTLFileSysTest {

struct Item {
    char type = '?';  // 'f' file, 'd' directory, 'l' link
    unsigned mode = 0;
    QByteArray content;  // file bytes or link target
    bool operator==(const Item& o) const { return type == o.type && mode == o.mode && content == o.content; }
};
using Tree = QMap<QString, Item>;  // relative path -> item

// Every item below `root` (links not followed).
Tree snapshot(const QString& root);
// The names of the entries of a folder, hidden ones included, sorted.
QStringList entryNames(const QString& folder);

bool makeFile(const QString& path, const QByteArray& bytes, unsigned mode = 0644);
QByteArray readFile(const QString& path);
unsigned modeOf(const QString& path);
bool isRoot();

// While it lives, writing a file beyond `bytes` fails with EFBIG in the whole process: a way to
// make writes fail that works for root too (permissions don't stop root).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();

private:
    uint64_t m_previousSoft = 0;
    void (*m_previousHandler)(int) = nullptr;
};

// A scratch folder on the same disk as the build (not a RAM disk), removed afterwards.
class ScratchTest : public ::testing::Test
{
protected:
    void SetUp() override;
    QString path(const QString& relative) const { return m_dir->filePath(relative); }
    QString root() const { return m_dir->path(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace VTLFileSysTest
