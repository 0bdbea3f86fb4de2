// Hostile IDML documents, each read by the reader in a child process whose address space may grow
// by at most 1 GB: every one ends within bounded work, with a refusal and its reason or, for a
// document within every bound, with its stories converted; none reads a file or opens a
// connection it names, and none writes anything.
#include "VTLIDMLTestSupport.h"

#include "assets/VTLIDMLImportManager.h"
#include "assets/VTLIDMLReader.h"
#include "foundation/VTLResources.h"

#include <QDir>
#include <QDirIterator>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

using namespace VTLIDMLTest;

namespace {
// The processor-time bound catches work that grows without limit, not speed: an address build,
// instrumented, does the same bounded work a few times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kProcessorSecondsBound = 15.0;
#else
constexpr double kProcessorSecondsBound = 5.0;
#endif

QByteArray rawDeflate(const QByteArray& bytes)
{
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(bytes.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// One archive entry with its header values set by hand. Nothing here checks that size or crc
// agrees with data, and the cases with a false size rely on that.
struct RawEntry
{
    QByteArray name;
    QByteArray data;  // as stored
    // The ZIP method number: 0 is stored as is, 8 is deflated.
    quint16 method = 0;
    quint32 crc = 0;
    quint32 size = 0;  // inflated, as the headers say
};

// With method 0 the data is its own inflated form, so the same byte count serves as stored and as
// inflated size.
RawEntry storedEntry(const QString& name, const QByteArray& bytes)
{
    return {name.toUtf8(), bytes, 0, quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()))),
            quint32(bytes.size())};
}

// A ZIP archive written by hand, so that its headers may say what they like. The local and the
// central header share the fields from "version needed" to the extra field's length.
QByteArray rawZip(const QList<RawEntry>& entries)
{
    // The local headers and data go into out while the central directory grows beside it; the
    // directory is appended after the last entry.
    QByteArray out, central;
    // Fields of 2 or 4 bytes, little-endian.
    auto put = [](QByteArray& b, std::initializer_list<std::pair<int, quint32>> fields) {
        // Lowest byte first: {2, 20} appends 0x14 0x00. Bits above the given width are dropped
        // without notice.
        for (const auto& [width, value] : fields)
            for (int i = 0; i < width; ++i)
                b.append(char((value >> (8 * i)) & 0xff));
    };
    for (const RawEntry& e : entries) {
        // Taken before the local header is appended, because the central header has to point at
        // the header's first byte.
        const quint32 offset = quint32(out.size());
        // version needed, flags, method, time, date, CRC, sizes, name length, extra length
        const auto shared = [&](QByteArray& b) {
            // The stored size comes from the real data, so a reader can still step from entry to
            // entry, while the inflated size is whatever the entry claims. The date 0x21 is day 1
            // of month 1, since a month of zero would not be a valid date.
            put(b, {{2, 20}, {2, 0}, {2, e.method}, {2, 0}, {2, 0x21}, {4, e.crc}, {4, quint32(e.data.size())}, {4, e.size},
                    {2, quint32(e.name.size())}, {2, 0}});
        };
        put(out, {{4, 0x04034b50}});
        shared(out);
        out += e.name;
        out += e.data;
        // The central header has one more field, the version that made the entry, ahead of the
        // shared ones.
        put(central, {{4, 0x02014b50}, {2, 20}});
        shared(central);
        // comment length, disk, internal and external attributes, the local header's offset
        put(central, {{2, 0}, {2, 0}, {2, 0}, {4, 0}, {4, offset}});
        central += e.name;
    }
    // Has to be read before the directory is appended, or it would point at the end of the
    // directory.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    // The end record has 16 bits for the number of entries, so this function suits archives of up
    // to 65,535 of them.
    put(out, {{4, 0x06054b50}, {2, 0}, {2, 0}, {2, quint32(entries.size())}, {2, quint32(entries.size())}, {4, quint32(central.size())},
              {4, centralOffset}, {2, 0}});
    return out;
}

