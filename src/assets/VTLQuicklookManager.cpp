#include "assets/VTLQuicklookManager.h"

#include "foundation/VTLFileSys.h"
#include "foundation/VTLNotifications.h"
#include "model/VTLDocument.h"
#include "platform/VTLNotificationCenter.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/stat.h>

namespace {

struct QuicklookDocumentManager
{
    std::shared_ptr<VTLQuicklookManager> manager;
    std::shared_ptr<VTLObserverToken> closing;
};

QHash<const VTLDocument*, QuicklookDocumentManager>& quicklookManagersByDocument()
{
    static QHash<const VTLDocument*, QuicklookDocumentManager> managers;
    return managers;
}

// A path that is a folder of its own, not a link to one.
bool quicklookIsPlainFolder(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

QString VTLQuicklookManager::processPreviewFolder()
{
    // Made once per process with a name nobody can guess beforehand, readable by its owner only;
    // removed with its contents when the process ends (a static object, so that its destructor runs
    // at exit).
    static QTemporaryDir folder(QDir(VTLTemporaryDirectory()).filePath(QStringLiteral("vtl-quicklook-XXXXXX")));
    static const bool restricted = folder.isValid()
        && QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return restricted && quicklookIsPlainFolder(folder.path()) ? folder.path() : QString();
}

VTLQuicklookManager::VTLQuicklookManager() : VTLQuicklookManager(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()) {}

VTLQuicklookManager::VTLQuicklookManager(const QString& folderName)
{
    const QString base = processPreviewFolder();
    if (!base.isEmpty())
        m_cacheURL = QUrl::fromLocalFile(QDir(base).filePath(folderName));
}

VTLQuicklookManager::~VTLQuicklookManager()
{
    const QString path = m_cacheURL.toLocalFile();
    if (!path.isEmpty() && quicklookIsPlainFolder(path))
        QDir(path).removeRecursively();  // links inside are removed, never followed
}

std::shared_ptr<VTLQuicklookManager> VTLQuicklookManager::managerForDocument(VTLDocument* document)
{
    if (!document)
        return nullptr;
    auto& managers = quicklookManagersByDocument();
    auto found = managers.find(document);
    if (found != managers.end())
        return found->manager;
    static const QRegularExpression safeName(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    const QString identifier = document->identifier();
    const QString name = QStringLiteral("document-")
                         + (safeName.match(identifier).hasMatch() ? identifier : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    QuicklookDocumentManager entry;
    entry.manager.reset(new VTLQuicklookManager(name));
    entry.closing = std::make_shared<VTLObserverToken>(VTLNotificationCenter::defaultCenter().addObserver(VTLDocumentWillCloseNotification, document, [document](const VTLNotification&) {
        // Dropping the manager removes its folder (a preview still shown keeps it until it lets go).
        quicklookManagersByDocument().remove(document);
    }));
    const auto manager = entry.manager;
    managers.insert(document, entry);
    return manager;
}

std::optional<VTLQuicklookItem> VTLQuicklookManager::quicklookItemForAsset(const VTLAssetPtr& asset) const
{
    const auto renderer = VTLQuicklookRenderer::rendererForAsset(asset);
    if (!renderer)
        return std::nullopt;
    return renderer->quicklookItemWithCacheURL(m_cacheURL);
}

bool VTLQuicklookPageIsFresh(const QString& page)
{
    return VTLFileSysSecondsSinceLastModificationOfFileAtPath(page) <= kVTLQuicklookPageReuseSeconds;
}

bool VTLQuicklookWritePage(const QUrl& folder, const QString& page, const QString& html)
{
    const QString path = folder.toLocalFile();
    if (path.isEmpty() || html.isNull())
        return false;
    if (!quicklookIsPlainFolder(path) && !(QDir().mkpath(path) && quicklookIsPlainFolder(path)))
        return false;
    // Written aside and renamed over: a link at the page's name is replaced, not written through.
    QSaveFile file(page);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(html.toUtf8());
    return file.commit();
}
