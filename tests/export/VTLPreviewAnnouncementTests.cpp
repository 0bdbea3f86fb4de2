// The preview's announcement against a real Avahi daemon. The daemon runs on a D-Bus system bus of
// the test's own and in a network namespace of its own (one veth interface), so nothing reaches
// the machine's network or its daemons. The announcing half runs in a child process of this
// program, started with the private bus as its system bus (the D-Bus library reads that address
// once per process).
#include "export/VTLPreviewAnnouncement.h"

#include "common/VTLTestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Tells the child process its role. Only its presence is tested, not its value.
const char kAnnouncementChildBusVariable[] = "VTL_TEST_PREVIEW_ANNOUNCEMENT_BUS";

// Looks only in these four folders and not in PATH, which often lacks the sbin ones for ordinary
// users. The result is empty when the tool is not found.
QString findTool(const QString& name)
{
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"),
                                                 QStringLiteral("/bin")});
}

// The resolved lines of the daemon's "_quillmere-editor._tcp" services.
QStringList browsePreviews()
{
    // Without an environment of its own the tool inherits the child's, and so asks the daemon on
    // the private bus. The options resolve each service, print parsable lines and exit once the
    // known services are listed.
    QProcess browse;
    browse.start(findTool(QStringLiteral("avahi-browse")), {QStringLiteral("-rpt"), QStringLiteral("_quillmere-editor._tcp")});
    browse.waitForFinished(20000);
    QStringList resolved;
    // A service is printed with "+" when it is found and with "=" once it is resolved. Only the
    // latter lines carry the port and the TXT entries.
    for (const QString& line : QString::fromUtf8(browse.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1Char('=')))
            resolved.append(line);
    return resolved;
}

// The semicolons around the number keep 4321 from matching a longer one such as 43210. Gives a
// null string when no line has the port.
QString lineForPort(const QStringList& lines, int port)
{
    for (const QString& line : lines)
        if (line.contains(QStringLiteral(";%1;").arg(port)))
            return line;
    return QString();
}

// In the child: two previews at once (the second one's name collides with the first and is
// changed), one with a name too long for a TXT entry, one without a name.
void announceAndBrowse()
{
    // 249 bytes, then a two-byte character across the entry's limit: the name stops before it.
    const QString longName = QString(249, QLatin1Char('x')) + QChar(0xE9) + QStringLiteral("zzz");
    VTLPreviewAnnouncement named(4321, QStringLiteral("ab12c/temp-export"), longName);
    VTLPreviewAnnouncement unnamed(4322, QStringLiteral("cd34e/temp-export"), QString());
    // The spies are attached before publish(), so that a signal sent during that call is counted
    // too.
    QSignalSpy namedPublished(&named, &VTLPreviewAnnouncement::published);
    QSignalSpy namedFailed(&named, &VTLPreviewAnnouncement::failed);
    QSignalSpy unnamedPublished(&unnamed, &VTLPreviewAnnouncement::published);
    QSignalSpy unnamedFailed(&unnamed, &VTLPreviewAnnouncement::failed);
    named.publish();
    unnamed.publish();
    // A failure ends the wait as well, so it is reported at once instead of after the full 20
    // seconds. The two assertions below then tell success from failure.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return namedPublished.count() + namedFailed.count() > 0 &&
                                                unnamedPublished.count() + unnamedFailed.count() > 0; },
                                   20000));
    ASSERT_EQ(namedPublished.count(), 1);
    ASSERT_EQ(unnamedPublished.count(), 1);

    QStringList lines;
    // A published service may take a moment to become visible to a browser, hence the repeated
    // queries. Each try overwrites the list, so the checks below and the failure message use the
    // latest answer.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return (lines = browsePreviews()).size() >= 2; }, 30000)) << lines.join('\n').toStdString();
    const QString first = lineForPort(lines, 4321);
    const QString second = lineForPort(lines, 4322);
    EXPECT_TRUE(first.contains(QStringLiteral("\"path=ab12c/temp-export\""))) << first.toStdString();
    // The closing quote directly after the 249 letters proves that nothing of the cut character or
    // the text behind it was kept.
    EXPECT_TRUE(first.contains(QStringLiteral("\"name=") + QString(249, QLatin1Char('x')) + QStringLiteral("\""))) << first.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("\"path=cd34e/temp-export\""))) << second.toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("name="))) << second.toStdString();
    // Field 3, counted from 0, is the service name, after the "=" mark, the interface and the
    // protocol. Two services of one type on the same host cannot share it.
    EXPECT_TRUE(first.section(QLatin1Char(';'), 3, 3) != second.section(QLatin1Char(';'), 3, 3));
}

} // namespace