// A deflate stream of 1 GB of zeros (1 MB compressed once, repeated at full flushes) and its CRC.
RawEntry gigabyteOfZeros(const QString& name)
{
    const QByteArray megabyte(1 << 20, '\0');
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray chunk(1 << 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(megabyte.constData()));
    stream.avail_in = uInt(megabyte.size());
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = uInt(chunk.size());
    // A full flush ends on a byte boundary and forgets the earlier data, so the chunk refers to
    // nothing before itself and can be repeated. It also leaves the stream open; finishing here
    // would make a reader stop after the first megabyte.
    deflate(&stream, Z_FULL_FLUSH);
    chunk.resize(int(stream.total_out));
    deflateEnd(&stream);
    QByteArray data;
    // 1024 chunks of 1 MB inflate to 2^30 bytes, the size given in the returned entry.
    for (int i = 0; i < 1024; ++i)
        data += chunk;
    data += QByteArray("\x03\x00", 2);  // the final, empty block
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(megabyte.constData()), uInt(megabyte.size()));
    z_off_t length = megabyte.size();
    // Joining a CRC with itself gives the CRC of the data repeated twice. Ten doublings take 1 MB
    // through 2 MB and 4 MB to 1024 MB, without running over a gigabyte of zeros.
    for (int i = 0; i < 10; ++i) {
        crc = crc32_combine(crc, crc, length);
        length *= 2;
    }
    // The size here is the true one; a case that wants a false header overwrites it afterwards.
    return {name.toUtf8(), data, 8, quint32(crc), quint32(1u << 30)};
}

// Keeps the order of entriesOf(). Callers use removeLast() to drop the last story, so that order
// matters to them.
QList<RawEntry> storedDocument(const Document& d)
{
    QList<RawEntry> entries;
    for (const auto& [name, bytes] : entriesOf(d))
        entries << storedEntry(name, bytes);
    return entries;
}

// The defaults describe a failure: a child that could not be started, or that died, is left with
// ended false and fails the test.
struct ChildOutcome
{
    bool ended = false;
    bool opened = false;
    QString reason;
    double processorSeconds = 0;
};

qint64 addressSpaceBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The first number in statm is the total program size in pages. With 4096-byte pages, 50,000
    // pages come to 204,800,000 bytes.
    return statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
}

// Reads the document in a child whose address space may grow by 1 GB, and when it opens converts
// its stories as an import does; kills the child after 60 s.
ChildOutcome readInChild(const QString& path)
{
    ChildOutcome outcome;
    int fds[2];
    if (pipe(fds) != 0)
        return outcome;
    const QByteArray file = path.toUtf8();
    // Worked out before the fork: the child starts with a copy of this address space, so the limit
    // has to be the present size plus the 1 GB of growth.
    const qint64 limit = addressSpaceBytes() + (1LL << 30);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const rlimit bound{rlim_t(limit), rlim_t(limit)};
        // Soft and hard limit are the same. An allocation beyond them fails in the child and
        // leaves the test process untouched.
        setrlimit(RLIMIT_AS, &bound);
        QString reason;
        VTLcidml_File* opened = VTLcidml_OpenIDML(file.constData(), &reason);
        if (opened) {
            VTLIDMLStyleContext context;
            // The converted stories are thrown away; what counts is that the conversion ends
            // within the memory and time allowed.
            for (const VTLcidml_TextAsset& story : VTLcidml_GetUsedTextAssets(opened))
                (void)VTLIDMLImportManager::storyFromTextAsset(story, context, false);
        }
        // The first line is the verdict and the rest is the reason; the parent splits the message
        // at the first line break.
        const QByteArray message = (opened ? QByteArray("OPENED\n") : QByteArray("REFUSED\n")) + reason.toUtf8();
        (void)!write(fds[1], message.constData(), size_t(message.size()));
        // Leaves without running exit handlers or flushing output buffers copied from the parent,
        // which would otherwise be written twice.
        _exit(0);
    }
    // While the parent held this end open, read() would not report the end of the data after the
    // child has gone.
    close(fds[1]);
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        pollfd p{fds[0], POLLIN, 0};
        // Waits in steps of 200 ms, so the 60 second limit is noticed even when the child sends
        // nothing.
        if (poll(&p, 1, 200) > 0) {
            char buffer[4096];
            const ssize_t got = read(fds[0], buffer, sizeof buffer);
            // Zero means that the child closed its end, normally by exiting; a negative value is a
            // read error. Both end the reading.
            if (got <= 0)
                break;
            received.append(buffer, int(got));
        }
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // Reaped once, with its usage (a child reaped without it would show no processor time).
    if (wait4(pid, &status, WNOHANG, &usage) == 0) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
    }
    // A child ended by a signal, whether by the kill above or by a crash, does not count as ended.
    outcome.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.opened = received.startsWith("OPENED");
    outcome.reason = QString::fromUtf8(received.mid(received.indexOf('\n') + 1));
    // User and system time together, with the microseconds turned into seconds: 1 s and 250,000 µs
    // give 1.25.
    outcome.processorSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return outcome;
}

