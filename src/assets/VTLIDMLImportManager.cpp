#include "assets/VTLIDMLImportManager.h"

#include "assets/VTLAsset.h"
#include "assets/VTLAssetBulkImportTask.h"
#include "assets/VTLAssetImporting.h"
#include "assets/VTLAssetTag.h"
#include "assets/VTLIDMLParser.h"
#include "assets/VTLTextAsset.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "graphics/VTLFont.h"
#include "foundation/VTLResources.h"
#include "model/VTLModelObject.h"
#include "model/VTLPersistenceManager.h"
#include "model/VTLStoredValue.h"
#include "platform/VTLDispatchQueue.h"
#include "text/VTLContentTextFormatList.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// The image kinds the image importer takes, by content.
bool idmlIsImportableImageFile(const QString& path)
{
    // Read from the descriptor checked to be a regular file: a pipe swapped in is never waited on.
    QFile file;
    if (!VTLFileSysOpenRegularFileForReading(path, file))
        return false;
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForData(&file);
    if (!type.isValid())
        return false;
    for (const QString& accepted : VTLImageAssetImporter::classInfo().mimeTypes) {
        if (accepted == QLatin1String("image/*")) {
            if (type.name().startsWith(QLatin1String("image/")))
                return true;
            for (const QString& parent : type.allAncestors())
                if (parent.startsWith(QLatin1String("image/")))
                    return true;
        } else if (type.inherits(accepted)) {
            return true;
        }
    }
    return false;
}

QUrl idmlLocalURLForLink(const QString& link)
{
    QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    if (url.scheme() == QLatin1String("file"))
        return QUrl::fromLocalFile(url.toLocalFile());
    return {};
}

VTLAssetTagPtr idmlTagFromRecord(const VTLcidml_Tag& record)
{
    if (record.name.isEmpty())
        return nullptr;
    quint64 order = 0;
    const QString name = VTLAssetTag::nameBySplittingTagName(record.name, &order);
    VTLAssetTagPtr tag;
    if (record.colorKind == 1 && !record.colorName.isEmpty()) {
        tag = VTLAssetTag::createWithCopyColorName(name, record.colorName);
    } else if (record.colorKind == 2) {
        for (double c : record.components)
            if (c == kVTLcidml_DoubleNone)
                return nullptr;
        tag = VTLAssetTag::create(name, QColor::fromRgbF(qBound(0.0, record.components[0], 1.0), qBound(0.0, record.components[1], 1.0),
                                                         qBound(0.0, record.components[2], 1.0)));
    } else {
        return nullptr;
    }
    tag->setOrder(order);
    return tag;
}

void idmlAddFile(QList<VTLIDMLImportedFile>& files, const VTLIDMLImportedFile& file)
{
    for (VTLIDMLImportedFile& present : files)
        if (present.url == file.url) {
            present.tag = file.tag;
            return;
        }
    files.append(file);
}

// Runs the work handed to it on a few of the pool's threads while the caller goes on; finish()
// joins in on the calling thread and returns when all of it has run. Half the cores at most: the
// reading thread and the rest of the program keep theirs (more helpers slowed the reading down
// more than they gained).
class IDMLStoryConverter
{
public:
    IDMLStoryConverter()
    {
        const int helpers = std::clamp(QThread::idealThreadCount() / 2, 1, 4);
        for (int h = 0; h < helpers; ++h)
            m_group.async(VTLDispatchQueue::global(), [this] { drain(true); });
    }
    ~IDMLStoryConverter() { finish(); }
    IDMLStoryConverter(const IDMLStoryConverter&) = delete;
    IDMLStoryConverter& operator=(const IDMLStoryConverter&) = delete;

    void add(std::function<void()> work)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_pending.push_back(std::move(work));
        }
        m_wake.notify_one();
    }
    void discardPending()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pending.clear();
    }
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_finished)
                return;
            m_finished = true;
        }
        m_wake.notify_all();
        drain(false);
        m_group.wait();
    }

private:
    void drain(bool waitForMore)
    {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                if (waitForMore && m_pending.empty() && !m_finished) {
                    VTLDispatchWaitScope waiting;
                    m_wake.wait(lock, [this] { return !m_pending.empty() || m_finished; });
                }
                if (m_pending.empty())
                    return;
                work = std::move(m_pending.front());
                m_pending.pop_front();
            }
            work();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_pending;
    bool m_finished = false;
    VTLDispatchGroup m_group;
};

} // namespace

