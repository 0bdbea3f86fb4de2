// The running system's version and processor count.
#pragma once

#include <QString>
#include <cstdint>

struct VTLSystemOSVersion
{
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t bugFixVersion = 0;
};

VTLSystemOSVersion VTLSystemOSVersionMake(uint32_t major, uint32_t minor, uint32_t bugFix);

// Read once per process: "ProductVersion" of the system version property list when the system
// has one, else the distribution's version; parts that are missing or not numbers count as 0.
VTLSystemOSVersion VTLSystemOSCurrentVersion();

// Reads "ProductVersion" from a system version property list; all zeros when it is missing.
VTLSystemOSVersion VTLSystemOSVersionFromPropertyList(const QString& path);
// "10.9.5" -> {10, 9, 5}; missing parts are 0.
VTLSystemOSVersion VTLSystemOSVersionFromString(const QString& version);

// "10", "10.9", "10.9.5", "10.0.3": the minor part only when it or the bug-fix part is not 0.
QString NSStringFromVTLSystemOSVersion(const VTLSystemOSVersion& version);
QString VTLSystemOSVersionString();

// The number of processors the system is configured with.
uint64_t VTLSystemOSNumberOfCPUCores();