// Lists folders and hidden entries as well, and sorts them so that two listings can be compared
// directly. Only paths are compared, so a changed content would not show.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

} // namespace

TEST(VTLIDMLHostileFilesTest, EveryHostileDocumentIsRefusedWithItsReasonAndBoundedWork)
{
    QTemporaryDir tmp;
    QDir dir(tmp.path());
    // The strings the reasons come from are read before the children start.
    (void)VTLLocalizedString(QStringLiteral("ErrorIDMLNotIDMLReason"), QStringLiteral("ErrorsLocalizable"));
    // Listens on a port chosen by the system. The external entity case names this port, and a
    // connection waiting here would show that the reader followed the URL.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const QString decoy = dir.filePath(QStringLiteral("decoy.txt"));
    // Looked for in each refusal's reason, where the text of an expanded file entity could turn
    // up.
    const QByteArray secret("DECOY-SECRET-7f3a9c");
    ASSERT_TRUE(VTLTest::writeFile(decoy, secret));

    Document plain;
    plain.stories << Story{QStringLiteral("u1"), paragraph(range("text"))};
    // Replaces the one story by its entry name and leaves the other entries as they are, so a
    // refusal can only come from the new story.
    auto withStory = [&](const QByteArray& storyXML) {
        Entries entries = entriesOf(plain);
        for (auto& entry : entries)
            if (entry.first == QLatin1String("Stories/Story_u1.xml"))
                entry.second = storyXML;
        return entries;
    };
    // Picks the design map by its position, the second entry, so it depends on the order in which
    // entriesOf() returns the entries.
    auto withDesignMap = [&](const QByteArray& map) {
        Entries entries = entriesOf(plain);
        entries[1].second = map;
        return entries;
    };
    const QByteArray mapHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const QByteArray storyOpen = "<?xml version=\"1.0\"?><idPkg:Story xmlns:idPkg=\"p\"><Story Self=\"u1\">";
    const QByteArray storyClose = "</Story></idPkg:Story>";

    struct Case
    {
        const char* name;
        // Runs later, in the loop at the end, so whatever a case captures by reference must live
        // until then. Returns false when the file could not be written.
        std::function<bool(const QString&)> write;
        bool readable = false;  // within every bound: it opens, and its stories are converted
    };
    QList<Case> cases;
    // The header is truthful here: it announces the full gigabyte, so the declared size is already
    // enough to refuse the entry.
    cases << Case{"an entry inflating to 1 GB", [&](const QString& path) {
                      QList<RawEntry> entries = storedDocument(plain);
                      entries.removeLast();
                      entries << gigabyteOfZeros(QStringLiteral("Stories/Story_u1.xml"));
                      return VTLTest::writeFile(path, rawZip(entries));
                  }};
    // The header says 1000 bytes while the data inflates to 1 GB, so checking the declared size
    // does not help and the bytes have to be counted as they come out.
    cases << Case{"an entry whose header understates 1 GB", [&](const QString& path) {
                      QList<RawEntry> entries = storedDocument(plain);
                      entries.removeLast();
                      RawEntry lying = gigabyteOfZeros(QStringLiteral("Stories/Story_u1.xml"));
                      lying.size = 1000;
                      entries << lying;
                      return VTLTest::writeFile(path, rawZip(entries));
                  }};
    // More entries than the 16-bit count in rawZip() can hold, so this archive is made by
    // writeZip().
    cases << Case{"100,000 entries", [&](const QString& path) {
                      Entries entries = entriesOf(plain);
                      for (int i = 0; i < 100000; ++i)
                          entries << qMakePair(QStringLiteral("x/%1").arg(i), QByteArray());
                      return writeZip(path, entries);
                  }};
    // The rest of the archive is a valid document, so the entry's name alone has to bring the
    // refusal.
    cases << Case{"an entry named ../../x", [&](const QString& path) {
                      QList<RawEntry> entries = storedDocument(plain);
                      entries << storedEntry(QStringLiteral("../../x"), "escape");
                      return VTLTest::writeFile(path, rawZip(entries));
                  }};
    cases << Case{"an absolute entry name", [&](const QString& path) {
                      QList<RawEntry> entries = storedDocument(plain);
                      entries << storedEntry(QStringLiteral("/tmp/x"), "escape");
                      return VTLTest::writeFile(path, rawZip(entries));
                  }};
    cases << Case{"a designmap naming ../x", [&](const QString& path) {
                      return writeZip(path, withDesignMap(mapHead + "<Document><idPkg:Story xmlns:idPkg=\"p\" src=\"../x\"/></Document>"));
                  }};
    cases << Case{"a designmap naming a missing story", [&](const QString& path) {
                      return writeZip(path, withDesignMap(mapHead + "<Document><idPkg:Story xmlns:idPkg=\"p\" src=\"Stories/None.xml\"/></Document>"));
                  }};
    // A ZIP keeps its directory at the end, so the first half has lost it. The whole file stays
    // beside the cut one; it is written before the folder is listed and so does not count as a
    // change.
    cases << Case{"a truncated ZIP", [&](const QString& path) {
                      const QString whole = path + QStringLiteral(".whole");
                      if (!writeDocument(whole, plain))
                          return false;
                      QFile f(whole);
                      f.open(QIODevice::ReadOnly);
                      const QByteArray bytes = f.readAll();
                      return VTLTest::writeFile(path, bytes.left(bytes.size() / 2));
                  }};
    cases << Case{"a ZIP that is not IDML",
                  [&](const QString& path) { return writeZip(path, {qMakePair(QStringLiteral("hello.txt"), QByteArray("hello"))}); }};
    // Each entity from a1 to a11 names the one before it ten times, so &a11; stands for 10^11
    // copies of a0, from a document type of a few hundred bytes.
    cases << Case{"nested entity expansion", [&](const QString& path) {
                      QByteArray dtd = "<!DOCTYPE Document [<!ENTITY a0 \"lollollollollollollollollollol\">";
                      for (int i = 1; i < 12; ++i)
                          dtd += QStringLiteral("<!ENTITY a%1 \"&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;\">").arg(i).arg(i - 1).toUtf8();
                      dtd += "]>";
                      return writeZip(path, withDesignMap(mapHead + dtd + "<Document>&a11;</Document>"));
                  }};
    // Three ways to reach outside the document: the document type's own URL, an entity naming the
    // decoy file and an entity naming the URL.
    cases << Case{"external entities naming a decoy file and a loopback URL", [&](const QString& path) {
                      const QByteArray url = "http://127.0.0.1:" + QByteArray::number(listener.serverPort()) + "/x";
                      const QByteArray dtd = "<!DOCTYPE Document SYSTEM \"" + url + "\" [<!ENTITY f SYSTEM \"file://" + decoy.toUtf8()
                                             + "\"><!ENTITY n SYSTEM \"" + url + "\">]>";
                      return writeZip(path, withStory(mapHead + dtd + "<idPkg:Story xmlns:idPkg=\"p\"><Story Self=\"u1\"><Content>&f;&n;"
                                                      "</Content>" + storyClose));
                  }};
    // The tags are balanced, so the depth is what has to be refused, not broken XML.
    cases << Case{"100,000-deep nesting", [&](const QString& path) {
                      QByteArray deep = storyOpen;
                      for (int i = 0; i < 100000; ++i)
                          deep += "<XMLElement>";
                      for (int i = 0; i < 100000; ++i)
                          deep += "</XMLElement>";
                      return writeZip(path, withStory(deep + storyClose));
                  }};
    // A single run of 52,428,800 characters, well formed and without any nesting of note.
    cases << Case{"a 50 MB story", [&](const QString& path) {
                      return writeZip(path, withStory(storyOpen + "<ParagraphStyleRange><CharacterStyleRange><Content>"
                                                      + QByteArray(50 << 20, 'a') + "</Content></CharacterStyleRange></ParagraphStyleRange>"
                                                      + storyClose));
                  }};
    cases << Case{"1,000,000 style ranges", [&](const QString& path) {
                      QByteArray ranges = storyOpen + "<ParagraphStyleRange>";
                      for (int i = 0; i < 1000000; ++i)
                          ranges += "<CharacterStyleRange/>";
                      return writeZip(path, withStory(ranges + "</ParagraphStyleRange>" + storyClose));
                  }};
    // Each nested style whose delimiter the paragraph lacks would scan the rest of it.
    // A paragraph style with 16,000 nested styles, over one long paragraph or 60,000 short ones
    // (every paragraph range of the style takes its list).
    const auto withNestedStyles = [&](const QString& path, const QString& storyContent) {
        QString nested;
        // The paragraphs using this style contain nothing but the letter a, so a scan for one of
        // the numbered delimiters runs to the paragraph's end without a match.
        for (int i = 0; i < 16000; ++i)
            nested += QStringLiteral("<ListItem type=\"record\"><Delimiter type=\"enumeration\">%1</Delimiter>"
                                     "<Repetition type=\"long\">1</Repetition></ListItem>")
                          .arg(i % 2 ? QStringLiteral("Sentence") : QStringLiteral("#%1").arg(i));
        Document d;
        d.styles = QStringLiteral("<RootParagraphStyleGroup><ParagraphStyle Self=\"ParagraphStyle/Body\" Name=\"Body\">"
                                  "<Properties><AllNestedStyles type=\"list\">%1</AllNestedStyles></Properties>"
                                  "</ParagraphStyle></RootParagraphStyleGroup>")
                       .arg(nested);
        d.stories << Story{QStringLiteral("u1"), storyContent};
        return writeDocument(path, d);
    };
    const QString body = QStringLiteral("AppliedParagraphStyle=\"ParagraphStyle/Body\"");
    // Scanning the text anew for each style would take 16,000 times 1,600,000 steps, 25.6 billion,
    // far beyond the time bound. The document is within the limits, so it has to open and convert.
    cases << Case{"16,000 nested styles over a paragraph of 1.6 M characters",
                  [=](const QString& path) { return withNestedStyles(path, paragraph(range(QString(1600000, QLatin1Char('a'))), body)); },
                  true};
    // Handling the full list for each paragraph would mean 60,000 times 16,000, or 960 million,
    // items of work.
    cases << Case{"16,000 nested styles in the style of 60,000 paragraphs",
                  [=](const QString& path) { return withNestedStyles(path, paragraph(range(QStringLiteral("a")), body).repeated(60000)); },
                  true};

    const QString folder = dir.filePath(QStringLiteral("import"));
    ASSERT_TRUE(dir.mkpath(folder));
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases.at(i);
        SCOPED_TRACE(c.name);
        const QString path = QDir(folder).filePath(QStringLiteral("hostile-%1.idml").arg(i));
        ASSERT_TRUE(c.write(path));
        // Listed after the case has written its files and before the child starts, so a difference
        // afterwards comes from the reading.
        const QStringList before = filesUnder(tmp.path());
        const ChildOutcome outcome = readInChild(path);
        std::cout << "[          ] " << c.name << ": " << outcome.processorSeconds << " s of processor time: "
                  << outcome.reason.toStdString() << "\n";
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.opened, c.readable);
        // A reason must be given exactly when the document is refused; an opened one leaves it
        // empty.
        EXPECT_EQ(outcome.reason.isEmpty(), c.readable);
        EXPECT_LT(outcome.processorSeconds, kProcessorSecondsBound);
        EXPECT_FALSE(outcome.reason.toUtf8().contains(secret));
        EXPECT_EQ(filesUnder(tmp.path()), before);
        // A timeout of 0 is enough: the child has ended by now, so a connection it made would
        // already be queued.
        EXPECT_FALSE(listener.waitForNewConnection(0));
        QFile::remove(path);
    }
}