bool VTLIDMLImportManager::isIDMLFileURL(const QUrl& url)
{
    return url.isLocalFile() && url.toLocalFile().endsWith(QLatin1String(".idml"), Qt::CaseInsensitive);
}

QString VTLIDMLImportManager::suggestedGroupNameForURL(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).completeBaseName();
}

QUrl VTLIDMLImportManager::packagedURLForLink(const QString& link, const QUrl& documentFolder, VTLError* error)
{
    auto refuse = [&] {
        VTLError::set(error, VTLError::assetImportingAssetNotFoundErrorForAssetPath(link));
        return QUrl();
    };
    // Only files on this machine: other schemes are never fetched.
    const QUrl written = idmlLocalURLForLink(link);
    if (written.isEmpty())
        return refuse();
    const QString path = written.toLocalFile();
    // Only regular files (never folders, devices or pipes, which would block the reading), and
    // only those whose content is an image we import.
    if (QFileInfo(path).isFile())
        return idmlIsImportableImageFile(path) ? written : refuse();
    // In "Links" beside the document, only under a plain last component.
    const QString name = written.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('\\')))
        return refuse();
    const QString beside = QDir(documentFolder.toLocalFile()).filePath(QStringLiteral("Links/") + name);
    if (QFileInfo(beside).isFile() && idmlIsImportableImageFile(beside))
        return QUrl::fromLocalFile(beside);
    return refuse();
}

VTLIDMLImportedStory VTLIDMLImportManager::storyFromTextAsset(const VTLcidml_TextAsset& story, VTLIDMLStyleContext& context,
                                                              bool softLineBreaks)
{
    VTLIDMLStoryState state;
    state.text = story.text;
    // The reader's runs are resolved already; a run based on another is flattened where it is
    // converted, so the list is not copied.
    state.runs.reserve(story.styles.size());
    for (const VTLcidml_StyleRun& run : story.styles)
        VTLIDMLAddStyleRun(run, state, context);
    VTLIDMLProcessStoryText(state, story.newLines, softLineBreaks);
    return {std::move(state.text), std::move(state.runs), std::nullopt};
}

VTLContentTextFormatListPtr VTLIDMLImportManager::formatListForStory(const VTLIDMLImportedStory& story)
{
    // The runs come sorted; the collapse takes them as they are, with no list of them first.
    VTLContentTextFormatRunArray runs;
    runs.reserve(story.runs.size());
    for (const VTLIDMLTextRun& run : story.runs)
        runs.push_back(VTLContentTextFormat::createFast(quint64(run.start), quint64(run.end), run.attributes));
    return VTLContentTextFormatList::collapsedListOfRuns(std::move(runs));
}

QString VTLIDMLImportManager::storedFormOverBounds(const VTLIDMLImportedStory& story)
{
    const qint64 entries = story.formats ? qint64(story.formats->children().size()) : qint64(story.runs.size());
    if (entries > kVTLPersistenceMaximumListEntries)
        return QStringLiteral("its formats would be a list of %1 entries, more than the %2 a list may hold")
            .arg(entries)
            .arg(kVTLPersistenceMaximumListEntries);
    // A short list is far within the other bounds (objects, bytes); a long one is measured as the
    // save would write it.
    constexpr qint64 kMeasuredFromEntries = 10000;
    if (!story.formats || entries < kMeasuredFromEntries)
        return {};
    const QByteArray written = story.formats->propertiesJSONData();
    if (written.size() > kVTLPersistenceMaximumSubtreeFileSize)
        return QStringLiteral("its formats would take more than the %1 MB a file of its kind may hold")
            .arg(kVTLPersistenceMaximumSubtreeFileSize >> 20);
    return VTLPersistenceStoredFormOverBounds(VTLStoredDocument(written));
}

