#include "graphics/VTLFontPostScriptAliases.h"

#include "graphics/VTLFontLookup.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <algorithm>
#include <QMutex>
#include <QSet>

namespace {

struct Aliases
{
    QMutex lock;
    QSet<QString> names;
    QString rules;                // every rule so far, to load again into a new configuration
    FcConfig* loadedInto = nullptr;
};

Aliases& aliases()
{
    static Aliases a;
    return a;
}

bool load(const QString& rules)
{
    const QByteArray document = QStringLiteral("<?xml version=\"1.0\"?><fontconfig>%1</fontconfig>").arg(rules).toUtf8();
    return FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(document.constData()), FcTrue);
}

// Names come from font files (a project's fonts are outside input): escaped for the XML text.
QString xmlText(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&apos;"));
}

QString aliasRule(const VTLFontFace& face)
{
    return QStringLiteral("<match target=\"pattern\"><test name=\"family\"><string>%1</string></test>"
                          "<edit name=\"family\" mode=\"assign_replace\" binding=\"strong\"><string>%2</string></edit>"
                          "<edit name=\"weight\" mode=\"assign\" binding=\"strong\"><int>%3</int></edit>"
                          "<edit name=\"slant\" mode=\"assign\" binding=\"strong\"><int>%4</int></edit>"
                          "<edit name=\"width\" mode=\"assign\" binding=\"strong\"><int>%5</int></edit></match>")
        .arg(xmlText(face.postScriptName), xmlText(face.family()))
        .arg(face.weight)
        .arg(face.slant)
        .arg(face.width);
}

// Control characters cannot stand in XML 1.0 text (one such name would void the whole batch).
bool writableInXML(const QString& text)
{
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF; });
}

// A face the web engine is told about by PostScript name (VTLFontWebkitFamilyNameForFont).
bool namedByPostScriptName(const VTLFontFace& face)
{
    if (face.postScriptName.isEmpty() || face.family().isEmpty() || face.postScriptName == face.family())
        return false;
    if (!writableInXML(face.postScriptName) || !writableInXML(face.family()))
        return false;
    return VTLFontWebkitFamilyNameForFont(VTLFont(face, 12)) == face.postScriptName;
}

} // namespace

int VTLFontRegisterPostScriptAliasesForFaces(const QList<VTLFontFace>& faces)
{
    Aliases& a = aliases();
    QMutexLocker guard(&a.lock);
    // A configuration built anew (fontconfig re-initialised) has lost the rules loaded before.
    if (a.loadedInto && a.loadedInto != FcConfigGetCurrent() && !a.rules.isEmpty())
        load(a.rules);
    a.loadedInto = FcConfigGetCurrent();
    QString rules;
    int added = 0;
    for (const VTLFontFace& face : faces) {
        if (a.names.contains(face.postScriptName) || !namedByPostScriptName(face))
            continue;
        rules += aliasRule(face);
        a.names.insert(face.postScriptName);
        ++added;
    }
    if (!added || !load(rules))
        return 0;
    a.rules += rules;
    return added;
}

void VTLFontRegisterPostScriptAliasesForSystemFonts()
{
    QList<VTLFontFace> faces;
    for (const QSharedPointer<const VTLFontFace>& face : VTLFontAllFaces())
        faces.append(*face);
    VTLFontRegisterPostScriptAliasesForFaces(faces);
}