// The stories are read on several threads: the records come in the document's order, and of two
// damaged stories the first in that order is the one named, even when the later one fails sooner.
TEST(VTLIDMLHostileFilesTest, StoriesReadTogetherKeepTheDocumentsOrderAndItsFirstRefusal)
{
    QTemporaryDir tmp;
    Document d;
    // Each story's number is in its name and in its text, so a swapped or misplaced record shows
    // up in the comparison below.
    for (int i = 0; i < 40; ++i)
        d.stories << Story{QStringLiteral("s%1").arg(i), paragraph(range(QStringLiteral("text %1").arg(i)))};
    const QString good = QDir(tmp.path()).filePath(QStringLiteral("good.idml"));
    ASSERT_TRUE(writeDocument(good, d));
    std::vector<size_t> announced;
    QString reason;
    // The callback adds to the list without a lock, so this relies on the announcements not
    // running at the same time as one another.
    VTLcidml_File* file = VTLcidml_OpenIDML(good.toUtf8().constData(), &reason, {},
                                            [&](size_t index, const VTLcidml_TextAsset&, const VTLcidml_Preferences&) {
                                                announced.push_back(index);
                                            });
    ASSERT_TRUE(file) << qPrintable(reason);
    const std::vector<VTLcidml_TextAsset>& stories = VTLcidml_GetUsedTextAssets(file);
    ASSERT_EQ(stories.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(stories[size_t(i)].identifier, QStringLiteral("s%1").arg(i));
        EXPECT_EQ(stories[size_t(i)].text, QStringLiteral("text %1").arg(i));
        EXPECT_EQ(stories[size_t(i)].count, 1);
        EXPECT_EQ(announced.at(size_t(i)), size_t(i));
    }
    // The stories are held by reference and came from this file, so it is freed only after the
    // last of them has been read.
    VTLcidml_FreeIDML(file);

    // Story 7 has 3000 good ranges ahead of its mismatched end tag, while story 33 is broken from
    // the start. Story 33 therefore tends to fail first, yet story 7 has to be the one named.
    QString slow;
    for (int i = 0; i < 3000; ++i)
        slow += range(QStringLiteral("word "));
    d.stories[7].body = paragraph(slow) + QStringLiteral("<Content>broken</Conten>");
    d.stories[33].body = QStringLiteral("<Content>broken</Conten>");
    const QString damaged = QDir(tmp.path()).filePath(QStringLiteral("damaged.idml"));
    ASSERT_TRUE(writeDocument(damaged, d));
    // Which thread finishes first varies from run to run, so a single pass could name the right
    // story by luck.
    for (int round = 0; round < 5; ++round) {
        reason.clear();
        EXPECT_EQ(VTLcidml_OpenIDML(damaged.toUtf8().constData(), &reason), nullptr);
        EXPECT_TRUE(reason.contains(QLatin1String("Stories/Story_s7.xml"))) << qPrintable(reason);
    }
}