VTLIDMLImportResult VTLIDMLImportManager::parseIDMLFile(const QUrl& url) const
{
    VTLIDMLImportResult result;
    result.source = url;
    if (!isIDMLFileURL(url))
        return result;
    QSet<QString> reported;
    std::mutex errorsLock;
    auto addError = [&](const VTLError& error) {
        // The same refusal once: a font missing from a thousand runs is one error.
        std::lock_guard<std::mutex> lock(errorsLock);
        const QString key = QString::number(error.code()) + QLatin1Char('\n') + error.localizedDescription();
        if (!reported.contains(key)) {
            reported.insert(key);
            result.errors << error;
        }
    };

    // Text. Stories are independent: each is converted, cut into paragraphs and given its
    // collapsed format list on the other cores while the reading goes on, so that the main thread
    // only wraps them in assets.
    VTLIDMLStyleContext context;
    context.reportError = addError;
    std::mutex convertedLock;
    std::map<size_t, VTLIDMLImportedStory> converted;
    VTLIDMLParser parser(url.toLocalFile());
    QString reason;
    bool opened = false;
    bool gridSet = false;
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath());
    // Each link's file or refusal, checked on the helpers while the last stories convert and
    // taken in the document's order afterwards.
    std::vector<std::pair<QUrl, VTLError>> linked;
    {
        IDMLStoryConverter converter;
        opened = parser.open(&reason, [&](size_t index, const VTLcidml_TextAsset& read, const VTLcidml_Preferences& preferences) {
            if (read.text.isNull())
                return;
            // Read before any story; set before the first conversion is handed on.
            if (!gridSet) {
                context.baselineGridSpacing = preferences.baselineGridSpacing;
                gridSet = true;
            }
            // The conversion holds its own copy of what it reads (the text and the styles are
            // shared, not copied): a refusal later in the document frees the reader's stories
            // while conversions may still run.
            auto story = std::make_shared<const VTLcidml_TextAsset>(
                VTLcidml_TextAsset{read.identifier, read.text, read.styles, std::nullopt, read.newLines, 0});
            converter.add([&, index, story] {
                VTLIDMLImportedStory imported = storyFromTextAsset(*story, context, shouldIncludeSoftLinebreaks);
                if (imported.text.isEmpty())
                    return;
                imported.formats = formatListForStory(imported);
                // What the import takes, the project must reopen: a story whose text asset would be
                // over the bounds of the files it is kept in is refused, by name.
                if (const QString over = storedFormOverBounds(imported); !over.isEmpty()) {
                    addError(VTLAsset::importErrorForFile(
                        url, VTLLocalizedFormat(QStringLiteral("ErrorIDMLStoryOverStoredBoundsReasonFmt"),
                                                QStringLiteral("ErrorsLocalizable"), {story->identifier.left(200), over})));
                    return;
                }
                std::lock_guard<std::mutex> lock(convertedLock);
                converted.emplace(index, std::move(imported));
            });
        });
        // A refused document's stories are of no use: what is still queued is dropped.
        if (!opened)
            converter.discardPending();
        if (opened) {
            const std::vector<VTLcidml_Image>& images = parser.parsedImages();
            linked.resize(images.size());
            constexpr size_t kLinksPerTask = 32;
            for (size_t from = 0; from < images.size(); from += kLinksPerTask)
                converter.add([&, from] {
                    for (size_t i = from; i < std::min(images.size(), from + kLinksPerTask); ++i)
                        if (!images[i].link.isEmpty())
                            linked[i].first = packagedURLForLink(images[i].link, folder, &linked[i].second);
                });
        }
        converter.finish();
    }
    if (!opened) {
        result.errors = {VTLAsset::importErrorForFile(url, reason)};
        return result;
    }
    // The stories some frame shows, with their tags (both final now), in the document's order.
    const std::vector<VTLcidml_TextAsset>& stories = parser.parsedTextAssets();
    for (auto& [index, story] : converted) {
        if (index >= stories.size() || stories[index].count <= 0)
            continue;
        story.tag = stories[index].tag;
        result.stories << std::move(story);
    }

    // Linked images.
    const std::vector<VTLcidml_Image>& images = parser.parsedImages();
    for (size_t i = 0; i < images.size(); ++i) {
        if (images[i].link.isEmpty())
            continue;
        const auto& [file, error] = linked[i];
        if (file.isEmpty()) {
            addError(error);
            continue;
        }
        idmlAddFile(result.files, VTLIDMLImportedFile{file, images[i].tag});
    }

    // Fonts the document names that are installed: their files.
    if (shouldImportParsedFonts)
        for (const VTLcidml_Font& font : parser.parsedFonts()) {
            const QString name = VTLIDMLPostScriptNameForIDMLName(font.name);
            if (name.isEmpty())
                continue;
            if (const VTLFont installed = VTLFont::fontWithName(name, 12); installed && installed.face())
                idmlAddFile(result.files, VTLIDMLImportedFile{QUrl::fromLocalFile(installed.face()->file), std::nullopt});
        }

    // The fonts packaged beside the document: TrueType and OpenType files of "Document fonts",
    // its own entries only, links not followed.
    if (shouldImportPackagedFonts) {
        const QDir fonts(QDir(folder.toLocalFile()).filePath(QStringLiteral("Document fonts")));
        const QFileInfo fontsInfo(fonts.path());
        if (fontsInfo.isDir() && !fontsInfo.isSymLink()) {
            const QStringList importable = VTLFontAssetImporter::classInfo().mimeTypes.filter(QStringLiteral("font/"));
            static const QMimeDatabase database;
            for (const QFileInfo& entry : fonts.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
                if (entry.isSymLink() || !entry.isFile())
                    continue;
                const QMimeType type = database.mimeTypeForFile(entry.filePath(), QMimeDatabase::MatchExtension);
                // By name, as the font importer chooses (".otf" alone also names office templates).
                const QString suffix = entry.suffix().toLower();
                bool take = suffix == QLatin1String("ttf") || suffix == QLatin1String("otf");
                for (const QString& kind : importable)
                    take = take || type.inherits(kind);
                if (take)
                    idmlAddFile(result.files, VTLIDMLImportedFile{QUrl::fromLocalFile(entry.filePath()), std::nullopt});
            }
        }
    }
    return result;
}

