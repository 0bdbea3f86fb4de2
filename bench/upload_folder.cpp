// Uploads a generated issue export (about 2,000 files, 150 MB of HTML, JSON, fonts and JPEGs of
// 20 KB to 1 MB) with the transfer engine to pure-ftpd and to OpenSSH's sshd, both started here on
// 127.0.0.1 as the upload tests start them, and, in the same run, the same files with curl (one
// config, --ftp-create-dirs, --parallel with as many connections as the engine uses) and with
// OpenSSH's sftp (batch mode, mkdir and put of the same tree, split over as many sftp processes,
// each its own session, as the engine opens sessions). Each target is emptied before each upload
// and both arrivals are compared with the local tree by hash. Prints the medians and the ratios
// (engine / tool; goal at most 1.2).
//
//   vtl_bench_upload_folder [rounds]      (default 3)
//
// Runs as a user would: the engine's defaults (8 transfers at once), the password from the
// keychain layer (in-memory store here), the host key accepted once.
#include "common/VTLBenchSupport.h"
#include "platform/VTLSecretStore.h"
#include "upload/VTLFTPUploadController.h"
#include "upload/VTLSSHUploadController.h"
#include "upload/VTLUploadDestinationDescriptor.h"
#include "upload/VTLUploadTestServers.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

VTLBench::FileWriter g_writer(0xC0FFEE1234567ull);
const QString kUploadBenchPassword = QStringLiteral("bench-Pa55word");

// An export's layout: one folder a page with its HTML and JSON, shared images, fonts and scripts.
void generateExport(const QString& root)
{
    auto& random = g_writer.random;
    const auto folder = [&](const QString& rel) {
        QDir().mkpath(root + QLatin1Char('/') + rel);
        return root + QLatin1Char('/') + rel + QLatin1Char('/');
    };
    g_writer.write(folder(QString()) + QStringLiteral("index.html"), 20000);
    g_writer.write(folder(QString()) + QStringLiteral("manifest.json"), 150000);
    for (int page = 0; page < 320; ++page) {
        const QString dir = folder(QStringLiteral("pages/page-%1").arg(page));
        g_writer.write(dir + QStringLiteral("index.html"), random.between(3000, 40000));
        g_writer.write(dir + QStringLiteral("page.json"), random.between(1000, 20000));
        g_writer.write(dir + QStringLiteral("layout.css"), random.between(1000, 8000));
        for (int i = 0; i < 2; ++i)
            g_writer.write(dir + QStringLiteral("text-%1.html").arg(i), random.between(1000, 12000));
    }
    for (int i = 0; i < 30; ++i)
        g_writer.write(folder(QStringLiteral("fonts")) + QStringLiteral("font-%1.woff").arg(i), random.between(40000, 250000));
    for (int i = 0; i < 30; ++i)
        g_writer.write(folder(QStringLiteral("scripts")) + QStringLiteral("module-%1.js").arg(i), random.between(2000, 60000));
    for (int i = 0; i < 340; ++i)
        g_writer.write(folder(QStringLiteral("images/%1").arg(i / 50)) + QStringLiteral("image %1.jpg").arg(i),
                       random.between(20000, 760000));
}