// A document refused after many stories were read and handed to the converters: the refusal is the
// import's one error, naming the document and the reason, and no story of it is kept. The stories
// are long enough that their conversions are still queued when the refusal comes.
TEST(VTLIDMLHostileFilesTest, ARefusalAfterManyStoriesIsTheImportsErrorWhileTheirConversionsRun)
{
    QTemporaryDir tmp;
    Document d;
    QString body;
    // Bold on every second range keeps neighbouring ranges different. Two paragraphs of 400 ranges
    // in 60 stories give 48,000 ranges to convert.
    for (int i = 0; i < 400; ++i)
        body += range(QStringLiteral("word %1 ").arg(i), i % 2 ? QStringLiteral("FontStyle=\"Bold\"") : QString());
    for (int i = 0; i < 60; ++i)
        d.stories << Story{QStringLiteral("s%1").arg(i), paragraph(body) + paragraph(body)};
    const QString last = QStringLiteral("Stories/Story_s59.xml");
    struct Case
    {
        const char* name;
        // Called when the case's turn comes, so the large archives are not all held in memory at
        // once.
        std::function<QByteArray()> bytes;
        const char* reason;
    };
    const QList<Case> cases{
        {"the last story malformed",
         [&] {
             Document damaged = d;
             damaged.stories.last().body += QStringLiteral("<Content>broken</Conten>");
             QList<RawEntry> entries = storedDocument(damaged);
             return rawZip(entries);
         },
         "cannot be read"},
        {"the last story inflating past its header",
         [&] {
             QList<RawEntry> entries = storedDocument(d);
             // Drops story s59, the last entry, and the gigabyte entry takes its name and place.
             // The 59 stories before it stay valid and are read first in document order.
             entries.removeLast();
             RawEntry lying = gigabyteOfZeros(last);
             lying.size = 1000;
             entries << lying;
             return rawZip(entries);
         },
         "inflates beyond"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(tmp.path()).filePath(QStringLiteral("late.idml"));
        ASSERT_TRUE(VTLTest::writeFile(path, c.bytes()));
        // Repeated because the number of conversions still queued when the refusal arrives depends
        // on thread timing.
        for (int round = 0; round < 3; ++round) {
            const VTLIDMLImportResult result = VTLIDMLImportManager().parseIDMLFile(QUrl::fromLocalFile(path));
            ASSERT_EQ(result.errors.size(), 1);
            // Description and reason are joined, so the checks do not depend on which of the two
            // names the document or the story.
            const QString text = result.errors.first().localizedDescription() + QLatin1Char(' ') + result.errors.first().localizedFailureReason();
            EXPECT_TRUE(text.contains(QLatin1String("late.idml"))) << qPrintable(text);
            EXPECT_TRUE(text.contains(last)) << qPrintable(text);
            EXPECT_TRUE(text.contains(QLatin1String(c.reason))) << qPrintable(text);
            // The stories ahead of the damaged one were sound, but a refused document must not
            // deliver a part of itself.
            EXPECT_TRUE(result.stories.isEmpty());
        }
    }
}
