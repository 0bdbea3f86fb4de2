// New globally unique strings.
#pragma once

#include <QString>

// A new UUID: 36 characters, upper-case hexadecimal digits in groups of 8-4-4-4-12.
QString VTLRandomizationGloballyUniqueString();
// The same passed through URL percent-escaping (which leaves every character as it is).
QString VTLRandomizationURLSafeGloballyUniqueString();
