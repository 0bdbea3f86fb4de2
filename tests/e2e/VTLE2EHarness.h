// The end-to-end harness: the built program in an X server of its own (Xvfb), a fresh home
// per test, real mouse and keyboard events through xdotool (XTEST), screenshots through this
// program's own Qt grab of the server's windows, and results read from what the program wrote
// to disk. Nothing reaches into the program's internals: boxes are found on screen by the
// "Hello!" page's known layout (three chained text boxes 100 x 200 points at x 20, 140, 260,
// y 20) and by the ink of their text in screenshots.
//
// Each area's cases live in a VTLE2E<Area>Tests.cpp of their own and include this header;
// VTLE2EMain.cpp starts the server. Screenshots are kept in the build's Testing/e2e folder.
#pragma once
#include <cstdio>

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDebug>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QUrl>
#include <QThread>
#include <gtest/gtest.h>

#include "common/VTLTestHTTPClient.h"
#include "common/VTLTestXServer.h"
#include "service/VTLServiceTestServer.h"
#include "upload/VTLUploadTestServers.h"
#include "VTLE2EImportDocuments.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>


// An address build (cmake -DVTL_SANITIZE=address): the program, instrumented, runs a few times slower.
#if defined(__SANITIZE_ADDRESS__)
#define VTL_E2E_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VTL_E2E_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef VTL_E2E_ADDRESS_SANITIZER
constexpr int kSanitizerSlowdown = 3;
#else
constexpr int kSanitizerSlowdown = 1;
#endif

// A start's goal is 5 s (printed; bench/ measures it). Test machines run many programs at once, so
// the test fails only on a stall no load explains.
constexpr int kWindowGoalMs = 5000;
constexpr int kWindowTimeoutMs = 30000 * kSanitizerSlowdown;
constexpr int kSettleTimeoutMs = 20000 * kSanitizerSlowdown;   // waits for the program's reaction to input
const QString kSentence = QStringLiteral(
    "Quietly seven violet herons crossed the marsh while distant bells rang over harbour roofs and "
    "sleepy lanterns dimmed ");

inline QString g_display;        // ":N" of our server
inline QString g_skipReason;     // why nothing can run here

// ---- Sanitizer builds ----

// In a build with AddressSanitizer (cmake -DVTL_SANITIZE=address, tests/e2e/README.md) the
// program, and every helper the tests start, writes its reports (LeakSanitizer's at its exit too)
// into files of the build's Testing/e2e/sanitizer folder, not into its output; a case fails on
// each report written while it ran. Leaks of system libraries are suppressed by
// fuzz/lsan-suppressions.txt, which the address builds share.

// A folder for each test program, so that programs running side by side keep their reports apart.
inline QString g_sanitizerReportFolder = QStringLiteral(VTL_E2E_OUTPUT_DIR "/sanitizer");

inline QString sanitizerReportFolder() { return g_sanitizerReportFolder; }

inline QStringList sanitizerReports()
{
    return QDir(sanitizerReportFolder()).entryList(QDir::Files, QDir::Name);
}

// Whether the process `pid` still runs (a zombie has ended: its report is whole).
inline bool processRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int state = line.lastIndexOf(')') + 2;
    return state > 1 && state < line.size() && line.at(state) != 'Z';
}

// A report as its writer left it: a process writes its report (symbolizing each frame) before it
// ends, which an instrumented program on a loaded machine takes seconds for; it is read once the
// writer (report.<pid>) has ended, or after `timeoutMs` with a note that it may be cut short.
inline QByteArray wholeSanitizerReport(const QString& name, int timeoutMs)
{
    const qint64 writer = QFileInfo(name).suffix().toLongLong();
    QElapsedTimer timer;
    timer.start();
    while (writer > 0 && processRuns(writer) && timer.elapsed() < timeoutMs)
        QThread::msleep(50);
    QFile report(QDir(sanitizerReportFolder()).filePath(name));
    QByteArray text = report.open(QIODevice::ReadOnly) ? report.readAll() : QByteArray("(unreadable)");
    if (writer > 0 && processRuns(writer))
        text += "\n(process " + QByteArray::number(writer) + " still runs: the report may go on)";
    return text;
}

// The options of the processes this one starts (their sanitizers read them when they begin).
// Each run of a test program has a folder of its own (<test program>/run.<pid>), so that runs of
// parts of one program side by side (--gtest_filter) never take each other's reports for theirs.
inline void useSanitizerOptionsForStartedPrograms(const char* testProgram)
{
#ifdef VTL_E2E_ADDRESS_SANITIZER
    g_sanitizerReportFolder += QLatin1Char('/') + QFileInfo(QFile::decodeName(testProgram)).fileName()
                               + QStringLiteral("/run.") + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(sanitizerReportFolder());
    // Options the run was given come last and win (symbolize=0 for a report whose writer is ended
    // before it has named every frame).
    const QByteArray given = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", QFile::encodeName(QStringLiteral("log_path=") + sanitizerReportFolder() + QStringLiteral("/report"))
                                + ":detect_leaks=1:allocator_may_return_null=1:handle_abort=1" + (given.isEmpty() ? "" : ":" + given));
    qputenv("LSAN_OPTIONS", "suppressions=" VTL_E2E_LSAN_SUPPRESSIONS ":print_suppressions=0");
#else
    (void)testProgram;
#endif
}

// ---- The X server ----

// Xvfb of our own: VTLTest::startXServer (tests/common/VTLTestXServer.h).
using VTLTest::startXServer;

// ---- xdotool ----

inline QString xdotool(const QStringList& arguments, int timeoutMs = kSettleTimeoutMs)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), g_display);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(2000);
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

inline void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

inline bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        settle(50);
    }
    return true;
}

struct VTLE2EWindow
{
    qulonglong id = 0;
    QRect frame;
};

