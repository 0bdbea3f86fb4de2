// VTLIDMLParser: one IDML document opened with our reader (VTLIDMLReader.h), its lists handed out
// while it is open. Opening is serialised process-wide; one thread uses a parser at a time.
#pragma once

#include "assets/VTLIDMLReader.h"

#include <QString>

class VTLIDMLParser
{
public:
    explicit VTLIDMLParser(const QString& path) : m_path(path) {}
    ~VTLIDMLParser() { close(); }
    VTLIDMLParser(const VTLIDMLParser&) = delete;
    VTLIDMLParser& operator=(const VTLIDMLParser&) = delete;

    QString path() const { return m_path; }
    // Reads the document (the path's UTF-8 bytes as they are); nothing when open already. False
    // with the reason when the document is refused. `storyRead` is given each story as it is read.
    bool open(QString* reason = nullptr, const VTLcidml_StoryReadHandler& storyRead = {});
    void close();
    bool isOpen() const { return m_file != nullptr; }
    const VTLcidml_File* fileHandler() const { return m_file; }

    // Empty (null for the preferences) while closed.
    const std::vector<VTLcidml_Font>& parsedFonts() const { return VTLcidml_GetUsedFonts(m_file); }
    const std::vector<VTLcidml_Image>& parsedImages() const { return VTLcidml_GetUsedImages(m_file); }
    const std::vector<VTLcidml_TextAsset>& parsedTextAssets() const { return VTLcidml_GetUsedTextAssets(m_file); }
    const VTLcidml_Preferences* parsedPreferences() const { return VTLcidml_GetPreferences(m_file); }

private:
    QString m_path;
    VTLcidml_File* m_file = nullptr;
};
