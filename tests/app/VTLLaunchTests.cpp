// The launch matrix, driven through the built program: each start gets a fresh home with its own
// configuration, data and runtime folders, is asked (--print-state) to say what it opened, and is
// checked against the files it holds (the package lock of an open project, the lock of a new
// project's working copy).
#include "app/VTLAppDelegate.h"
#include "app/VTLPreferences.h"
#include "app/VTLSingleInstance.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLPackageLock.h"

#include "common/VTLTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

#ifdef VTL_APP_PROGRAM

namespace {

// This limits each single wait, not a whole test: a case in the launch matrix can run through
// several such waits one after another.
constexpr int kLaunchTimeoutMs = 60000;

// One run of the built program. Its standard output reaches m_output only through QProcess's
// signal, so lines() is as current as the last moment this process handled events. That is why the
// wait methods poll through waitUntil instead of checking once.
class VTLLaunchedEditor
{
public:
    VTLLaunchedEditor(const QProcessEnvironment& environment, const QStringList& arguments)
    {
        m_process.setProcessEnvironment(environment);
        // Keeps warnings on stderr out of m_output, so that the tests can compare and count whole
        // output lines.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        });
        // start() returns before the program runs. A program that cannot be started shows up later
        // as NotRunning, which ends the waits below.
        m_process.start(QStringLiteral(VTL_APP_PROGRAM), QStringList{QStringLiteral("--print-state")} + arguments);
    }
    // The process has to be gone before the members are: m_output is declared last and so
    // destroyed first, while the lambda connected to m_process still writes to it.
    ~VTLLaunchedEditor() { stop(); }

    QStringList lines() const { return m_output.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // What the program printed and whether it still runs, for failure messages.
    QString diagnostics()
    {
        // The three texts go into one arg() call, so a "%1" inside the program's own output is not
        // taken for a placeholder. Reading stderr empties it: a second call shows only what
        // arrived since the first, and at most the last 4000 characters of that.
        return QStringLiteral("running: %1\nstdout:\n%2\nstderr:\n%3")
            .arg(m_process.state() == QProcess::NotRunning ? QStringLiteral("no (exit %1)").arg(m_process.exitCode()) : QStringLiteral("yes"),
                 m_output, QString::fromUtf8(m_process.readAllStandardError()).right(4000));
    }
    bool waitForLine(const QString& line)
    {
        // The wait also ends when the program does, so a crash fails the test at once instead of
        // after a minute. The second look at the lines then tells the two endings apart.
        return VTLTest::waitUntil([&] { return lines().contains(line) || m_process.state() == QProcess::NotRunning; },
                                  kLaunchTimeoutMs) &&
               lines().contains(line);
    }
    // Anchored and escaped because a plain filter would match the text anywhere in a line. The
    // trailing space in the callers' prefixes matters: "opened " does not match "opened-untitled
    // ...".
    QStringList linesStartingWith(const QString& prefix) const { return lines().filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix))); }
    // The code is stored even when the wait ran out, so it means something only if this returned
    // true.
    bool waitForExit(int* code)
    {
        const bool ended = VTLTest::waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, kLaunchTimeoutMs);
        *code = m_process.exitCode();
        return ended;
    }
    void stop()
    {
        // Lets a test call stop() itself and the destructor call it again.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // On Unix this is SIGTERM, which gives the program 20 seconds to shut down in its own way
        // before it is killed.
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    void killHard()
    {
        m_process.kill();  // SIGKILL while it runs; a gone process has pid 0, which would be our whole group
        m_process.waitForFinished(5000);
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }
    bool hasEnded() { return m_process.waitForStarted(kLaunchTimeoutMs) && m_process.state() == QProcess::NotRunning; }

private:
    QProcess m_process;
    QString m_output;
};

class VTLLaunchTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        projectsDir = new QTemporaryDir;
        // A saved project for the starts to open.
        VTLAppDelegate::initializeClass();
        // The project is made inside the test process, so its working copy is directed into the
        // suite's temporary folder. The override is cleared again at the end of this method.
        VTLDocumentSetActiveDocumentStorageBaseOverride(projectsDir->filePath(QStringLiteral("active")));
        VTLDocumentController controller;
        auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
        ASSERT_TRUE(project);
        projectPath = projectsDir->filePath(QStringLiteral("Issue.vantoloproject"));
        bool done = false, saved = false;
        project->saveDocumentToURL(QUrl::fromLocalFile(projectPath), VTLSaveOperation::SaveAs, [&](bool ok) {
            done = true;
            saved = ok;
        });
        // Saving reports through a callback, so done and saved are kept apart: one says that an
        // answer came, the other what it was.
        ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
        ASSERT_TRUE(saved);
        // The tests take a held lock on projectPath as proof that a launched program has the
        // project open, so this process must not keep it open itself.
        controller.closeDocument(project);
        VTLDocumentSetActiveDocumentStorageBaseOverride(QString());
    }
    static void TearDownTestSuite()
    {
        delete projectsDir;
        projectsDir = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("run"))));
        // The XDG rules want the runtime folder to be accessible to its owner only, mode 0700.
        QFile::setPermissions(root.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        // A value inherited from the session that runs the tests must not reach the program: the
        // tests look for working copies below dataHome().
        environment.remove(QString::fromLatin1(kVTLActiveDocumentsFolderEnvironmentVariable));
        environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        // The XDG variables take precedence over HOME, so setting HOME alone would still let a
        // session's own values lead the program to the real user's files.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("home/.config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("home/.cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
        // Qt's offscreen platform needs no display server.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    QString dataHome() const { return root.filePath(QStringLiteral("home/.local/share")); }
    QString preferencesPath() const { return root.filePath(QStringLiteral("home/.config/Vantolo/Vantolo.conf")); }
    void setPreference(const QString& key, const QVariant& value) const
    {
        // The value is written to the file at the latest when this local object is destroyed, so
        // it is on disk before a program starts.
        QSettings settings(preferencesPath(), QSettings::IniFormat);
        settings.setValue(key, value);
    }
    // Read from a fresh copy: QSettings keeps one cache per file name in this process and trusts
    // it while the file's size and modification time look unchanged, which a program rewriting
    // the file within the same instant defeats.
    QStringList storedRecentPaths() const
    {
        QTemporaryDir copyFolder;
        const QString copy = copyFolder.filePath(QStringLiteral("preferences.conf"));
        // The copy fails while there is no preferences file yet. Callers that poll see an empty
        // list then and try again.
        if (!QFile::copy(preferencesPath(), copy))
            return {};
        QSettings settings(copy, QSettings::IniFormat);
        return settings.value(kVTLPreferencesRecentDocumentPathsKey).toStringList();
    }
    // Whether a running start holds the package open (its lock cannot be taken here).
    static bool packageIsHeldElsewhere(const QString& path) { return !VTLPackageLock::acquire(path, VTLPackageLock::Kind::Open); }
    static bool workingCopyIsHeldElsewhere(const QString& path) { return !VTLWorkingCopyLock::acquire(path); }

    static QTemporaryDir* projectsDir;
    static QString projectPath;
    // googletest builds a new fixture object for each test, so every test gets its own folder. The
    // cases inside the launch matrix share one, however.
    QTemporaryDir root;
    QProcessEnvironment environment;
};

QTemporaryDir* VTLLaunchTest::projectsDir = nullptr;
QString VTLLaunchTest::projectPath;

} // namespace

