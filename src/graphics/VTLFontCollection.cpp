/*
 * Registers queued font files with Qt and fontconfig and keeps the application's font collection
 * in step with them. Adding a file only queues its path and arms a delayed task; registrationPass
 * later loads what is new, adds its faces to the collection if that exists, and arms a second task
 * that announces the change. Locks are taken in the order registration, shared, publication, with
 * readLock innermost, and new code has to keep that order to avoid a deadlock. Notifications are
 * posted with none of these locks held by the posting function.
 */
#include "graphics/VTLFontCollection.h"

#include "graphics/VTLFontPostScriptAliases.h"

#include "graphics/VTLFontCollator.h"
#include "graphics/VTLFontManager.h"
#include "platform/VTLNotificationCenter.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <condition_variable>

const QString kVTLAppConstantsAppFontCollectionName = QStringLiteral("quillmere");
const QString kVTLFontCollectionDidChangeNotification = QStringLiteral("NSFontCollectionDidChangeNotification");
const QString kVTLFontCollectionNameKey = QStringLiteral("NSFontCollectionName");

namespace {

// Two files that hold the same family and PostScript name share one entry in the collection.
struct Descriptor
{
    QString family;
    QString postScriptName;
    bool operator==(const Descriptor& o) const { return family == o.family && postScriptName == o.postScriptName; }
};

void registrationPass();
void publish();

// A semaphore with a count of one whose release without a holder does nothing (so an unbalanced
// unlock of the shared font manager cannot raise the count above one).
class BinaryLock
{
public:
    // Has no notion of an owning thread: release may come from another thread, and a second
    // acquire by the holder waits for itself.
    void acquire()
    {
        std::unique_lock guard(m_mutex);
        m_free.wait(guard, [this] { return !m_held; });
        m_held = true;
    }
    void release()
    {
        std::lock_guard guard(m_mutex);
        if (!m_held)
            return;
        m_held = false;
        m_free.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_held = false;
};

struct State
{
    BinaryLock registrationLock;
    BinaryLock sharedLock;
    BinaryLock publicationLock;

    // Guarded by the registration lock. Every URL ever queued, in queueing order.
    QStringList paths;
    // Mirrors `paths` for a quick duplicate test; the two are changed together.
    QSet<QString> queued;
    QSet<QString> registered;

    // Guarded by the shared font manager lock.
    bool exists = false;
    // `exists` and this list are written with both the shared lock and readLock held, so holding
    // either one is enough to read them.
    QList<Descriptor> descriptors;

    // Guarded by the publication lock.
    bool shown = false;

    // A copy of the collection's families for readers that take no lock.
    std::mutex readLock;
    QSet<QString> families;

    std::atomic<int> passes{0};
    std::atomic<int> publications{0};

    VTLFontCollator registrationTask{[] { registrationPass(); }};
    VTLFontCollator publicationTask{[] { publish(); }};
};

State& state()
{
    // Allocated once and not destroyed, so the locks and tasks stay valid for code that still runs
    // while the program exits.
    static State* s = new State;
    return *s;
}

void requestPublication()
{
    State& s = state();
    // Taking and releasing the lock waits for a publication in progress to finish its update
    // before the next is armed. Requests within two seconds of each other merge into one.
    s.publicationLock.acquire();
    s.publicationLock.release();
    s.publicationTask.arm(2.0);
}

void publish()
{
    State& s = state();
    s.publicationLock.acquire();
    const bool exists = [&] {
        std::lock_guard guard(s.readLock);
        return s.exists;
    }();
    if (exists) {
        s.shown = true;
        ++s.publications;
    }
    // Released before posting, so that an observer may call VTLFontApplicationCollectionIsShown,
    // which takes this lock.
    s.publicationLock.release();
    if (exists) {
        VTLNotificationCenter::defaultCenter().post(kVTLFontCollectionDidChangeNotification, nullptr,
                                                    {{kVTLFontCollectionNameKey, kVTLAppConstantsAppFontCollectionName}});
    }
}

QSet<QString> applicationSetFiles()
{
    QSet<QString> files;
    // The set belongs to fontconfig and must not be destroyed here. It is null when no application
    // fonts are registered, which gives an empty result.
    FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            files.insert(QString::fromUtf8(reinterpret_cast<char*>(file)));
    }
    return files;
}

// Qt's font database clears fontconfig's application fonts whenever it changes and adds back only
// its own; so once Qt has rebuilt its database, every file registered here is made sure of in
// fontconfig again.
void ensureRegisteredWithFontconfig(const QSet<QString>& paths)
{
    (void)QFontDatabase().families();  // lets Qt rebuild now, not in the middle of a lookup
    const QSet<QString> present = applicationSetFiles();
    for (const QString& path : paths) {
        if (!present.contains(path))
            FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.toUtf8().constData()));
    }
}