void VTLIDMLImportManager::parseIDMLFileInBackground(const QUrl& url, std::function<void(const VTLIDMLImportResult&)> finished) const
{
    const VTLIDMLImportManager settings = *this;
    VTLManagedDispatchQueue::globalQueue().enqueueBlock([settings, url, finished](VTLManagedDispatchQueue&) {
        auto result = std::make_shared<VTLIDMLImportResult>(settings.parseIDMLFile(url));
        VTLDispatchQueue::main().async([result, finished] {
            if (finished)
                finished(*result);
        });
    });
}

VTLAssetPtr VTLIDMLImportResult::makeTextAsset(int index) const
{
    if (index < 0 || index >= stories.size())
        return nullptr;
    const VTLIDMLImportedStory& story = stories.at(index);
    auto asset = VTLModelObject::create<VTLTextAsset>();
    // A list is one asset's alone: the one made by the reading goes to the first asset.
    VTLContentTextFormatListPtr list = std::exchange(story.formats, nullptr);
    asset->setTextFormatList(list ? list : VTLIDMLImportManager::formatListForStory(story));
    asset->setTextContent(story.text);
    asset->setCopyOnWrite(true);
    if (story.tag)
        if (auto tag = idmlTagFromRecord(*story.tag))
            asset->setValue(kVTLAssetTagsKey, QVariantList{VTLVariantFromObject(tag)});
    asset->setTitle(asset->abbreviation());
    return asset;
}

std::shared_ptr<VTLAssetImportGroup> VTLIDMLImportResult::makeImportGroupWithAssets(const QList<VTLAssetPtr>& assets) const
{
    VTLAssetImportGroup::UrlsAndTags files;
    for (const VTLIDMLImportedFile& file : this->files) {
        QList<VTLAssetTagPtr> tags;
        if (file.tag)
            if (auto tag = idmlTagFromRecord(*file.tag))
                tags << tag;
        files.insert(file.url, tags);
    }
    return VTLAssetImportGroup::importGroupWithUrlsAndTags(files, assets, VTLIDMLImportManager::suggestedGroupNameForURL(source));
}

std::shared_ptr<VTLAssetImportGroup> VTLIDMLImportResult::makeImportGroup() const
{
    QList<VTLAssetPtr> assets;
    for (int i = 0; i < stories.size(); ++i)
        assets << makeTextAsset(i);
    return makeImportGroupWithAssets(assets);
}
