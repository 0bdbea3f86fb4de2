/*
 * Builds a font record from text attributes, keeps the set of box identifiers that refer to it,
 * and converts it to and from JSON. Computed and loaded hashes both enter through setFmtMd5Hash,
 * which rounds them with storableHash, so the two can be compared directly. No resolved font
 * object is held: the record keeps names and two style flags, and font() does the lookup again on
 * each call. The box set is independent of the rest, so configuring a record anew leaves its boxes
 * and its identifier as they were.
 */
#include "graphics/VTLTrackedFont.h"

#include "foundation/VTLFileSys.h"
#include "foundation/VTLWholeNumber.h"
#include "graphics/VTLFontLookup.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace {

const QString kTrackedFontClassName = QStringLiteral("VTLTrackedFont");
const QString kTrackedFontClassKey = QStringLiteral("___objc_cls_name");
const QString kIdentifierKey = QStringLiteral("identifier");
const QString kModelVersionKey = QStringLiteral("modelVersion");
const QString kFontNameKey = QStringLiteral("fontName");
const QString kPostscriptNameKey = QStringLiteral("postscriptName");
const QString kBoldKey = QStringLiteral("bold");
const QString kItalicKey = QStringLiteral("italic");
const QString kHashKey = QStringLiteral("fmtMd5Hash");
const QString kBoxesKey = QStringLiteral("affectedBoxIdentifiers");

bool storedBool(const QJsonValue& v)
{
    return v.isBool() ? v.toBool() : v.toDouble() != 0;
}

} // namespace

VTLTrackedFont::VTLTrackedFont() : m_identifier(QStringLiteral("id-") + VTLUUIDString()) {}

quint64 VTLTrackedFont::storableHash(quint64 hash)
{
    // Rounded to the nearest double, as a JSON reader sees it; 2^64 itself does not fit.
    const double d = double(hash);
    // Converting 2^64 back to quint64 would be undefined, so it becomes the largest double below
    // it, 2^64 - 2048. Hashes from 2^64 - 1024 up round to 2^64 and end here. Smaller ones change
    // only by rounding: 2^53 + 1 becomes 2^53. Applying the function twice gives the same value as
    // once.
    return d >= 18446744073709551616.0 ? 0xFFFFFFFFFFFFF800ull : quint64(d);
}

void VTLTrackedFont::setFmtMd5Hash(quint64 hash)
{
    m_hash = storableHash(hash);
}

quint64 VTLTrackedFont::md5BasedHash(const QVariantMap& dictionary)
{
    // No attributes give 0, the value a new record also starts with, rather than the MD5 of an
    // empty text.
    if (dictionary.isEmpty())
        return 0;
    QString text;
    text.reserve(200);
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it)  // QVariantMap is key-sorted
        text += it.key() + QLatin1Char(':') + it.value().toString() + QLatin1Char(':');
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
    // The sum is 64 bits wide, so four signed 32-bit words cannot overflow it. A negative sum
    // wraps to the top of the unsigned range: -5 becomes 2^64 - 5, which storableHash then turns
    // into 2^64 - 2048.
    qint64 sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += qint32(qFromLittleEndian<quint32>(digest.constData() + 4 * i));
    return quint64(sum);
}

VTLTrackedFontPtr VTLTrackedFont::fromStorageDictionary(const QJsonObject& dictionary)
{
    if (dictionary.value(kTrackedFontClassKey).toString() != kTrackedFontClassName)
        return nullptr;
    auto font = std::make_shared<VTLTrackedFont>();
    // Without a stored string the record keeps the fresh identifier its constructor made.
    if (dictionary.value(kIdentifierKey).isString())
        font->m_identifier = dictionary.value(kIdentifierKey).toString();
    font->m_fontName = dictionary.value(kFontNameKey).toString();
    font->m_postscriptName = dictionary.value(kPostscriptNameKey).toString();
    font->m_bold = storedBool(dictionary.value(kBoldKey));
    font->m_italic = storedBool(dictionary.value(kItalicKey));
    // The font's identity: an entry whose hash is no whole number of 64 bits is not read.
    const QJsonValue hash = dictionary.value(kHashKey);
    // A missing or null hash is accepted and leaves 0; only a value that is present but unusable
    // rejects the entry.
    if (!hash.isUndefined() && !hash.isNull()) {
        const std::optional<quint64> checked = VTLWholeNumber<quint64>(hash);
        if (!checked)
            return nullptr;
        font->setFmtMd5Hash(*checked);
    }
    for (const QJsonValue& box : dictionary.value(kBoxesKey).toArray()) {
        if (box.isString())
            font->m_boxes.insert(box.toString());
    }
    return font;
}