void registrationPass()
{
    State& s = state();
    bool changed = false;
    QList<VTLFontFace> registeredFaces;
    s.registrationLock.acquire();
    ++s.passes;
    for (const QString& path : std::as_const(s.paths)) {
        if (s.registered.contains(path))
            continue;  // registered before: this registration fails and is passed over
        const QList<VTLFontFace> faces = VTLFontFacesOfFile(path);
        // The path is not marked as registered, so a file that cannot be read yet is tried again
        // in each later pass.
        if (faces.isEmpty())
            continue;
        const bool withQt = QFontDatabase::addApplicationFont(path) >= 0;
        const bool withFontconfig =
            FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.toUtf8().constData()));
        // Success with either library is enough.
        if (!withQt && !withFontconfig)
            continue;
        s.registered.insert(path);
        registeredFaces.append(faces);
        changed = true;
        // Taken per file, so a holder of the shared font manager delays the pass only at this
        // point, and others can get the lock between files.
        s.sharedLock.acquire();
        if (s.exists) {
            QList<Descriptor> added;
            for (const VTLFontFace& face : faces) {
                const Descriptor d{face.family(), face.postScriptName};
                // `added` is checked as well, because one file may hold the same descriptor twice.
                if (!s.descriptors.contains(d) && !added.contains(d))
                    added.append(d);
            }
            if (!added.isEmpty()) {
                {
                    std::lock_guard guard(s.readLock);
                    s.descriptors.append(added);
                    for (const Descriptor& d : added)
                        s.families.insert(d.family);
                }
                requestPublication();
            }
        }
        s.sharedLock.release();
    }
    if (changed)
        ensureRegisteredWithFontconfig(s.registered);
    s.registrationLock.release();
    // The registration lock is free by now, so an observer may queue further files. The snapshot
    // is invalidated before the notification, so that observers who look up a face find the new
    // ones.
    if (changed) {
        VTLFontInvalidateFaceDatabase();
        VTLFontRegisterPostScriptAliasesForFaces(registeredFaces);
        VTLNotificationCenter::defaultCenter().post(kVTLFontSetChangedNotification);
    }
}

} // namespace

void VTLFontCreateApplicationCollection()
{
    // Launch time: the system faces the web engine is told about by PostScript name.
    VTLFontRegisterPostScriptAliasesForSystemFonts();
    State& s = state();
    s.sharedLock.acquire();
    {
        std::lock_guard guard(s.readLock);
        s.exists = true;
    }
    requestPublication();
    s.sharedLock.release();
}

void VTLFontDeleteApplicationCollection()
{
    State& s = state();
    s.sharedLock.acquire();
    s.publicationLock.acquire();
    s.shown = false;
    s.publicationLock.release();
    s.sharedLock.release();
}

bool VTLFontAddFontFileToCollection(const QUrl& fontFileURL, bool immediately)
{
    if (fontFileURL.isEmpty())
        return true;
    State& s = state();
    s.registrationLock.acquire();
    const QString path = fontFileURL.isLocalFile() ? fontFileURL.toLocalFile() : fontFileURL.toString();
    // A known path is not queued twice, but the call still arms a pass, which retries files that
    // failed before.
    if (!s.queued.contains(path)) {
        s.queued.insert(path);
        s.paths.append(path);
    }
    s.registrationLock.release();
    // Arming again before the pass has run moves its deadline, so files added in a quick burst are
    // registered together.
    s.registrationTask.arm(immediately ? 0.2 : 3.0);
    return true;
}

void VTLFontLockSharedFontManager()
{
    // While this is held, the same thread must not create or delete the collection, since both
    // take this lock.
    state().sharedLock.acquire();
}

void VTLFontUnlockSharedFontManager()
{
    state().sharedLock.release();
}

bool VTLFontIsFontInAppFontCollection(const VTLFont& font)
{
    if (!font)
        return false;
    State& s = state();
    std::lock_guard guard(s.readLock);
    // Membership goes by family, so an installed face whose family name is also in the collection
    // counts too. Only readLock is taken, which makes the call possible while the shared font
    // manager is locked.
    return s.exists && s.families.contains(font.familyName());
}

QString VTLFontGetFamilyNameForFontInAppFontCollection(const VTLFont& font)
{
    return font.familyName();
}

bool VTLFontApplicationCollectionExists()
{
    std::lock_guard guard(state().readLock);
    return state().exists;
}

bool VTLFontApplicationCollectionIsShown()
{
    State& s = state();
    s.publicationLock.acquire();
    const bool shown = s.shown;
    s.publicationLock.release();
    return shown;
}

QStringList VTLFontApplicationCollectionFamilies()
{
    std::lock_guard guard(state().readLock);
    QStringList families = state().families.values();
    // A QSet has no fixed order; sorting gives callers a stable list.
    families.sort();
    return families;
}

// Counts every pass begun, even one that registers nothing, whereas publications count only when
// the collection exists.
int VTLFontRegistrationPassCount() { return state().passes; }
int VTLFontPublicationCount() { return state().publications; }
