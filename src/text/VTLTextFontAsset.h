// What the rich text needs of a document's font assets (the asset library implements it): the
// face name under which text is formatted with the asset (`globalIdentifier`) and the full font
// name shown as its title. The text library never links the asset library; callers hand in the
// assets of the document.
#pragma once

#include <QList>
#include <QString>
#include <memory>

class VTLTextFontAsset
{
public:
    virtual ~VTLTextFontAsset() = default;
    virtual QString globalIdentifier() const = 0;
    virtual QString fullFontName() const = 0;
};

using VTLTextFontAssetPtr = std::shared_ptr<const VTLTextFontAsset>;
using VTLTextFontAssetList = QList<VTLTextFontAssetPtr>;