QJsonObject VTLTrackedFont::propertiesJSONDictionary() const
{
    // QSet has no defined order, so the identifiers are sorted to give the same JSON for the same
    // set.
    QStringList boxes = m_boxes.values();
    boxes.sort();
    // The conversion of the hash to double loses nothing, because m_hash was already rounded when
    // it was set.
    QJsonObject dictionary{{kTrackedFontClassKey, kTrackedFontClassName},
                           {kIdentifierKey, m_identifier},
                           {kModelVersionKey, modelVersion()},
                           {kFontNameKey, m_fontName},
                           {kBoldKey, m_bold},
                           {kItalicKey, m_italic},
                           {kHashKey, double(m_hash)},
                           {kBoxesKey, QJsonArray::fromStringList(boxes)}};
    if (!m_postscriptName.isEmpty())
        dictionary.insert(kPostscriptNameKey, m_postscriptName);
    return dictionary;
}

// The copy shares the identifier and hash of its source, unlike a newly constructed record; its
// box set can then change separately.
VTLTrackedFontPtr VTLTrackedFont::copy() const
{
    return std::make_shared<VTLTrackedFont>(*this);
}

void VTLTrackedFont::configureForContentTextAttributes(const QVariantMap& attributes)
{
    using namespace VTLFontFormatKeys;
    // Only these three keys enter the hash, so formats that differ in anything else get the same
    // one. An absent key is left out rather than added as empty, and with none of the three the
    // hash is 0.
    QVariantMap reduced;
    for (const QString& key : {fontFace, fontStyle, fontWeight}) {
        if (attributes.contains(key))
            reduced.insert(key, attributes.value(key));
    }
    setFmtMd5Hash(md5BasedHash(reduced));
    m_fontName = attributes.value(fontFace).toString();
    const uint32_t mask = VTLFontTraitMaskFromContentTextAttributes(attributes);
    m_bold = mask & kVTLBoldFontMask;
    m_italic = mask & kVTLItalicFontMask;
    // A face this system lacks is drawn with its substitute, which is then what the export packages.
    VTLFont font = VTLFontFindFontForContentTextAttributesWithSize(attributes, 12);
    if (!font && !m_fontName.isEmpty())
        font = VTLFont::fontWithNameOrSubstitute(m_fontName, 12);
    m_postscriptName = font ? font.fontName() : QString();
}

VTLTrackedFontPtr VTLTrackedFont::trackedFontForContentTextAttributes(const QVariantMap& attributes,
                                                                     const QString& boxIdentifier)
{
    auto font = std::make_shared<VTLTrackedFont>();
    font->configureForContentTextAttributes(attributes);
    font->addAffectedBoxIdentifier(boxIdentifier);
    return font;
}

void VTLTrackedFont::addAffectedBoxIdentifier(const QString& identifier)
{
    // Only a null string is ignored; an empty but non-null one counts as an identifier. Adding one
    // twice has no effect, as the boxes form a set.
    if (!identifier.isNull())
        m_boxes.insert(identifier);
}

void VTLTrackedFont::removeAffectedBoxIdentifier(const QString& identifier)
{
    if (!identifier.isNull())
        m_boxes.remove(identifier);
}

void VTLTrackedFont::addAffectedBoxIdentifiersFromTrackedFont(const VTLTrackedFont& other)
{
    m_boxes.unite(other.m_boxes);
}

uint32_t VTLTrackedFont::fontTraits() const
{
    return (m_italic ? kVTLItalicFontMask : 0) | (m_bold ? kVTLBoldFontMask : 0);
}

VTLFont VTLTrackedFont::font() const
{
    if (m_fontName.isEmpty())
        return {};
    // Looks up by the requested name and traits, not by the PostScript name, and without the
    // substitute that configureForContentTextAttributes falls back to.
    return VTLFontFindFontForContentTextAttributesWithSize(
        VTLFontContentTextAttributesForFontNameAndTraits(m_fontName, fontTraits()), 12);
}

bool VTLTrackedFont::isAvailableThroughFontManager() const
{
    return VTLFontWithTraitsAndAmbiguousNameIsAvailable(m_fontName, fontTraits());
}

QString VTLTrackedFont::fileSystemSafeFontName() const
{
    // Works on a copy, so the stored name stays as it is. Each unsuitable character, NUL included,
    // becomes one underscore: "Open Sans/Bold" gives "Open_Sans_Bold".
    QString name = m_postscriptName.isEmpty() ? m_fontName : m_postscriptName;
    for (QChar& c : name) {
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            c = QLatin1Char('_');
    }
    return name;
}

QString VTLTrackedFont::description() const
{
    return QStringLiteral("<VTLTrackedFont:0x%1>('%2' bold:%3 italic:%4)")
        .arg(quintptr(this), 0, 16)
        .arg(m_fontName)
        .arg(int(m_bold))
        .arg(int(m_italic));
}
