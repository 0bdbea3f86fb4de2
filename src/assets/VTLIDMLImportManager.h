// IDML documents become assets. VTLIDMLImportManager reads one document (VTLIDMLParser over our
// reader) off the main thread and gives plain results: per story its text and format runs, the
// linked images found (at their written path, else in "Links" beside the document) and the fonts
// of its "Document fonts" folder, each with its tag, and the errors. The main thread turns the
// result into a VTLAssetImportGroup (text assets made there, where model objects may be made),
// named after the document, which the bulk import brings into the project.
//
// A document that cannot be read gives error 31639 naming it and the reason; a link that is
// missing or is no importable image file (a folder, a device, a pipe, a text file, another
// scheme) gives 31640 naming the link; a font missing in the style runs gives 31638 once. A story
// whose text asset would be over the bounds a project's files are read with gives 31639 naming it,
// and only that story is left out.
#pragma once

#include "assets/VTLAsset.h"
#include "assets/VTLIDMLReader.h"
#include "assets/VTLIDMLStoryText.h"
#include "foundation/VTLError.h"

#include <QList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class VTLAssetImportGroup;
class VTLContentTextFormatList;
class VTLIDMLParser;

struct VTLIDMLImportedStory
{
    QString text;
    std::vector<VTLIDMLTextRun> runs;
    std::optional<VTLcidml_Tag> tag;
    // The runs as the text asset's collapsed format list, made by the reading (a list belonging
    // to no document yet, so any thread may make it). It goes to the first asset made of the
    // story (main thread); null: made with the asset.
    mutable std::shared_ptr<VTLContentTextFormatList> formats;
};

struct VTLIDMLImportedFile
{
    QUrl url;
    std::optional<VTLcidml_Tag> tag;
};

struct VTLIDMLImportResult
{
    QUrl source;
    QList<VTLIDMLImportedStory> stories;
    QList<VTLIDMLImportedFile> files;  // each URL once; a later entry's tag wins
    QList<VTLError> errors;

    // The group named after the document: its files with their tags and a text asset per story.
    // Main thread.
    std::shared_ptr<VTLAssetImportGroup> makeImportGroup() const;
    // The same in steps, so that a long document never holds the main thread: the text asset of
    // one story, then the group of the files with the assets made.
    VTLAssetPtr makeTextAsset(int story) const;
    std::shared_ptr<VTLAssetImportGroup> makeImportGroupWithAssets(const QList<VTLAssetPtr>& assets) const;
};

class VTLIDMLImportManager
{
public:
    // A local file named ".idml".
    static bool isIDMLFileURL(const QUrl& url);
    // The folder name for a document: its file name without the extension.
    static QString suggestedGroupNameForURL(const QUrl& url);

    bool shouldImportPackagedFonts = true;
    bool shouldImportParsedFonts = false;
    bool shouldIncludeSoftLinebreaks = false;

    // Reads the document on the calling thread (never the main thread in the program).
    VTLIDMLImportResult parseIDMLFile(const QUrl& url) const;
    // Reads on the global managed queue and reports on the main thread.
    void parseIDMLFileInBackground(const QUrl& url, std::function<void(const VTLIDMLImportResult&)> finished) const;

    // A story's text and runs, as the text job makes them (any thread); its tag, set while the
    // document is still read, is not read here.
    static VTLIDMLImportedStory storyFromTextAsset(const VTLcidml_TextAsset& story, VTLIDMLStyleContext& context,
                                                   bool softLineBreaks);
    // The collapsed format list of a story's runs (any thread: the list belongs to no document).
    static std::shared_ptr<VTLContentTextFormatList> formatListForStory(const VTLIDMLImportedStory& story);
    // Why the text asset of a converted story could not be kept by a project (its files would be
    // over the bounds a package's files are read with: list entries, objects, bytes), else empty.
    static QString storedFormOverBounds(const VTLIDMLImportedStory& story);
    // The file a link names: the written path, else the file of its name in "Links" beside the
    // document; only regular files that are importable images. Null with the error otherwise.
    static QUrl packagedURLForLink(const QString& link, const QUrl& documentFolder, VTLError* error);
};
