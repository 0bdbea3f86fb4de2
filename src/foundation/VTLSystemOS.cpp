/*
 * Finds the system version and formats it as text, and counts the processors. The version comes
 * from a property list or from Qt, passes through the same dotted-string parser either way, and is
 * cached for the life of the process.
 */
#include "foundation/VTLSystemOS.h"

#include <QFile>
#include <QStringList>
#include <QSysInfo>
#include <QXmlStreamReader>

#include <unistd.h>

namespace {

const char* const kSystemVersionPlist = "/System/Library/CoreServices/SystemVersion.plist";

} // namespace

VTLSystemOSVersion VTLSystemOSVersionMake(uint32_t major, uint32_t minor, uint32_t bugFix)
{
    return VTLSystemOSVersion{major, minor, bugFix};
}

VTLSystemOSVersion VTLSystemOSVersionFromString(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    uint32_t numbers[3] = {0, 0, 0};
    // Parts beyond the third are ignored, and "12" gives {12, 0, 0}.
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        numbers[i] = parts.at(i).toUInt();  // 0 when not a number
    return VTLSystemOSVersionMake(numbers[0], numbers[1], numbers[2]);
}

VTLSystemOSVersion VTLSystemOSVersionFromPropertyList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    bool nextIsVersion = false;
    while (!xml.atEnd()) {
        // False here means an end tag or the end of input, not failure. Going on lets the scan
        // leave one element and reach the next at whatever depth; a parse error makes atEnd() true
        // and ends the loop.
        if (!xml.readNextStartElement())
            continue;
        if (xml.name() == QLatin1String("key")) {
            // Reassigned at each key, so the flag applies to the element that follows that key and
            // to no later one.
            nextIsVersion = xml.readElementText() == QLatin1String("ProductVersion");
        } else if (nextIsVersion) {
            return xml.name() == QLatin1String("string") ? VTLSystemOSVersionFromString(xml.readElementText())
                                                         : VTLSystemOSVersion{};
        }
    }
    return {};
}

VTLSystemOSVersion VTLSystemOSCurrentVersion()
{
    // The language runs this initialiser once, even when several threads make the first call
    // together.
    static const VTLSystemOSVersion version = [] {
        if (QFile::exists(QString::fromLatin1(kSystemVersionPlist)))
            return VTLSystemOSVersionFromPropertyList(QString::fromLatin1(kSystemVersionPlist));
        // Systems without that property list: the distribution's version ("12", "22.04").
        return VTLSystemOSVersionFromString(QSysInfo::productVersion());
    }();
    return version;
}

QString NSStringFromVTLSystemOSVersion(const VTLSystemOSVersion& version)
{
    QString text = QString::number(version.majorVersion);
    // A zero minor part must be written before a bug-fix part, or {10, 0, 3} would read as "10.3".
    if (version.minorVersion != 0 || version.bugFixVersion != 0)
        text += QLatin1Char('.') + QString::number(version.minorVersion);
    if (version.bugFixVersion != 0)
        text += QLatin1Char('.') + QString::number(version.bugFixVersion);
    return text;
}

QString VTLSystemOSVersionString()
{
    return NSStringFromVTLSystemOSVersion(VTLSystemOSCurrentVersion());
}

uint64_t VTLSystemOSNumberOfCPUCores()
{
    const long count = sysconf(_SC_NPROCESSORS_CONF);
    // sysconf answers -1 when it cannot tell; callers then see 0.
    return count > 0 ? uint64_t(count) : 0;
}