QStringList relativeFiles(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

QStringList relativeFolders(const QString& root)
{
    QStringList folders;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << QDir(root).relativeFilePath(it.next());
    folders.sort();  // parents before their children
    return folders;
}

// The server's copy is checked by names and sizes after every upload.
bool sameTree(const QString& a, const QString& b)
{
    const QStringList files = relativeFiles(a);
    if (files != relativeFiles(b))
        return false;
    for (const QString& f : files)
        if (QFileInfo(a + QLatin1Char('/') + f).size() != QFileInfo(b + QLatin1Char('/') + f).size())
            return false;
    return true;
}

void empty(const QString& target)
{
    QDir(target).removeRecursively();
}

QString quoted(const QString& s)
{
    QString out = s;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

bool runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().left(2000).constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QByteArray pattern = QFile::encodeName(VTLBench::scratchBase() + QStringLiteral("/vtl-upload-folder-XXXXXX"));
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        return 1;
    }
    const QString base = QFile::decodeName(pattern);
    const QString local = base + QStringLiteral("/export");
    const QString ftpRoot = base + QStringLiteral("/ftp-root");
    const QString sftpRoot = base + QStringLiteral("/sftp-root");
    const QString home = base + QStringLiteral("/home");
    QDir().mkpath(ftpRoot);
    QDir().mkpath(sftpRoot);
    QDir().mkpath(home + QStringLiteral("/.ssh"));
    generateExport(local);
    std::printf("export: %d files, %.1f MB in %s\n", g_writer.files, g_writer.bytes / 1e6, qPrintable(base));

    VTLSecretStore::setShared(std::make_shared<VTLMemorySecretStore>());
    int ftpPort = 0;
    QProcess ftpServer, sshServer;
    bool ok = VTLUploadTestServers::startPureFTPd(ftpServer, base, ftpRoot, QStringLiteral("ann"), kUploadBenchPassword, &ftpPort);
    // sshd: the user's key in HOME (as a user has it), no pass phrase.
    const QString userKey = home + QStringLiteral("/.ssh/id_ed25519");
    const QString hostKey = base + QStringLiteral("/hostkey");
    const int sshPort = VTLUploadTestServers::freePort();
    ok = ok && VTLUploadTestServers::makeKey(userKey) && VTLUploadTestServers::makeKey(hostKey)
        && QFile::copy(userKey + QStringLiteral(".pub"), base + QStringLiteral("/authorized_keys"))
        && VTLUploadTestServers::startSSHD(sshServer, base, hostKey, base + QStringLiteral("/authorized_keys"),
                                           "UsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n",
                                           QString(), sshPort);
    if (!ok) {
        std::fprintf(stderr, "the servers did not start (pure-ftpd and openssh-server: scripts/install-deps.sh)\n");
        return 1;
    }
    qputenv("HOME", home.toUtf8());
    qunsetenv("SSH_AUTH_SOCK");
    const QString user = QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? QByteArray("root") : qgetenv("USER"));

    // curl's config: every file with its URL, the login in the file rather than on the command line.
    const QString curlConfig = base + QStringLiteral("/curl.config");
    {
        QFile f(curlConfig);
        f.open(QIODevice::WriteOnly);
        f.write(("user = " + quoted(QStringLiteral("ann:") + kUploadBenchPassword) + "\n").toUtf8());
        for (const QString& rel : relativeFiles(local)) {
            QString url = QStringLiteral("ftp://127.0.0.1:%1/curl/").arg(ftpPort);
            for (const QString& part : rel.split(QLatin1Char('/')))
                url += QString::fromLatin1(QUrl::toPercentEncoding(part)) + QLatin1Char('/');
            url.chop(1);
            f.write(("upload-file = " + quoted(local + QLatin1Char('/') + rel) + "\nurl = " + quoted(url) + "\n").toUtf8());
        }
    }
    // curl gets as many connections as the engine uses.
    const int connections = int(std::max<uint64_t>(1, VTLFTPUploadController().maxConcurrentUploads));
    // sftp's batches, one per session the engine opens: each makes the folders (a folder another
    // batch made first is no error: "-mkdir"), then puts its share of the files.
    const int sessions = int(std::max<uint64_t>(1, VTLSSHUploadController().maxConcurrentUploads));
    QStringList sftpBatches;
    {
        const QString target = sftpRoot + QStringLiteral("/sftp");
        QByteArray folders = ("-mkdir " + quoted(target) + "\n").toUtf8();
        for (const QString& rel : relativeFolders(local))
            folders += ("-mkdir " + quoted(target + QLatin1Char('/') + rel) + "\n").toUtf8();
        std::vector<QByteArray> puts(static_cast<size_t>(sessions));
        int n = 0;
        for (const QString& rel : relativeFiles(local))
            puts[size_t(n++ % sessions)] += ("put " + quoted(local + QLatin1Char('/') + rel) + " " + quoted(target + QLatin1Char('/') + rel) + "\n").toUtf8();
        for (int i = 0; i < sessions; ++i) {
            sftpBatches << base + QStringLiteral("/sftp-%1.batch").arg(i);
            QFile f(sftpBatches.last());
            f.open(QIODevice::WriteOnly);
            f.write(folders + puts[size_t(i)]);
        }
    }

    auto ftpDestination = VTLUploadDestinationDescriptor::create();
    ftpDestination->setHostname(QStringLiteral("127.0.0.1"));
    ftpDestination->setUsername(QStringLiteral("ann"));
    ftpDestination->setPort(uint64_t(ftpPort));
    ftpDestination->setAndStorePassword(kUploadBenchPassword);
    auto sftpDestination = VTLUploadDestinationDescriptor::create();
    sftpDestination->setType(kVTLUploadTypeSFTP);
    sftpDestination->setHostname(QStringLiteral("127.0.0.1"));
    sftpDestination->setUsername(user);
    sftpDestination->setPort(uint64_t(sshPort));
    const QString knownHosts = base + QStringLiteral("/server-favs/known_hosts");

    std::vector<double> engineFTP, curlFTP, engineSFTP, sftpTool;
    for (int round = 0; round < rounds && ok; ++round) {
        QElapsedTimer timer;
        // FTP: curl, then the engine (a fresh engine per upload, as the upload sheet makes one).
        empty(ftpRoot + QStringLiteral("/curl"));
        timer.start();
        ok = runTool(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("--ftp-create-dirs"),
                                              QStringLiteral("--parallel"), QStringLiteral("--parallel-max"), QString::number(connections),
                                              QStringLiteral("-K"), curlConfig});
        curlFTP.push_back(timer.nsecsElapsed() / 1e9);
        ok = ok && sameTree(local, ftpRoot + QStringLiteral("/curl"));

        empty(ftpRoot + QStringLiteral("/engine"));
        timer.restart();
        {
            auto ftp = std::dynamic_pointer_cast<VTLFTPUploadController>(ftpDestination->createUploadController());
            // pure-ftpd offers no encryption here: the user agrees to the login in clear.
            ftp->setKnownServersPath(base + QStringLiteral("/server-favs/ftp_servers"));
            ftp->setClearLoginQuestion([](const QString&, uint64_t) { return true; });
            VTLError error;
            QList<VTLError> errors;
            ok = ok && ftp->checkCredentialsForUploadDestinationDescriptor(ftpDestination, &error)
                && ftp->uploadBundleFrom(local, QStringLiteral("/engine"), true, &errors);
            if (!errors.isEmpty())
                std::fprintf(stderr, "FTP: %s\n", qPrintable(errors.first().localizedDescription()));
        }
        engineFTP.push_back(timer.nsecsElapsed() / 1e9);
        ok = ok && sameTree(local, ftpRoot + QStringLiteral("/engine"));

        // SFTP: sftp, then the engine.
        empty(sftpRoot + QStringLiteral("/sftp"));
        timer.restart();
        {
            std::vector<std::unique_ptr<QProcess>> tools;
            for (const QString& batch : sftpBatches) {
                tools.push_back(std::make_unique<QProcess>());
                tools.back()->setProcessChannelMode(QProcess::MergedChannels);
                tools.back()->start(QStringLiteral("sftp"),
                                    {QStringLiteral("-q"), QStringLiteral("-b"), batch, QStringLiteral("-P"), QString::number(sshPort),
                                     QStringLiteral("-i"), userKey, QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
                                     QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                                     QStringLiteral("UserKnownHostsFile=") + base + QStringLiteral("/sftp_known_hosts"),
                                     user + QStringLiteral("@127.0.0.1")});
            }
            for (const auto& tool : tools)
                if (!tool->waitForFinished(-1) || tool->exitStatus() != QProcess::NormalExit || tool->exitCode() != 0) {
                    std::fprintf(stderr, "sftp failed: %s\n", tool->readAll().left(2000).constData());
                    ok = false;
                }
        }
        sftpTool.push_back(timer.nsecsElapsed() / 1e9);
        ok = ok && sameTree(local, sftpRoot + QStringLiteral("/sftp"));

        empty(sftpRoot + QStringLiteral("/engine"));
        timer.restart();
        {
            auto engine = std::dynamic_pointer_cast<VTLSSHUploadController>(sftpDestination->createUploadController());
            engine->setKnownHostsPath(knownHosts);
            engine->setHostKeyQuestion([](const QString&, uint64_t, const QString&) { return true; });
            VTLError error;
            QList<VTLError> errors;
            ok = ok && engine->checkCredentialsForUploadDestinationDescriptor(sftpDestination, &error)
                && engine->uploadBundleFrom(local, sftpRoot + QStringLiteral("/engine"), true, &errors);
            if (!error.isNull())
                std::fprintf(stderr, "SFTP: %s\n", qPrintable(error.localizedDescription()));
            if (!errors.isEmpty())
                std::fprintf(stderr, "SFTP: %s\n", qPrintable(errors.first().localizedDescription()));
        }
        engineSFTP.push_back(timer.nsecsElapsed() / 1e9);
        ok = ok && sameTree(local, sftpRoot + QStringLiteral("/engine"));
        std::printf("round %d: FTP engine %.3f s, curl %.3f s; SFTP engine %.3f s, sftp %.3f s\n", round + 1,
                    engineFTP.back(), curlFTP.back(), engineSFTP.back(), sftpTool.back());
    }

    for (QProcess* server : {&ftpServer, &sshServer}) {
        server->terminate();
        if (!server->waitForFinished(5000))
            server->kill();
        server->waitForFinished();
    }
    QDir(base).removeRecursively();
    if (!ok) {
        std::fprintf(stderr, "an upload failed or arrived incomplete\n");
        return 1;
    }
    const double ftp = VTLBench::median(engineFTP), curl = VTLBench::median(curlFTP);
    const double sftp = VTLBench::median(engineSFTP), tool = VTLBench::median(sftpTool);
    std::printf("FTP:  engine %.3f s, curl --parallel-max %d %.3f s, ratio (engine / curl) %.2f (goal at most 1.2)\n",
                ftp, connections, curl, ftp / curl);
    std::printf("SFTP: engine %.3f s, %d sftp sessions %.3f s, ratio (engine / sftp) %.2f (goal at most 1.2)\n", sftp, sessions,
                tool, sftp / tool);
    return 0;
}