// The ids of the visible windows whose title matches `pattern`. Qt names every untitled window of
// the program (a tooltip, a popup) after the program.
inline QStringList visibleWindowIds(const QString& pattern)
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern}, 5000)
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The window `id` with its geometry.
inline VTLE2EWindow windowWithId(const QString& id)
{
    VTLE2EWindow window;
    window.id = id.toULongLong();
    const QString shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    auto value = [&](const char* key) {
        const auto match = QRegularExpression(QStringLiteral("^%1=(\\d+)$").arg(QLatin1String(key)), QRegularExpression::MultilineOption).match(shell);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    window.frame = QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
    return window;
}

// The visible window whose title matches `pattern`, with its geometry.
inline VTLE2EWindow findWindow(const QString& pattern)
{
    const QStringList ids = visibleWindowIds(pattern);
    return ids.isEmpty() ? VTLE2EWindow() : windowWithId(ids.last());
}

inline VTLE2EWindow waitForWindow(const QString& pattern, int timeoutMs)
{
    VTLE2EWindow window;
    waitFor([&] {
        window = findWindow(pattern);
        return window.id != 0 && window.frame.width() > 100;
    }, timeoutMs);
    return window;
}

// ---- Screenshots ----

inline QImage grab(const VTLE2EWindow& window)
{
    return QGuiApplication::primaryScreen()->grabWindow(WId(window.id)).toImage().convertToFormat(QImage::Format_RGB32);
}

inline bool isInk(QRgb pixel) { return qRed(pixel) + qGreen(pixel) + qBlue(pixel) < 250; }

// The text columns of the "Hello!" page: ink runs of the window's upper part that start 120
// pixels apart (the boxes' spacing at 100 %). Answers the page's top-left corner in window
// pixels, or a null point.
inline QPoint findHelloPage(const QImage& image, int firstBoxX = 20)
{
    const int top = 60, bottom = std::min(image.height(), 500);
    QVector<bool> column(image.width());
    for (int x = 0; x < image.width(); ++x)
        for (int y = top; y < bottom && !column[x]; ++y)
            column[x] = isInk(image.pixel(x, y));
    QVector<QPair<int, int>> runs;
    for (int x = 0; x < image.width(); ++x) {
        if (!column[x])
            continue;
        if (!runs.isEmpty() && x - runs.last().second <= 12)
            runs.last().second = x;
        else
            runs.append({x, x});
    }
    for (int i = 0; i + 2 < runs.size(); ++i) {
        const int a = runs[i].first, b = runs[i + 1].first, c = runs[i + 2].first;
        if (std::abs(b - a - (140 - firstBoxX)) > 3 || std::abs(c - b - 120) > 3 || runs[i].second - a > 100)
            continue;
        int inkTop = -1;
        for (int y = top; y < bottom && inkTop < 0; ++y)
            for (int x = a; x <= runs[i].second && inkTop < 0; ++x)
                if (isInk(image.pixel(x, y)))
                    inkTop = y;
        // The text starts at the box's left edge; its first line's ink a pixel below the top.
        return QPoint(a - firstBoxX, inkTop - 21);
    }
    return {};
}

// How many pixels of `rect` differ between two screenshots.
inline int differingPixels(const QImage& a, const QImage& b, const QRect& rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

inline int inkPixels(const QImage& image, const QRect& rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += isInk(image.pixel(x, y));
    return count;
}

// The tops of the runs of ink rows within `rect` of an image (the entries of a list).
inline QList<int> inkRowRuns(const QImage& image, const QRect& rect)
{
    QList<int> tops;
    bool inRun = false;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        int ink = 0;
        for (int x = inside.left(); x <= inside.right(); ++x)
            ink += isInk(image.pixel(x, y));
        if (ink > 2 && !inRun)
            tops << y;
        inRun = ink > 2;
    }
    return tops;
}

// The inspector's tab bar in window pixels: the window's right 270 columns below the toolbar,
// found as the topmost run of 20 rows whose right edge is the selected tab's blue (with nothing
// selected the Layout tab alone fills the bar). Answers its top row, or -1.
inline int findInspectorTabBarTop(const QImage& image)
{
    const int x = image.width() - 5;
    int run = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb pixel = image.pixel(x, y);
        run = qBlue(pixel) > qRed(pixel) + 60 ? run + 1 : 0;
        if (run == 20)
            return y - 19;
    }
    return -1;
}

// The tops of the pale header bars (rgb 245, 245, 250) in a column of the window's picture.
inline QList<int> flowHeaderTops(const QImage& image, int x)
{
    QList<int> tops;
    bool inside = false;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb pixel = image.pixel(x, y);
        const bool header = qRed(pixel) == 245 && qGreen(pixel) == 245 && qBlue(pixel) == 250;
        if (header && !inside)
            tops << y;
        inside = header;
    }
    return tops;
}

// ---- Stacking ----

// The place of the top-level window holding `window` (its window manager frame, if any) among the
// root window's children, bottom first; -1 when it cannot be told.
inline int stackingIndex(qulonglong window)
{
    xcb_connection_t* connection = xcb_connect(g_display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return -1;
    }
    xcb_window_t current = xcb_window_t(window), root = 0;
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr);
        if (!tree)
            break;
        root = tree->root;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (!parent || parent == root)
            break;
        current = parent;
    }
    int index = -1;
    if (xcb_query_tree_reply_t* tree = root ? xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr) : nullptr) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            if (children[i] == current)
                index = i;
        std::free(tree);
    }
    xcb_disconnect(connection);
    return index;
}

// ---- The stored project ----

inline QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

struct VTLE2EStoredBox
{
    QRectF frame;
    int textStart = 0;
    int textLength = 0;
};

struct VTLE2EStoredPage
{
    bool whole = false;        // every file read and parsed
    QString title;
    QList<VTLE2EStoredBox> boxes;
    QString text;              // the chain's text
};

inline QRectF parseFrame(const QString& frame)
{
    const auto m = QRegularExpression(QStringLiteral("\\{\\{([-\\d.]+), ([-\\d.]+)\\}, \\{([-\\d.]+), ([-\\d.]+)\\}\\}")).match(frame);
    return m.hasMatch() ? QRectF(m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(4).toDouble()) : QRectF();
}

// The first page of the first article as the saved structure holds it (empty when unreadable).
inline QJsonObject readFirstPageNode(const QString& package)
{
    QJsonObject node = readJson(package + QStringLiteral("/structure.json"));
    // issue -> ressort -> article -> pages of the article's page type
    for (int depth = 0; depth < 2 && !node.isEmpty(); ++depth)
        node = node.value(QStringLiteral("children")).toArray().first().toObject();
    const QJsonObject typed = node.value(QStringLiteral("typedChildren")).toObject();
    return typed.isEmpty() ? QJsonObject() : typed.begin().value().toArray().first().toObject();
}

// The identifiers of the first article's pages, in their saved order.
inline QStringList readFirstArticlePageIdentifiers(const QString& package)
{
    QJsonObject node = readJson(package + QStringLiteral("/structure.json"));
    for (int depth = 0; depth < 2 && !node.isEmpty(); ++depth)
        node = node.value(QStringLiteral("children")).toArray().first().toObject();
    const QJsonObject typed = node.value(QStringLiteral("typedChildren")).toObject();
    QStringList identifiers;
    if (!typed.isEmpty())
        for (const QJsonValue& page : typed.begin().value().toArray())
            identifiers << page.toObject().value(QStringLiteral("identifier")).toString();
    return identifiers;
}

// What `read` answers of one saved state of `package`, however many of its files it reads. A save
// replaces the whole package by an atomic exchange of folders, so a read of several files across an
// exchange would take some from the save before and some from the next (a font size new with the
// text's formats of before); the read is done again until the package's folder is the same one
// before and after it. Empty when saves follow each other faster than it reads.
template <typename Read>
auto readOneSavedState(const QString& package, Read read) -> decltype(read())
{
    const auto folder = [&] {
        struct stat info {};
        return ::stat(QFile::encodeName(package).constData(), &info) == 0 ? std::make_pair(info.st_dev, info.st_ino)
                                                                          : std::make_pair(dev_t(0), ino_t(0));
    };
    for (int attempt = 0; attempt < 20; ++attempt) {
        const auto before = folder();
        auto value = read();
        if (before.second != 0 && before == folder())
            return value;
    }
    return {};
}

// The elements the saved first page holds.
inline QJsonArray storedFirstPageChildren(const QString& package)
{
    const QJsonObject pageNode = readFirstPageNode(package);
    const QString elementsPath = package + QStringLiteral("/page-elements/") + pageNode.value(QStringLiteral("elementsFileIdentifier")).toString() +
                                 QStringLiteral("/elements.json");
    return readJson(elementsPath).value(QStringLiteral("children")).toArray();
}

// The first page of the first article as the saved package holds it.
inline VTLE2EStoredPage readFirstPage(const QString& package)
{
    VTLE2EStoredPage page;
    const QJsonObject pageNode = readFirstPageNode(package);
    if (pageNode.isEmpty())
        return page;
    page.title = pageNode.value(QStringLiteral("title")).toString();
    const QString elementsPath = package + QStringLiteral("/page-elements/") + pageNode.value(QStringLiteral("elementsFileIdentifier")).toString() +
                                 QStringLiteral("/elements.json");
    const QJsonArray children = readJson(elementsPath).value(QStringLiteral("children")).toArray();
    QString assetIdentifier;
    for (const QJsonValue& child : children) {
        const QJsonObject box = child.toObject();
        if (box.value(QStringLiteral("___objc_cls_name")).toString() != QLatin1String("VTLContentTextBox"))
            continue;
        const auto range = QRegularExpression(QStringLiteral("\\{(\\d+), (\\d+)\\}")).match(box.value(QStringLiteral("textRange")).toString());
        page.boxes.append({parseFrame(box.value(QStringLiteral("frame")).toString()), range.captured(1).toInt(), range.captured(2).toInt()});
        assetIdentifier = box.value(QStringLiteral("assignedAssetIdentifiers")).toArray().first().toString();
    }
    QFile text(package + QStringLiteral("/assets/text/") + assetIdentifier + QStringLiteral("/text-content.txt"));
    if (!assetIdentifier.isEmpty() && text.open(QIODevice::ReadOnly))
        page.text = QString::fromUtf8(text.readAll());
    page.whole = !page.title.isEmpty() && page.boxes.size() == 3 && !page.text.isEmpty();
    std::sort(page.boxes.begin(), page.boxes.end(), [](const auto& a, const auto& b) { return a.textStart < b.textStart; });
    return page;
}