TEST(VTLPreviewAnnouncementTest, TXTEntriesAreCutAtACharacterBoundary)
{
    // "name=" takes 5 of the 255 bytes, which leaves 250 for the value. With 249 letters a
    // two-byte character would need 251, so it is dropped whole; with 248 it just fits and the "b"
    // after it goes. The euro sign takes three bytes: 83 of them make 249, and an 84th would make
    // 252.
    const struct
    {
        QString value;
        QByteArray entry;
    } cases[] = {
        {QStringLiteral("Spring Issue"), "name=Spring Issue"},
        {QString(250, QLatin1Char('a')), "name=" + QByteArray(250, 'a')},
        {QString(251, QLatin1Char('a')), "name=" + QByteArray(250, 'a')},
        {QString(249, QLatin1Char('a')) + QChar(0xE9), "name=" + QByteArray(249, 'a')},
        {QString(248, QLatin1Char('a')) + QChar(0xE9) + QLatin1Char('b'), "name=" + QByteArray(248, 'a') + "\xC3\xA9"},
        {QString(100, QChar(0x20AC)), "name=" + QString(83, QChar(0x20AC)).toUtf8()},
    };
    for (const auto& item : cases) {
        const QByteArray entry = VTLPreviewAnnouncement::txtEntry("name", item.value);
        EXPECT_EQ(entry, item.entry) << item.value.left(20).toStdString();
        // A TXT string is stored behind a single length byte, so 255 is the most it can hold.
        EXPECT_LE(entry.size(), 255);
    }
}

TEST(VTLPreviewAnnouncementTest, ThePreviewIsAnnouncedWithItsPathAndNameOnTheLocalNetwork)
{
    // Has to come before any setup: the child runs this same test, and without the early return it
    // would start daemons and a further child of its own.
    if (qEnvironmentVariableIsSet(kAnnouncementChildBusVariable))
        return announceAndBrowse();
    for (const char* tool : {"avahi-daemon", "avahi-browse", "dbus-daemon", "unshare", "ip"})
        if (findTool(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is missing (scripts/install-deps.sh installs it)";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The socket's appearance in the temporary folder is also the sign, further down, that the bus
    // is listening.
    const QString socket = dir.filePath(QStringLiteral("bus"));
    // The open policy lets the Avahi daemon own its name on this bus and lets the child call it; a
    // bus of type "system" needs such rules spelled out.
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("bus.conf")),
                                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                   "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>system</type>"
                                   "<listen>unix:path=" + socket.toUtf8() + "</listen><auth>EXTERNAL</auth>"
                                   "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                                   "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n"));
    // One interface and IPv4 only, so that a service is not listed again for another interface or
    // protocol. The child's wait for two lines counts on that.
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("avahi.conf")),
                                   "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=vtlp0\nenable-dbus=yes\n"
                                   "[publish]\npublish-workstation=no\n"));
    QProcess bus;
    bus.setProcessChannelMode(QProcess::MergedChannels);
    bus.start(findTool(QStringLiteral("dbus-daemon")),
              {QStringLiteral("--config-file=") + dir.filePath(QStringLiteral("bus.conf")), QStringLiteral("--nofork"),
               QStringLiteral("--print-address")});
    // The Avahi daemon connects to the bus as it starts, so the bus must be there first.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return QFile::exists(socket); }, 10000)) << bus.readAll().constData();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Goes into a copy of the environment, so this process keeps its own bus address. The socket
    // is a path in the file system, which is why the child can reach the bus although the daemon
    // runs in another network namespace.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + socket);
    QProcess daemon;
    daemon.setProcessEnvironment(environment);
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    // Its own network (one veth pair) and its own run folder, so it meets no other daemon.
    daemon.start(findTool(QStringLiteral("unshare")),
                 {QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("mkdir -p /run/avahi-daemon && mount -t tmpfs none /run/avahi-daemon && ip link set lo up && "
                                 "ip link add vtlp0 type veth peer name vtlp1 && ip link set vtlp1 up && "
                                 "ip link set vtlp0 multicast on up && ip addr add 10.77.0.1/24 dev vtlp0 && "
                                 "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f '%1'")
                      .arg(dir.filePath(QStringLiteral("avahi.conf")))});
    QByteArray daemonOutput;
    const bool started = VTLTest::waitUntil(
        [&] {
            // Output is collected across reads, since the startup message may arrive in pieces.
            // The wait also ends when the process exits, for example because unshare was refused.
            daemonOutput += daemon.readAll();
            return daemonOutput.contains("Server startup complete") || daemon.state() == QProcess::NotRunning;
        },
        20000);
    // Checked before the assertion, so that a machine that forbids namespaces skips the test
    // instead of failing it.
    if (daemonOutput.contains("Operation not permitted"))
        GTEST_SKIP() << "network namespaces are not available here: " << daemonOutput.constData();
    // The wait also succeeds on an early exit, so the state has to be checked separately.
    ASSERT_TRUE(started && daemon.state() == QProcess::Running) << daemonOutput.constData();

    QProcess child;
    // Added only now, after the daemon was given its copy, so that just the child sees it.
    environment.insert(QLatin1String(kAnnouncementChildBusVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=VTLPreviewAnnouncementTest.ThePreviewIsAnnouncedWithItsPathAndNameOnTheLocalNetwork")});
    // Leaves ample room for the child's own waits of 20 and 30 seconds.
    EXPECT_TRUE(child.waitForFinished(120000));
    const QByteArray childOutput = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << childOutput.constData();
    // A filter that matches no test still exits with 0, and so does a skipped test. Only this line
    // shows that the child's half really ran and passed.
    EXPECT_TRUE(childOutput.contains("[  PASSED  ] 1 test")) << childOutput.constData();

    // The shell's exec put the Avahi daemon in place of the started process, so the signal reaches
    // it directly. It stops before the bus it is connected to.
    daemon.terminate();
    daemon.waitForFinished(5000);
    bus.terminate();
    bus.waitForFinished(5000);
}
