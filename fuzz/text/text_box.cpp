// A stored text box as a project package holds it (untrusted JSON): read through the model
// storage (migration, range, font and colour decoding), then its display font, its format
// attributes, its styles, the reads and writes the inspector makes (also selection-bound ones) and
// the write back. Stored captions are read through the same class registry.
#include "model/VTLModelStorage.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormatTextBox.h"
#include "text/VTLContentTextStyleTextBox.h"
#include "text/VTLTextClasses.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VTLTextRegisterClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), int(size));
    const auto box = std::dynamic_pointer_cast<VTLContentTextBox>(VTLStorageObjectFromData(json, "fuzz"));
    if (!box)
        return 0;
    (void)box->boxFont();
    (void)box->containsText();
    (void)VTLContentTextFormatForTextBoxBaseAttributes(*box);
    (void)VTLContentTextStyleDeriveStylesFromFormatListIncludingBoxBase(*box);
    (void)box->possibleInspectorBindings();
    (void)box->tabItems();
    // Selection-bound reads and writes over whatever range was stored (no editing operation).
    box->setSelectedTextRange({5, 1000});
    box->setSelectedParagraphs({});
    for (const char* key : {"textColor", "font", "linkURL", "linkActive", "linkEditable", "textAlignment", "textLineSpacing"})
        (void)box->valueForKey(QLatin1String(key));
    box->setValue(QStringLiteral("linkURL"), QStringLiteral("http://example.org/"));
    box->setValue(QStringLiteral("textColor"), QColor(Qt::red));
    box->setValue(QStringLiteral("textContentLeftPadding"), 1e300);
    box->setValue(QStringLiteral("textContentTopPadding"), 7.5);
    box->setValue(QStringLiteral("textBoxIDMLStyles4"), true);
    box->setValue(QStringLiteral("font"), QVariantMap{{QStringLiteral("font-name"), QStringLiteral("DejaVuSans")},
                                                      {QStringLiteral("font-size"), 72.0}});
    (void)box->propertiesJSONData();
    return 0;
}