// The font size the first text box of the saved first page stores ("font" of its elements); 0 when
// unreadable.
inline double storedFirstBoxFontSize(const QString& package)
{
    double size = 0;
    double firstStart = 1e9;
    for (const QJsonValue& child : storedFirstPageChildren(package)) {
        const QJsonObject box = child.toObject();
        if (box.value(QStringLiteral("___objc_cls_name")).toString() != QLatin1String("VTLContentTextBox"))
            continue;
        const auto range = QRegularExpression(QStringLiteral("\\{(\\d+), (\\d+)\\}")).match(box.value(QStringLiteral("textRange")).toString());
        if (range.captured(1).toDouble() >= firstStart)
            continue;
        firstStart = range.captured(1).toDouble();
        size = box.value(QStringLiteral("font")).toObject().value(QStringLiteral("font-size")).toDouble();
    }
    return size;
}

// The assets the image boxes of the saved first page show.
inline QStringList storedImageBoxAssets(const QString& package)
{
    QStringList assets;
    for (const QJsonValue& child : storedFirstPageChildren(package)) {
        const QJsonObject box = child.toObject();
        if (box.value(QStringLiteral("___objc_cls_name")).toString() == QLatin1String("VTLContentImageBox"))
            for (const QJsonValue& asset : box.value(QStringLiteral("assignedAssetIdentifiers")).toArray())
                assets << asset.toString();
    }
    return assets;
}

// The identifier of the first page's text asset.
inline QString storedTextAssetIdentifier(const QString& package)
{
    for (const QJsonValue& child : storedFirstPageChildren(package)) {
        const QJsonObject box = child.toObject();
        if (box.value(QStringLiteral("___objc_cls_name")).toString() == QLatin1String("VTLContentTextBox"))
            return box.value(QStringLiteral("assignedAssetIdentifiers")).toArray().first().toString();
    }
    return {};
}

// How many runs of the saved text are bold (an edit stores the text under a new asset); -1 when
// unreadable.
inline int storedBoldRuns(const QString& package)
{
    QFile file(package + QStringLiteral("/assets/text/") + storedTextAssetIdentifier(package) + QStringLiteral("/format-list.json"));
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("\"bold\"")) : -1;
}

// ---- The program ----

class VTLEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_skipReason.isEmpty())
            GTEST_SKIP() << qPrintable(g_skipReason);
        ASSERT_FALSE(g_display.isEmpty()) << "Xvfb did not start";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) << "xdotool is missing (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(m_root.isValid());
        const QString run = m_root.filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(run));
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "SESSION_MANAGER",
                                 "DBUS_SESSION_BUS_ADDRESS", "VANTOLO_ACTIVE_DOCUMENTS_DIR", "QT_SCALE_FACTOR"})
            m_environment.remove(QString::fromLatin1(name));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_environment.insert(QStringLiteral("DISPLAY"), g_display);
        m_environment.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("home/.config")));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("home/.local/share")));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath(QStringLiteral("home/.cache")));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(VTL_E2E_OUTPUT_DIR)));
        m_reportsBefore = sanitizerReports();
    }
    void TearDown() override
    {
        stopEditor();
        expectNoNewSanitizerReports();
    }
    // Every sanitizer report written since the case began is a failure of the case, shown whole.
    void expectNoNewSanitizerReports()
    {
        for (const QString& name : sanitizerReports()) {
            if (m_reportsBefore.contains(name))
                continue;
            m_reportsBefore << name;
            ADD_FAILURE() << "sanitizer report " << qPrintable(QDir(sanitizerReportFolder()).filePath(name)) << ":\n"
                          << wholeSanitizerReport(name, kSettleTimeoutMs).constData();
        }
    }

    // Starts the program and waits for its project window (title "<name> — Vantolo"); answers
    // how long the window took. The wait is a start's bound, not a reaction's: three programs
    // starting at once on a loaded machine have each taken 13 to 17 s to show their window.
    qint64 startEditor(const QString& title = QStringLiteral("Untitled Project"), const QStringList& files = {})
    {
        m_output.clear();
        m_editor.setProcessEnvironment(m_environment);
        m_editor.setProcessChannelMode(QProcess::MergedChannels);
        if (!m_readsOutput)
            QObject::connect(&m_editor, &QProcess::readyRead, &m_editor, [this] { m_output += m_editor.readAll(); });
        m_readsOutput = true;
        QElapsedTimer timer;
        timer.start();
        m_editor.start(QStringLiteral(VTL_E2E_PROGRAM), files);
        m_window = waitForWindow(QStringLiteral("^%1$").arg(title), kWindowTimeoutMs);
        return m_window.id ? timer.elapsed() : -1;
    }
    void stopEditor()
    {
        if (m_editor.state() == QProcess::NotRunning)
            return;
        m_editor.terminate();
        // An instrumented program's leak check, or a report it writes, takes its time: ended early,
        // the program would leave its report cut short.
        if (!m_editor.waitForFinished(20000 * kSanitizerSlowdown)) {
            m_editor.kill();
            m_editor.waitForFinished(5000);
        }
    }
    QString diagnostics() const
    {
        return QStringLiteral("display %1, program %2 (%3), output:\n%4")
            .arg(g_display, m_editor.state() == QProcess::NotRunning ? QStringLiteral("not running") : QStringLiteral("running"),
                 m_editor.errorString(), QString::fromUtf8(m_output.right(3000)));
    }

    // Waits for the page with its three text columns; answers its top-left corner on screen.
    QPoint waitForHelloPage(int timeoutMs = kSettleTimeoutMs, int firstBoxX = 20)
    {
        QPoint origin;
        waitFor([&] {
            origin = findHelloPage(grab(m_window), firstBoxX);
            return !origin.isNull();
        }, timeoutMs);
        return origin.isNull() ? origin : origin + m_window.frame.topLeft();
    }
    // Waits until the screen rectangle `rect` (page points from the page's screen origin) holds
    // text; the page stands where the first start showed it, since the window keeps its frame.
    // A page still loading shows rulers at other places, so every rectangle must hold text.
    bool waitForInk(const QPoint& page, const QList<QRect>& rects)
    {
        return waitFor([&] {
            const QImage image = grab(m_window);
            for (const QRect& rect : rects)
                if (inkPixels(image, rect.translated(page - m_window.frame.topLeft())) <= 200)
                    return false;
            return true;
        }, kSettleTimeoutMs);
    }
    QImage shoot(const QString& name)
    {
        const QImage image = grab(m_window);
        image.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/%1-%2.png")
                       .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()).replace(QLatin1Char('/'), QLatin1Char('-')), name));
        return image;
    }
    // A box's rectangle in window pixels, from the page's origin on screen.
    QRect boxInWindow(const QPoint& page, double x) const
    {
        return QRect(page - m_window.frame.topLeft() + QPoint(int(x), 20), QSize(100, 200)).intersected(QRect(QPoint(), m_window.frame.size()));
    }

    // Where the items of the preferences window's toolbar start: the runs of ink along its text
    // line, waited for until there are `count` of them.
    QList<int> toolbarItemStarts(const VTLE2EWindow& preferences, int count)
    {
        QList<int> starts;
        waitFor([&] {
            const QImage bar = grab(preferences);
            starts.clear();
            int lastInk = -100;
            for (int x = 0; x < bar.width(); ++x) {
                bool ink = false;
                for (int y = 4; y < qMin(60, bar.height()) && !ink; ++y)
                    ink = isInk(bar.pixel(x, y));
                if (ink) {
                    if (x - lastInk > 14)
                        starts << x;
                    lastInk = x;
                }
            }
            return starts.size() >= count;
        }, kSettleTimeoutMs);
        return starts;
    }

    static void click(const QPoint& at)
    {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    }
    // Clicks at `at` and waits for the window the click opens (a popup menu: a visible window that
    // was not there before); a null window when none came.
    static VTLE2EWindow clickOpeningWindow(const QPoint& at)
    {
        const QStringList before = visibleWindowIds(QStringLiteral(".*"));
        click(at);
        QString opened;
        waitFor([&] {
            const QStringList now = visibleWindowIds(QStringLiteral(".*"));
            const auto found = std::find_if(now.begin(), now.end(), [&](const QString& id) { return !before.contains(id); });
            opened = found == now.end() ? QString() : *found;
            return !opened.isEmpty();
        }, kSettleTimeoutMs);
        return opened.isEmpty() ? VTLE2EWindow() : windowWithId(opened);
    }
    // Clicks at `at` for a menu and chooses its entry `index` (from 0) with the pointer, once the
    // menu has drawn that many entries: keys pressed before the menu holds the keyboard go to the
    // window below it. Answers whether the entry was there.
    static bool chooseFromMenuOpenedAt(const QPoint& at, int index)
    {
        const VTLE2EWindow menu = clickOpeningWindow(at);
        if (!menu.id)
            return false;
        QList<int> entries;
        if (!waitFor([&] {
                const QImage picture = grab(menu);
                entries = inkRowRuns(picture, picture.rect().adjusted(2, 2, -2, -2));
                return entries.size() > index;
            }, kSettleTimeoutMs))
            return false;
        click(menu.frame.topLeft() + QPoint(menu.frame.width() / 2, entries.at(index) + 4));
        return true;
    }

    // Presses `keys` that open a menu of the menu bar (alt+f, alt+w, ...) and waits until the menu
    // shows its entries: keys pressed before it holds the keyboard would go to the window below.
    // Answers whether it came.
    static bool openMenuWithKeys(const QString& keys)
    {
        const QStringList before = visibleWindowIds(QStringLiteral(".*"));
        key(keys);
        return waitFor([&] {
            const QStringList now = visibleWindowIds(QStringLiteral(".*"));
            return std::any_of(now.begin(), now.end(), [&](const QString& id) {
                if (before.contains(id))
                    return false;
                const QImage menu = grab(windowWithId(id));
                return !inkRowRuns(menu, menu.rect()).isEmpty();
            });
        }, kSettleTimeoutMs);
    }

    // Whether the field that has the program's keyboard holds `text`: it is copied (Ctrl+A, Ctrl+C)
    // and the clipboard read until it holds the text, for `timeoutMs` at most (a field without the
    // keyboard copies nothing).
    static bool focusedFieldHolds(const QString& text, int timeoutMs)
    {
        key(QStringLiteral("ctrl+a"));
        key(QStringLiteral("ctrl+c"));
        return waitFor([&] { return QGuiApplication::clipboard()->text() == text; }, timeoutMs);
    }
    // Types `text` into the name field of the file dialog `dialog` ("File name:", Alt+N) and answers
    // once that field has the keyboard and holds the text. Shown is not yet focused: on a loaded
    // machine the program gives the dialog the keyboard later, and what was typed before went to
    // the window below or to the dialog's other controls (its "Look in" list); the field is focused
    // and filled again until it holds the text.
    static bool typeIntoFileDialogNameField(const VTLE2EWindow& dialog, const QString& text)
    {
        return typeIntoField(dialog, text, QStringLiteral("alt+n"));
    }
    // Types `text` over what the field with the keyboard holds; answers whether it holds the text
    // then (a loaded program has read every key pressed before it answers the copy).
    static bool typeIntoFocusedField(const QString& text)
    {
        key(QStringLiteral("ctrl+a"));
        type(text);
        return focusedFieldHolds(text, kSettleTimeoutMs / 2);
    }
    // Gives `window` the keyboard, presses `focusKeys` (when any: the shortcut of the field) and
    // types `text` over the field that then has the keyboard, again until it holds the text.
    static bool typeIntoField(const VTLE2EWindow& window, const QString& text, const QString& focusKeys = QString())
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window.id)});
            if (!focusKeys.isEmpty())
                key(focusKeys);
            if (typeIntoFocusedField(text))
                return true;
        }
        return false;
    }
    // Accepts the file dialog `dialog` with Return; answers once it has closed (one that does not
    // take what its name field holds stays open). The name field's list of completions, shown when
    // the typed name matches files (a window not among `shownBefore`, those visible before the
    // typing), takes the Return itself: it closes, and the dialog with it or not. Return is pressed
    // again while the dialog stays (elsewhere it does nothing).
    static bool acceptFileDialog(const VTLE2EWindow& dialog, const QStringList& shownBefore)
    {
        const QString id = QString::number(dialog.id);
        const auto completions = [&] {
            QStringList shown = visibleWindowIds(QStringLiteral(".*"));
            shown.removeAll(id);
            for (const QString& before : shownBefore)
                shown.removeAll(before);
            return shown;
        };
        const auto closed = [&] { return !visibleWindowIds(QStringLiteral(".*")).contains(id); };
        for (int attempt = 0; attempt < 4; ++attempt) {
            const bool completing = !completions().isEmpty();
            key(QStringLiteral("Return"));
            if (completing && !waitFor([&] { return completions().isEmpty(); }, kSettleTimeoutMs))
                return false;
            if (waitFor(closed, attempt == 3 ? kSettleTimeoutMs : kSettleTimeoutMs / 4))
                return true;
        }
        return false;
    }
    // Types `path` into the file dialog `dialog` and accepts it; answers once the dialog has closed.
    static bool chooseInFileDialog(const VTLE2EWindow& dialog, const QString& path)
    {
        const QStringList shownBefore = visibleWindowIds(QStringLiteral(".*"));
        return typeIntoFileDialogNameField(dialog, path) && acceptFileDialog(dialog, shownBefore);
    }
    // Presses at `from`, moves to `to` in ten steps and releases after holding `holdSeconds`.
    static void pressDragRelease(const QPoint& from, const QPoint& to, const QString& holdSeconds = QStringLiteral("0.1"))
    {
        QStringList drag{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()), QStringLiteral("mousedown"), QStringLiteral("1")};
        for (int step = 1; step <= 10; ++step) {
            const QPoint at = from + (to - from) * step / 10;
            drag << QStringLiteral("sleep") << QStringLiteral("0.03") << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y());
        }
        drag << QStringLiteral("sleep") << holdSeconds << QStringLiteral("mouseup") << QStringLiteral("1");
        xdotool(drag);
    }
    static void key(const QString& keys) { xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}); }
    static void type(const QString& text) { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("25"), text}, 120000); }

    // The inspector at the project window's right, its places measured from the window's right
    // edge and the top of its tab bar (findInspectorTabBarTop): the box's own tab (the first),
    // Arrange (the last), and their fields.
    static constexpr QPoint kInspectorOwnTab{250, 14};
    static constexpr QPoint kInspectorArrangeTab{10, 14};
    static constexpr QPoint kInspectorXField{240, 28 + 39};
    static constexpr QPoint kInspectorWidthField{240, 129};
    // The typography's colour well: right of the family pop-up on its first row.
    static constexpr QPoint kInspectorFontColourWell{31, 147};
    // The typography's size field: right of bold and italic on the typography group's second row.
    static constexpr QPoint kInspectorFontSizeField{70, 178};
    QPoint inspectorPoint(int barTop, const QPoint& place) const
    {
        return m_window.frame.topLeft() + QPoint(m_window.frame.width() - place.x(), barTop + place.y());
    }
    // Clicks the inspector tab at `tab`, one the selection's tabs do not select, once the inspector
    // shows them (a slow program rebuilds it a while after the selection: the Layout tab's blue
    // spans the bar until then), and waits until the bar draws it selected and its fields have
    // taken the box's values (the inspector's picture no longer changes). Answers whether it did.
    bool clickInspectorTab(int barTop, const QPoint& tab)
    {
        const QPoint at = inspectorPoint(barTop, tab);
        const auto selectedIn = [&](const QImage& picture) {
            const QRgb pixel = picture.pixel(at - m_window.frame.topLeft());
            return qBlue(pixel) > qRed(pixel) + 60;
        };
        if (!waitFor([&] { return !selectedIn(grab(m_window)); }, kSettleTimeoutMs))
            return false;
        click(at);
        const QRect inspector(m_window.frame.width() - 270, barTop, 270, m_window.frame.height() - barTop);
        QImage last;
        return waitFor([&] {
            const QImage now = grab(m_window);
            const bool same = !last.isNull() && differingPixels(last, now, inspector) == 0;
            last = now;
            return selectedIn(now) && same;
        }, kSettleTimeoutMs);
    }
    // Types `text` over the inspector field at `field`; Return ends the edit.
    void typeIntoInspectorField(int barTop, const QPoint& field, const QString& text)
    {
        // Clicked again until the field has the keyboard and holds the text.
        waitFor([&] {
            click(inspectorPoint(barTop, field));
            return typeIntoFocusedField(text);
        }, kSettleTimeoutMs * 2);
        key(QStringLiteral("Return"));
    }

    // Insert > the menu's item `index` (0 Text Box, 1 Image Box, 2 Slideshow, 3 Line, 4 Shape).
    static void insert(int index)
    {
        openMenuWithKeys(QStringLiteral("alt+i"));
        for (int step = 0; step < index; ++step)
            key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        settle(800);
    }

    // Clicks into the second box and starts text editing there: a first click selects it, a
    // second short click, after the double-click interval, puts the caret where it hits.
    void startEditingSecondBox(const QPoint& page)
    {
        const QPoint inside = page + QPoint(140 + 50, 20 + 60);
        click(inside);
        settle(800);
        click(inside);
        settle(500);
    }

    // Format > Text Styles (Ctrl+Alt+T) moved beside the page's boxes, away from them (the bare
    // server puts it at the screen's corner, over the first box); `entries` the tops of its
    // styles, once it lists two or more. Its picture is kept as `shot`; a null window when it does
    // not come.
    VTLE2EWindow openStylesPanelBeside(const QPoint& page, const QString& shot, QList<int>* entries)
    {
        key(QStringLiteral("ctrl+alt+t"));
        VTLE2EWindow styles;
        if (!waitFor([&] { return (styles = findWindow(QStringLiteral("^Text Styles$"))).id != 0; }, kSettleTimeoutMs))
            return {};
        xdotool({QStringLiteral("windowmove"), QString::number(styles.id), QString::number(page.x() + 300), QString::number(page.y() + 300)});
        if (!waitFor([&] { return (styles = findWindow(QStringLiteral("^Text Styles$"))).frame.x() == page.x() + 300; }, kSettleTimeoutMs))
            return {};
        QImage list;
        waitFor([&] {
            list = grab(styles);
            *entries = inkRowRuns(list, list.rect().adjusted(0, 40, 0, 0));
            return entries->size() >= 2;
        }, kSettleTimeoutMs);
        list.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/") + shot);
        return styles;
    }
    // Selects the line `line` (from 0; lines of 19 points) of the second box while it is being
    // edited; answers a point on it.
    QPoint selectLineOfSecondBox(const QPoint& page, int line)
    {
        const QPoint at = page + QPoint(140 + 30, 20 + line * 19 + 9);
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window.id)});
        click(at);
        settle(400);
        key(QStringLiteral("Home"));
        key(QStringLiteral("shift+End"));
        settle(400);
        return at;
    }

    // Ctrl+S on an untitled project, or Save As: the file dialog, the path typed into its name
    // field. Answers once the window carries the new name.
    bool saveThroughDialog(const QString& keys, const QString& path)
    {
        // Which step did not come is printed, with the screen as it was.
        const auto missing = [](const char* step) {
            std::printf("[ save ] %s did not come\n", step);
            QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/%1-unsaved.png")
                .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())));
            return false;
        };
        key(keys);
        const VTLE2EWindow dialog = waitForWindow(QStringLiteral("^Save Project"), kSettleTimeoutMs);
        if (!dialog.id)
            return missing("the save dialog");
        if (!chooseInFileDialog(dialog, path))
            return missing("the path in the dialog, or its closing");
        const QString name = QFileInfo(path).completeBaseName();
        const VTLE2EWindow renamed = waitForWindow(QStringLiteral("^%1$").arg(name), kSettleTimeoutMs);
        if (!renamed.id)
            return missing("the window named after the project");
        m_window = renamed;
        const bool saved = waitFor([&] { return readFirstPage(path).whole; }, kSettleTimeoutMs);
        refocus();
        return saved || missing("the saved package");
    }
    // Window pixels of the project window on the screen.
    QPoint onScreen(const QPoint& inWindow) const { return m_window.frame.topLeft() + inWindow; }
    // An in-program drag: pressed on `from`, moved in steps to `to`, released once the window shows
    // the drag there (the dragged row's picture, the drop mark). A loaded machine may lag behind
    // the pointer: it is nudged meanwhile, so that the drag hears of it.
    void dragWithin(const QPoint& from, const QPoint& to)
    {
        const QImage before = grab(m_window);
        const QPoint start = onScreen(from), end = onScreen(to);
        QStringList drag{QStringLiteral("mousemove"), QString::number(start.x()), QString::number(start.y()), QStringLiteral("mousedown"), QStringLiteral("1")};
        for (int step = 1; step <= 10; ++step) {
            const QPoint at = start + (end - start) * step / 10;
            drag << QStringLiteral("sleep") << QStringLiteral("0.03") << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y());
        }
        xdotool(drag);
        int nudge = 0;
        const bool shown = waitFor(
            [&] {
                ++nudge;
                xdotool({QStringLiteral("mousemove"), QString::number(end.x() + nudge % 2), QString::number(end.y())});
                return differingPixels(before, grab(m_window), QRect(to - QPoint(30, 16), QSize(60, 32))) > 40;
            },
            8000);
        if (!shown)
            shoot(QStringLiteral("no-drag-shown"));
        xdotool({QStringLiteral("sleep"), QStringLiteral("0.5"), QStringLiteral("mouseup"), QStringLiteral("1")});
    }

    // A new project's Hello! page shown in flow mode, with the outline and the inspector's tab bar;
    // answers the tab bar's top in window pixels, or -1. View > Flow Layout only shows that mode,
    // so it is pressed again while the program has not taken the key.
    int showHelloPageInFlowModeWithInspector()
    {
        if (startEditor() < 0 || waitForHelloPage().isNull())
            return -1;
        int barTop = -1;
        for (int press = 0; press < 4 && barTop < 0; ++press) {
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window.id)});
            key(QStringLiteral("ctrl+alt+2"));
            waitFor([&] { return findFlowOutline() && (barTop = findInspectorTabBarTop(m_shown)) >= 0; }, kSettleTimeoutMs / 2);
        }
        return barTop;
    }

    // Flow mode's left pane: below the article list, the outline of the article shown. Finds it in
    // the project window (its header, the second pale bar at the pane's left edge; the pane's
    // right edge where that bar ends); false while it is not shown.
    bool findFlowOutline()
    {
        m_shown = grab(m_window);
        const QList<int> tops = flowHeaderTops(m_shown, 4);
        if (tops.size() < 2)
            return false;
        m_firstRowTop = tops[1] + 24;
        m_paneRight = 4;
        while (m_paneRight + 1 < m_shown.width() && m_shown.pixel(m_paneRight + 1, tops[1] + 2) == m_shown.pixel(4, tops[1] + 2))
            ++m_paneRight;
        return true;
    }
    static constexpr int kRowHeight = 28;
    // Window pixels: a row's picture, the middle of its title, its show/hide button.
    QRect picture(int row) const { return QRect(6, m_firstRowTop + row * kRowHeight + 3, 22, 22); }
    QPoint title(int row) const { return QPoint(70, m_firstRowTop + row * kRowHeight + kRowHeight / 2); }
    QPoint button(int row) const { return QPoint(m_paneRight - 16, m_firstRowTop + row * kRowHeight + kRowHeight / 2); }
    // The flow editor's visible part, rulers left out.
    QRect flowPane() const { return QRect(m_paneRight + 40, 100, m_shown.width() / 2, m_shown.height() - 130); }

    // What a window manager does when the user clicks a window lying under another: raised above
    // it and given the focus. The bare X server leaves the stacking to the program, which raises
    // a project window over its panels when something is inserted or dropped into it.
    static void bringToFront(const VTLE2EWindow& window)
    {
        xdotool({QStringLiteral("windowraise"), QString::number(window.id)});
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window.id)});
        settle(300);
    }
    // What a window manager does when a dialog or a save's progress sheet closes: the focus goes
    // back to the project window. The bare X server leaves it on the root window, where the
    // program's window stays inactive (its Edit menu disabled, typing lost). A save's sheet
    // ("Saving “<name>”") may close a while after the package is on disk, on a slow program long
    // after: the focus is given once none shows, or it would go with the sheet.
    void refocus()
    {
        waitFor([] { return visibleWindowIds(QStringLiteral("^(Saving|Opening) ")).isEmpty(); }, kSettleTimeoutMs);
        settle(300);
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window.id)});
    }
    // Ctrl+S on a project with a path: waits until the stored page satisfies `done`. Without a
    // window manager a press can come while the program still gives the keyboard to another of
    // its windows: a press after which no file of the package changed and no save shows is lost,
    // and is made again (at most three presses). A save that wrote is only waited for.
    bool saveAndWait(const QString& path, const std::function<bool(const VTLE2EStoredPage&)>& done)
    {
        const QMap<QString, QPair<qint64, qint64>> before = packageFileTimes(path);
        bool saved = false;
        for (int press = 0; press < 3 && !saved; ++press) {
            if (press == 0 || (packageFileTimes(path) == before && visibleWindowIds(QStringLiteral("^Saving ")).isEmpty())) {
                if (press > 0)
                    refocus();
                key(QStringLiteral("ctrl+s"));
            }
            saved = waitFor([&] { return done(readFirstPage(path)); }, kSettleTimeoutMs);
        }
        if (!saved)
            shoot(QStringLiteral("not-saved"));
        refocus();
        return saved;
    }
    // Each file of a package with its time of change and size.
    static QMap<QString, QPair<qint64, qint64>> packageFileTimes(const QString& path)
    {
        QMap<QString, QPair<qint64, qint64>> times;
        QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            times.insert(it.filePath(), {info.lastModified().toMSecsSinceEpoch(), info.size()});
        }
        return times;
    }

    QString projectPath(const QString& name) const { return m_root.filePath(name + QStringLiteral(".vantoloproject")); }

    // Window > Asset Library (the menu's first item): the window titled "Assets of <project>"
    // (any project when `project` is empty); a null window when it does not come.
    VTLE2EWindow openAssetLibrary(const QString& project = QString())
    {
        openMenuWithKeys(QStringLiteral("alt+w"));
        key(QStringLiteral("Return"));
        const QString title = project.isEmpty() ? QStringLiteral("^Assets of ") : QStringLiteral("^Assets of %1$").arg(project);
        VTLE2EWindow assets;
        waitFor([&] { return (assets = findWindow(title)).id != 0; }, kSettleTimeoutMs);
        return assets;
    }
    // Drags the asset window's tile at `tile` onto the project window's page at `to` (screen
    // points): selected first, pressed, moved in steps, and released once the page shows that the
    // drag is over it (answered), or after 8 s without.
    bool dragGridTileOntoPage(const QPoint& tile, const QPoint& to)
    {
        click(tile);
        // Long enough after that click for the press to be no second click of it.
        settle(1000);
        const QImage beforeDrag = grab(m_window);
        xdotool({QStringLiteral("mousemove"), QString::number(tile.x()), QString::number(tile.y()), QStringLiteral("mousedown"), QStringLiteral("1"),
                 QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("mousemove"), QString::number(tile.x() - 10), QString::number(tile.y()),
                 QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("mousemove"), QString::number(tile.x() - 30), QString::number(tile.y()),
                 QStringLiteral("sleep"), QStringLiteral("0.3")});
        for (int step = 1; step <= 10; ++step) {
            const QPoint at = tile + (to - tile) * step / 10;
            xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("sleep"), QStringLiteral("0.1")});
        }
        // A loaded machine may lag behind the pointer: the drop waits until the box shows that the
        // drag is over it (its highlight), the pointer nudged meanwhile so that the drag hears of it.
        const QRect aimed(to - m_window.frame.topLeft() - QPoint(40, 40), QSize(80, 80));
        int nudge = 0;
        const bool over = waitFor([&] {
            ++nudge;
            xdotool({QStringLiteral("mousemove"), QString::number(to.x() + (nudge % 2)), QString::number(to.y())});
            return differingPixels(beforeDrag, grab(m_window), aimed) > 100;
        }, 8000);
        if (!over)
            shoot(QStringLiteral("no-highlight"));
        xdotool({QStringLiteral("sleep"), QStringLiteral("0.5"), QStringLiteral("mouseup"), QStringLiteral("1")});
        return over;
    }
    // Window > Asset Library moved to (300, 60), out of the project window's way; a null window
    // when it does not come.
    VTLE2EWindow openAssetLibraryBeside(const QString& project)
    {
        const VTLE2EWindow opened = openAssetLibrary(project);
        if (!opened.id)
            return opened;
        xdotool({QStringLiteral("windowmove"), QString::number(opened.id), QStringLiteral("300"), QStringLiteral("60")});
        settle(600);
        return findWindow(QStringLiteral("^Assets of "));
    }
    // Drags from the drag-source window `from` (another program) onto the grid of the window
    // `assets`, as a person does (pressed, moved in steps), and drops once the window shows its
    // drop highlight and the source says that the window takes the drag (the pointer nudged
    // meanwhile), or after 8 s without them; answers whether both came. A release the source
    // reads before the window's answer ends the drag without a drop: a slow program answers late,
    // and its drop highlight may be drawn by then. The drop lands at `at` in the window, by
    // default the middle of an asset window's grid.
    bool dragFromSourceOntoGrid(const VTLE2EWindow& from, const VTLE2EWindow& assets, std::optional<QPoint> at = std::nullopt)
    {
        const QPoint start = from.frame.center();
        const QPoint onGrid = assets.frame.topLeft() + at.value_or(QPoint(assets.frame.width() / 2 + 60, assets.frame.height() / 2));
        const QImage beforeDrop = grab(assets);
        xdotool({QStringLiteral("mousemove"), QString::number(start.x()), QString::number(start.y()), QStringLiteral("mousedown"), QStringLiteral("1"),
                 QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("mousemove"), QString::number(start.x() + 20), QString::number(start.y()),
                 QStringLiteral("sleep"), QStringLiteral("0.3")});
        for (int step = 1; step <= 10; ++step) {
            const QPoint at = start + (onGrid - start) * step / 10;
            xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("sleep"), QStringLiteral("0.1")});
        }
        int nudge = 0;
        bool highlighted = false;
        const bool taken = waitFor([&] {
            ++nudge;
            xdotool({QStringLiteral("mousemove"), QString::number(onGrid.x() + (nudge % 2)), QString::number(onGrid.y())});
            highlighted = highlighted
                          || differingPixels(beforeDrop, grab(assets), QRect(QPoint(190, 40), QSize(assets.frame.width() - 200, assets.frame.height() - 100))) > 500;
            return highlighted && !visibleWindowIds(QStringLiteral("^Drag Source: accepted$")).isEmpty();
        }, 8000);
        if (!at)
            grab(assets).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AssetLibrary-drop-highlight.png"));
        xdotool({QStringLiteral("sleep"), QStringLiteral("0.4"), QStringLiteral("mouseup"), QStringLiteral("1")});
        return taken;
    }
    // Import… from the asset window's add button (the bar's first control; its menu's second entry):
    // the file dialog, the path typed into it. Answers once the dialog has closed on the path (the
    // import then runs: the caller waits for what it brings); which step did not come is printed,
    // with the screen as it was.
    bool importThroughAssetLibrary(const VTLE2EWindow& assets, const QString& path)
    {
        const auto missing = [&](const char* step) {
            std::printf("[ import ] %s did not come\n", step);
            QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/%1-%2-not-imported.png")
                .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()), QFileInfo(path).fileName()));
            return false;
        };
        if (!chooseFromMenuOpenedAt(assets.frame.bottomLeft() + QPoint(8 + 13, -17), 1))
            return missing("the add button's menu");
        const VTLE2EWindow dialog = waitForWindow(QStringLiteral("^Import Assets"), kSettleTimeoutMs);
        if (dialog.id == 0)
            return missing("the import dialog");
        if (!chooseInFileDialog(dialog, path))
            return missing("the path in the dialog, or its closing");
        return true;
    }

    // Points the preview at the loopback address (any free port) and File > Export… at `exports`;
    // before the editor starts.
    void usePreviewAndExportFolder(const QString& exports)
    {
        QDir().mkpath(exports);
        const QString settings = m_environment.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Vantolo/Vantolo.conf");
        QDir().mkpath(QFileInfo(settings).path());
        QFile file(settings);
        if (file.open(QIODevice::WriteOnly))
            file.write("[General]\ndebugPreviewListeningPorts=127.0.0.1:0\nlastExportDirectory=" + exports.toUtf8() + "\n");
    }
    // Window > Preview (the menu's last item), Select on the template sheet, Space on the dialog's
    // QR button; answers the address zbarimg reads from the dialog's screenshot `screenshot`
    // (invalid when any step fails). The dialog stays open.
    QUrl openPreviewAndReadQRCode(const QString& screenshot)
    {
        openMenuWithKeys(QStringLiteral("alt+w"));
        key(QStringLiteral("Up"));
        key(QStringLiteral("Return"));
        const VTLE2EWindow selector = waitForWindow(QStringLiteral("^Choose a Template"), kSettleTimeoutMs);
        if (!selector.id)
            return {};
        grab(selector).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/Preview-template-sheet.png"));
        key(QStringLiteral("Return"));
        if (!waitForWindow(QStringLiteral("^Preview on Your Devices"), 60000).id)
            return {};
        settle(500);
        key(QStringLiteral("space"));
        QUrl link;
        // The code shows once its height animation is over: read until zbarimg finds it.
        waitFor([&] {
            if (!grab(findWindow(QStringLiteral("^Preview on Your Devices"))).save(screenshot))
                return false;
            QProcess zbar;
            zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), screenshot});
            zbar.waitForFinished(20000);
            link = QUrl(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed());
            return link.isValid() && link.port() > 0;
        }, kSettleTimeoutMs);
        return link;
    }
    // What the preview at `link` serves, for a failure's message: the files of its export in the
    // program's private temporary folder (the same temporary folder as the test's), as paths
    // below it, or why there are none.
    static QString servedPreviewFiles(const QUrl& link)
    {
        const QString relative = link.path().mid(1);
        QStringList files;
        for (const QFileInfo& base : QDir(QDir::tempPath()).entryInfoList({QStringLiteral("VantoloExport-*")}, QDir::Dirs)) {
            const QString root = base.filePath() + QLatin1Char('/') + relative;
            for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext() && files.size() < 40;)
                files << it.next().mid(base.filePath().size() + 1);
        }
        return files.isEmpty() ? QStringLiteral("no files of \"%1\" in %2").arg(relative, QDir::tempPath())
                               : QStringLiteral("served files: ") + files.join(QLatin1Char(' '));
    }
    // File > Export… into the folder `bundle` (its parent the panel's folder): the name typed, the
    // rights box (bottom left) ticked, Return. Answers whether the bundle's index.html came.
    bool exportThroughPanel(const QString& bundle, int timeoutMs = 60000)
    {
        return startExportThroughPanel(QFileInfo(bundle).fileName())
            && waitFor([&] { return QFileInfo(bundle + QStringLiteral("/index.html")).isFile(); }, timeoutMs);
    }
    // The project window focused, File opened and `keys` pressed in turn (a command's letter, or
    // Up from the menu's end and Return): the window titled after `titlePattern` that opens (none
    // when it does not come).
    VTLE2EWindow openFileMenuCommand(const QStringList& keys, const QString& titlePattern)
    {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window.id)});
        settle(400);
        openMenuWithKeys(QStringLiteral("alt+f"));
        for (const QString& pressed : keys)
            key(pressed);
        return waitForWindow(titlePattern, kSettleTimeoutMs);
    }
    // File > Upload via FTP… or SFTP… (up from the menu's end: Quit, Preferences…, Publish…,
    // Upload via SFTP…, Upload via FTP…), the server typed in (127.0.0.1, `user`, `password`,
    // `port`) and the export accessory's rights box ("I have the &rights …") ticked; a picture of
    // the sheet as `name`-sheet.png. The sheet, or none when it did not come.
    VTLE2EWindow openUploadSheetWithTypedServer(bool sftp, const QString& user, const QString& password, int port,
                                                const QString& name)
    {
        QStringList keys;
        for (int i = 0; i < (sftp ? 4 : 5); ++i)
            keys << QStringLiteral("Up");
        keys << QStringLiteral("Return");
        const VTLE2EWindow sheet = openFileMenuCommand(keys, QStringLiteral("^Upload to Your Server"));
        if (!sheet.id)
            return sheet;
        // The host field has the keyboard once the sheet has it; each field is checked before Tab
        // leaves it, but the password's, which gives no copy.
        if (!typeIntoField(sheet, QStringLiteral("127.0.0.1")))
            return {};
        key(QStringLiteral("Tab"));
        if (!typeIntoFocusedField(user))
            return {};
        key(QStringLiteral("Tab"));
        type(password);
        key(QStringLiteral("Tab"));
        if (!typeIntoFocusedField(QString::number(port)))
            return {};
        key(QStringLiteral("alt+r"));
        settle(300);
        grab(sheet).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/") + name + QStringLiteral("-sheet.png"));
        return sheet;
    }
    // File > Export… into the new folder `name` of the panel's folder: the name typed, the rights
    // box (bottom left) ticked, Return. Answers once the panel has closed (the export then runs).
    bool startExportThroughPanel(const QString& name)
    {
        const VTLE2EWindow panel = openFileMenuCommand({QStringLiteral("e")}, QStringLiteral("^Export"));
        if (!panel.id)
            return false;
        const QStringList shownBefore = visibleWindowIds(QStringLiteral(".*"));
        if (!typeIntoFileDialogNameField(panel, name))
            return false;
        const QPoint box(17, panel.frame.height() - 21);
        const QImage unticked = grab(panel);
        click(panel.frame.topLeft() + box);
        if (!waitFor([&] { return differingPixels(unticked, grab(panel), QRect(box - QPoint(8, 8), QSize(16, 16))) > 10; }, kSettleTimeoutMs))
            return false;
        grab(panel).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/Export-save-panel.png"));
        // The name field takes the keyboard back, so that Return accepts the panel.
        key(QStringLiteral("alt+n"));
        return acceptFileDialog(panel, shownBefore);
    }
    // File > Publish… with a logged-in account: the publisher (the first row below the header),
    // the rights text (it ticks the box), a picture of the sheet as `shot`.png, Upload. Answers
    // whether the sheet came.
    bool publishThroughSheet(const QString& shot)
    {
        const VTLE2EWindow sheet = openFileMenuCommand({QStringLiteral("p")}, QStringLiteral("^Publish to quillmere"));
        if (!sheet.id)
            return false;
        settle(500);
        click(sheet.frame.topLeft() + QPoint(100, 75));
        settle(300);
        click(sheet.frame.topLeft() + QPoint(sheet.frame.width() - 200, sheet.frame.height() - 115));
        settle(300);
        grab(sheet).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/") + shot + QStringLiteral(".png"));
        click(sheet.frame.topLeft() + QPoint(sheet.frame.width() - 50, sheet.frame.height() - 35));
        return true;
    }

    // The titles of the templates in the store's packs.
    QStringList storedTemplateTitles() const
    {
        const QString store = m_root.filePath(QStringLiteral("home/.local/share/quillmere/TemplatePacks"));
        QStringList titles;
        for (const QString& pack : QDir(store).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QJsonValue& child : readJson(store + QLatin1Char('/') + pack + QStringLiteral("/structure.json")).value(QStringLiteral("children")).toArray())
                titles << child.toObject().value(QStringLiteral("title")).toString();
        return titles;
    }
    // Window > Make Template… (the menu's fourth item) on the shown page: the name typed, OK.
    // Answers whether the store came to hold a template of that title.
    bool makeTemplateThroughMenu(const QString& title)
    {
        openMenuWithKeys(QStringLiteral("alt+w"));
        for (int i = 0; i < 3; ++i)
            key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        const VTLE2EWindow dialog = waitForWindow(QStringLiteral("^Make Template$"), kSettleTimeoutMs);
        if (!dialog.id || !typeIntoField(dialog, title))
            return false;
        key(QStringLiteral("Return"));
        const bool stored = waitFor([&] { return storedTemplateTitles().contains(title); }, kSettleTimeoutMs);
        refocus();
        return stored;
    }
    // Window > Template Manager (the menu's third item) moved to `at` on the screen; a null window
    // when it does not come. The first template's thumbnail is kTemplateManagerFirstThumbnail in it.
    VTLE2EWindow openTemplateManagerAt(const QPoint& at)
    {
        openMenuWithKeys(QStringLiteral("alt+w"));
        key(QStringLiteral("Down"));
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        const VTLE2EWindow manager = waitForWindow(QStringLiteral("^Template Manager$"), kSettleTimeoutMs);
        if (!manager.id)
            return manager;
        xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(manager.id), QString::number(at.x()), QString::number(at.y())});
        settle(500);
        return waitForWindow(QStringLiteral("^Template Manager$"), kSettleTimeoutMs);
    }
    // The grid's first cell: the thumbnail (120 points) at the grid's top left, right of the tree
    // and below the window's 30-point title bar.
    static constexpr QRect kTemplateManagerFirstThumbnail{220 + 16, 30 + 4, 116, 84};

    // Points a fresh home at a stand-in of the publishing service (its CA through SSL_CERT_FILE, its
    // address in the preferences); before the editor starts.
    void useServiceStandIn(const VTLServiceTestCertificates& certificates, const VTLServiceTestServer& service)
    {
        m_environment.insert(QStringLiteral("SSL_CERT_FILE"), certificates.caPath());
        const QString settings = m_environment.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Vantolo/Vantolo.conf");
        QDir().mkpath(QFileInfo(settings).path());
        QFile file(settings);
        if (file.open(QIODevice::WriteOnly))
            file.write("[General]\napiEndpoint=" + service.baseURL().toUtf8() + "\n");
    }
    // Preferences > Accounts: types the login and presses Return; answers the Preferences window
    // once the service was asked for the user.
    VTLE2EWindow logInThroughAccountsPane(const VTLServiceTestServer& service, const QString& user, const QString& password)
    {
        // Preferences… only shows its window, so the key is pressed again while the program has
        // not taken it (a key pressed as a just-started program's window comes up can be lost).
        VTLE2EWindow preferences;
        for (int press = 0; press < 3 && preferences.id == 0; ++press) {
            if (m_window.id)
                xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window.id)});
            key(QStringLiteral("ctrl+comma"));
            preferences = waitForWindow(QStringLiteral("^Preferences"), kSettleTimeoutMs / 2);
        }
        if (preferences.id == 0) {
            std::fprintf(stderr, "no Preferences window after three presses\n");
            return preferences;
        }
        // The toolbar's second item, "Accounts" (once the window has painted).
        const QList<int> starts = toolbarItemStarts(preferences, 2);
        if (starts.size() < 2) {
            std::fprintf(stderr, "the Preferences window showed no toolbar\n");
            return {};
        }
        click(preferences.frame.topLeft() + QPoint(starts[1] + 20, 30));
        // The user name field has the focus once the pane shows; Tab to the password, Return checks
        // the login.
        if (!typeIntoField(preferences, user)) {
            std::fprintf(stderr, "the Accounts pane's user name field took no text\n");
            return {};
        }
        key(QStringLiteral("Tab"));
        type(password);
        key(QStringLiteral("Return"));
        if (!waitFor([&] { return !service.requestsTo("/api/v1/user/").isEmpty(); }, kSettleTimeoutMs)) {
            std::fprintf(stderr, "the login never reached the service\n");
            return {};
        }
        return preferences;
    }

    QTemporaryDir m_root;
    QProcessEnvironment m_environment;
    // The flow outline as findFlowOutline last saw it.
    QImage m_shown;
    int m_firstRowTop = 0;
    int m_paneRight = 0;
    QProcess m_editor;
    QByteArray m_output;
    bool m_readsOutput = false;
    VTLE2EWindow m_window;
    QStringList m_reportsBefore;
};