TEST_F(VTLLaunchTest, LaunchMatrixOpensTheRightProject)
{
    enum Recent { NoRecent, ExistingRecent, MissingRecent };
    // At most one of the two expectations is true in a case. Both are false only for "no project
    // at start", where the program has to come up with nothing open.
    const struct
    {
        const char* what;
        Recent recent;
        QVariantMap preferences;
        bool projectOnCommandLine;
        bool expectsUntitled;
        bool expectsProject;
    } cases[] = {
        {"first launch", NoRecent, {}, false, true, false},
        {"recent project", ExistingRecent, {}, false, false, true},
        {"moved recent project", MissingRecent, {}, false, true, false},
        {"no project at start", ExistingRecent, {{kVTLPreferencesDebugDisableNewDocumentOnStartKey, true}}, false, false, false},
        {"never the recent one", ExistingRecent, {{kVTLPreferencesDebugDisableRecentDocumentOnStartKey, true}}, false, true, false},
        {"project given at launch", NoRecent, {}, true, false, true},
        {"unreadable project given at launch", ExistingRecent, {}, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The cases share one home. Without this, the setting of "no project at start" would still
        // apply in the next case, which expects an untitled project.
        QFile::remove(preferencesPath());
        const QString missing = root.filePath(QStringLiteral("Gone.vantoloproject"));
        // The list always has two entries, and the second names a package that was never made.
        // With MissingRecent neither exists, yet the check below expects a report for the first
        // only.
        if (c.recent != NoRecent)
            setPreference(kVTLPreferencesRecentDocumentPathsKey,
                          QVariantList{c.recent == ExistingRecent ? projectPath : missing, projectPath + QStringLiteral("-older")});
        for (auto it = c.preferences.cbegin(); it != c.preferences.cend(); ++it)
            setPreference(it.key(), it.value());

        // An unreadable project given at launch: a file where the package folder should be.
        const QString broken = root.filePath(QStringLiteral("Broken.vantoloproject"));
        VTLTest::writeFile(broken, "not a package");
        // The condition covers both sides of the ||. "project given at launch" expects the project
        // and gets projectPath; the unreadable case expects none and has a recent project, so it
        // gets the broken file. Cases without a command line argument ignore the value.
        const QString given = c.expectsProject || c.recent == NoRecent ? projectPath : broken;
        VTLLaunchedEditor editor(environment, c.projectOnCommandLine ? QStringList{given} : QStringList());
        ASSERT_TRUE(editor.waitForLine(QStringLiteral("launch-finished"))) << qPrintable(editor.lines().join('\n'));
        if (c.expectsProject)
            ASSERT_TRUE(editor.waitForLine(QStringLiteral("opened ") + projectPath)) << qPrintable(editor.lines().join('\n'));
        if (c.expectsUntitled)
            ASSERT_TRUE(VTLTest::waitUntil([&] { return !editor.linesStartingWith(QStringLiteral("opened-untitled ")).isEmpty(); },
                                           kLaunchTimeoutMs));
        const QStringList untitled = editor.linesStartingWith(QStringLiteral("opened-untitled "));
        EXPECT_EQ(untitled.size(), c.expectsUntitled ? 1 : 0);
        // "opening" announces an attempt, not a success. The unreadable project therefore counts 1
        // although it never opens, while the moved recent project counts 0 and is reported by its
        // own line instead.
        EXPECT_EQ(editor.linesStartingWith(QStringLiteral("opening ")).size(), c.expectsProject || c.projectOnCommandLine ? 1 : 0);
        // What the lines say, the files confirm.
        EXPECT_EQ(packageIsHeldElsewhere(projectPath), c.expectsProject);
        // The rest of the line after the prefix is the path of the working copy, which must lie in
        // this test's home and be locked by the running program.
        if (!untitled.isEmpty()) {
            const QString workingCopy = untitled.first().mid(QStringLiteral("opened-untitled ").size());
            EXPECT_TRUE(workingCopy.startsWith(dataHome() + QStringLiteral("/quillmere/.activeDocuments/")));
            EXPECT_TRUE(workingCopyIsHeldElsewhere(workingCopy));
        }
        if (c.recent == MissingRecent) {
            EXPECT_EQ(editor.linesStartingWith(QStringLiteral("recent-not-opened ")), QStringList{"recent-not-opened " + missing});
            EXPECT_TRUE(VTLTest::waitUntil([&] { return !storedRecentPaths().contains(missing); }, kLaunchTimeoutMs));
        }
        // For the project given at launch, the path has to move into the list, which starts out
        // empty. In the unreadable case projectPath was stored first beforehand, so this checks
        // that the broken file did not take its place.
        if (c.projectOnCommandLine)
            EXPECT_TRUE(VTLTest::waitUntil([&] { return storedRecentPaths().value(0) == projectPath; }, kLaunchTimeoutMs))
                << qPrintable(storedRecentPaths().join(QLatin1Char(' '))) << '\n' << qPrintable(editor.diagnostics());
        // The next case uses the same runtime folder, and a program still running there would be
        // handed that case's project.
        editor.stop();
    }
}

// Two runs of one project killed: the start keeps and offers the newer working copy only.
TEST_F(VTLLaunchTest, OfTwoWorkingCopiesOfOneProjectTheNewerIsKept)
{
    const QString folder = dataHome() + QStringLiteral("/quillmere/.activeDocuments/");
    // Both files carry the identifier "id-P", which makes the folders two copies of one project.
    // Only the newer holds "edited", so the content read at the end shows which was kept.
    ASSERT_TRUE(VTLTest::writeFile(folder + QStringLiteral("older.vantoloproject/structure.json"), R"({"identifier":"id-P"})"));
    ASSERT_TRUE(VTLTest::writeFile(folder + QStringLiteral("newer.vantoloproject/structure.json"), R"({"identifier":"id-P","edited":1})"));
    QFile older(folder + QStringLiteral("older.vantoloproject/structure.json"));
    ASSERT_TRUE(older.open(QIODevice::ReadWrite));
    // Written one right after the other, the two files would have nearly equal times. An hour
    // between them makes the order plain.
    ASSERT_TRUE(older.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    older.close();
    VTLLaunchedEditor editor(environment, {});
    ASSERT_TRUE(editor.waitForLine(QStringLiteral("launch-finished")));
    const QStringList recovered = editor.linesStartingWith(QStringLiteral("recovered "));
    ASSERT_EQ(recovered.size(), 1);
    QFile kept(recovered.first().mid(QStringLiteral("recovered ").size()) + QStringLiteral("/structure.json"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("edited"));
}

TEST_F(VTLLaunchTest, WorkingCopiesLeftByACrashAreKeptNotWiped)
{
    // This folder holds an image but no structure.json, so the copy has to be kept even though
    // nothing in it names its project.
    const QString left = dataHome() + QStringLiteral("/quillmere/.activeDocuments/1234.vantoloproject");
    ASSERT_TRUE(VTLTest::writeFile(left + QStringLiteral("/assets/images/imported.png"), "only copy"));
    VTLLaunchedEditor editor(environment, {});
    ASSERT_TRUE(editor.waitForLine(QStringLiteral("launch-finished")));
    const QStringList recovered = editor.linesStartingWith(QStringLiteral("recovered "));
    ASSERT_EQ(recovered.size(), 1);
    const QString kept = recovered.first().mid(QStringLiteral("recovered ").size());
    EXPECT_TRUE(kept.startsWith(dataHome() + QStringLiteral("/quillmere/Recovered Projects/")));
    QFile image(kept + QStringLiteral("/assets/images/imported.png"));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    EXPECT_EQ(image.readAll(), QByteArray("only copy"));
    // Together with the checks above, this shows that the copy was moved and not duplicated.
    EXPECT_FALSE(QFileInfo::exists(left));
}

TEST_F(VTLLaunchTest, SecondStartHandsItsProjectToTheFirst)
{
    VTLLaunchedEditor first(environment, {});
    // The first start must be up before the second begins, or there would be nobody to hand the
    // project to.
    ASSERT_TRUE(first.waitForLine(QStringLiteral("launch-finished")));
    VTLLaunchedEditor second(environment, {projectPath});
    int code = -1;
    ASSERT_TRUE(second.waitForExit(&code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(second.lines().isEmpty());  // it launched nothing itself
    ASSERT_TRUE(first.waitForLine(QStringLiteral("opened ") + projectPath));
    EXPECT_TRUE(packageIsHeldElsewhere(projectPath));

    // A first start that was killed leaves its socket behind; the next start runs on its own.
    first.killHard();
    VTLLaunchedEditor third(environment, {projectPath});
    EXPECT_TRUE(third.waitForLine(QStringLiteral("opened ") + projectPath)) << qPrintable(third.lines().join('\n'));
}

TEST_F(VTLLaunchTest, HostileHandOverMessagesAreRefused)
{
    VTLLaunchedEditor editor(environment, {});
    ASSERT_TRUE(editor.waitForLine(QStringLiteral("launch-finished")));
    const QString socketPath = root.filePath(QStringLiteral("run/vantolo-%1.socket").arg(::getuid()));
    ASSERT_TRUE(QFileInfo::exists(socketPath));
    // Only the user may connect.
    EXPECT_EQ(QFileInfo(socketPath).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup), 0);

    // Builds a message from the 8-byte mark, the length as four bytes with the highest first, and
    // the body. The length is passed separately so that it can disagree with the body: 7 becomes
    // 00 00 00 07, whatever follows.
    const auto withHeader = [](const QByteArray& body, quint32 length) {
        QByteArray message = QByteArrayLiteral("VTLOPEN1");
        const char bytes[4] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
        message.append(bytes, 4);
        return message + body;
    };
    QStringList tooMany;
    // The <= makes the list one path longer than the limit.
    for (int i = 0; i <= VTLSingleInstance::kMaximumPaths; ++i)
        tooMany << projectPath;
    // Each message is meant to break one rule. In "longer than announced" the first 6 bytes,
    // ["/a"], are a complete array and three spaces follow, so only the surplus can be the reason
    // to refuse it.
    const struct
    {
        const char* what;
        QByteArray message;
    } cases[] = {
        {"garbage", QByteArrayLiteral("GET / HTTP/1.0\r\n\r\n")},
        {"length beyond the limit", withHeader("[]", 0x7fffffff)},
        {"longer than announced", withHeader("[\"/a\"]   ", 6)},
        {"not an array", withHeader("{\"a\":1}", 7)},
        {"relative path", VTLSingleInstance::encodeMessage({QStringLiteral("Issue.vantoloproject")})},
        {"control character", VTLSingleInstance::encodeMessage({projectPath + QStringLiteral("\n")})},
        {"too many paths", VTLSingleInstance::encodeMessage(tooMany)},
        {"non-string", withHeader("[1]", 3)},
    };
    for (const auto& c : cases) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        ASSERT_TRUE(socket.waitForConnected(5000)) << c.what;
        socket.write(c.message);
        socket.waitForBytesWritten(5000);
        // The state is checked first because waitForDisconnected() returns false for a socket that
        // is already closed.
        EXPECT_TRUE(socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(10000)) << c.what;
        EXPECT_NE(socket.readAll(), QByteArray("OK\n")) << c.what;
    }
    EXPECT_TRUE(editor.isRunning());
    EXPECT_TRUE(editor.linesStartingWith(QStringLiteral("opening ")).isEmpty());
    EXPECT_FALSE(packageIsHeldElsewhere(projectPath));

    // A well-formed message still works afterwards.
    VTLSingleInstance client(socketPath);
    // True alone does not prove delivery, since handOffOrListen() also returns true when a live
    // instance stays silent. The "opened" line awaited next proves it.
    EXPECT_TRUE(client.handOffOrListen({projectPath}));
    EXPECT_TRUE(editor.waitForLine(QStringLiteral("opened ") + projectPath));
}

TEST_F(VTLLaunchTest, AStoppedFirstStartKeepsItsSocketAndOpensTheHandedProjectOnce)
{
    VTLLaunchedEditor first(environment, {});
    ASSERT_TRUE(first.waitForLine(QStringLiteral("launch-finished")));
    const qint64 pid = first.processId();
    // A process that is not running has id 0, and kill() with 0 would stop the test's own process
    // group.
    ASSERT_GT(pid, 0);
    // A stopped process still exists and keeps its lock and its socket, but answers nothing.
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    VTLLaunchedEditor second(environment, {projectPath});
    // Stopped for 10 s: the second start neither ends nor opens the project itself.
    const bool secondActed = VTLTest::waitUntil([&] { return second.hasEnded() || !second.lines().isEmpty(); }, 10000);
    // This check and the next are EXPECT and not ASSERT, so that a failure still reaches the
    // SIGCONT below.
    EXPECT_FALSE(secondActed) << qPrintable(second.diagnostics());
    EXPECT_FALSE(packageIsHeldElsewhere(projectPath));
    // If the program stayed stopped, the SIGTERM of stop() would remain pending and only the kill
    // 20 seconds later would end it.
    ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
    int code = -1;
    ASSERT_TRUE(second.waitForExit(&code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(second.lines().isEmpty());
    ASSERT_TRUE(first.waitForLine(QStringLiteral("opened ") + projectPath)) << qPrintable(first.diagnostics());
    EXPECT_TRUE(packageIsHeldElsewhere(projectPath));
    // The second start waited through the stop, and the project must still have been handed over
    // only once.
    EXPECT_EQ(first.linesStartingWith(QStringLiteral("opening ")).size(), 1);
}

TEST_F(VTLLaunchTest, ALiveInstanceThatNeverAnswersIsNotTakenOver)
{
    const QString socketPath = root.filePath(QStringLiteral("run/busy.socket"));
    // A live instance: its lock held by a running process (this one), its socket never read.
    QLocalServer busy;
    ASSERT_TRUE(busy.listen(socketPath));
    // The temporary instance serves only to ask which lock file belongs to this socket path.
    QLockFile alive(VTLSingleInstance(socketPath).instanceLockPath());
    ASSERT_TRUE(alive.tryLock(0));
    VTLSingleInstance start(socketPath, nullptr, 300);
    // Returns true although nothing was handed over: the caller must not go on as the first
    // instance. runningInstanceDoesNotAnswer() tells this apart from an accepted project.
    EXPECT_TRUE(start.handOffOrListen({projectPath}));
    EXPECT_TRUE(start.runningInstanceDoesNotAnswer());
    EXPECT_FALSE(start.isListening());
    EXPECT_TRUE(busy.isListening());
    EXPECT_TRUE(QFileInfo::exists(socketPath));

    // Gone (its lock free, its socket file left behind): the next start takes the socket over.
    alive.unlock();
    // Closing a QLocalServer removes its socket file, so the next line puts an empty file at the
    // path to play the one left behind.
    busy.close();
    ASSERT_TRUE(VTLTest::writeFile(socketPath, ""));
    VTLSingleInstance next(socketPath, nullptr, 300);
    // False means that there was nobody to hand the project to, and this instance now listens
    // itself.
    EXPECT_FALSE(next.handOffOrListen({projectPath}));
    EXPECT_FALSE(next.runningInstanceDoesNotAnswer());
    EXPECT_TRUE(next.isListening());
}

#endif