// Checks the typed sentence in the stored chain: whole and in order, and overflowing from the
// second box into the third.
inline void expectSentenceStored(const VTLE2EStoredPage& page)
{
    ASSERT_TRUE(page.whole);
    const int at = page.text.indexOf(kSentence.trimmed());
    EXPECT_GE(at, 0) << "the typed sentence is not stored as typed; the chain's text is:\n"
                     << qPrintable(page.text);
    // The chain's ranges follow one another, so the boxes show one text.
    for (int i = 1; i < page.boxes.size(); ++i)
        EXPECT_EQ(page.boxes[i].textStart, page.boxes[i - 1].textStart + page.boxes[i - 1].textLength) << "box " << i;
    // Typed into the second box, the sentence pushes its end into the third.
    const int secondEnd = page.boxes[1].textStart + page.boxes[1].textLength;
    const int typedFrom = page.text.indexOf(kSentence.section(QLatin1Char(' '), 0, 0));
    EXPECT_GE(typedFrom, page.boxes[1].textStart);
    EXPECT_LT(typedFrom, secondEnd) << "the typing did not start in the second box";
    EXPECT_GT(page.text.indexOf(kSentence.section(QLatin1Char(' '), -2, -2)), secondEnd) << "the sentence's end should have flowed into the third box";
    EXPECT_GT(page.boxes[2].textLength, 0);
}

