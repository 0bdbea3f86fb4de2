// String helpers used all over the system. A null QString stands for a missing string: the
// tests of a missing string answer NO (both VTLStringIsEmptyString and
// VTLStringIsNotEmptyString), as a message to nothing does.
//
// Ranges and indexes count UTF-16 code units; a range that is not found is
// {VTLNotFound, 0}. White space is the Unicode space separators and the tab; "white space and
// newlines" adds the line and paragraph separators and the control newlines.
#pragma once

#include "platform/VTLRange.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <functional>

class QPainter;
struct VTLStringAttributes;

// A set of characters, as a test.
using VTLCharacterSet = std::function<bool(QChar)>;
VTLCharacterSet VTLCharacterSetWhitespace();            // space separators and the tab
VTLCharacterSet VTLCharacterSetWhitespaceAndNewline();  // also the newlines

// The three characters the IDML import strips from text: soft hyphen, line separator and
// zero-width space.
const QString& VTLCharacterSetTextAssetStrippingCharacters();

bool VTLStringIsEmptyString(const QString& s);
bool VTLStringIsNotEmptyString(const QString& s);
bool VTLStringIsNotEqualToString(const QString& s, const QString& other);
bool VTLStringContainsNonBreakingSpace(const QString& s);
bool VTLStringContainsOnlySpacesAndNonBreakingSpaces(const QString& s);  // YES for ""

QString VTLStringTrimmedString(const QString& s);
QString VTLStringByTrimmingTrailingWhitespace(const QString& s);
// "Page 3" -> "Page": white space and decimal digits at the end removed.
QString VTLStringByTrimmingNumericCountSuffix(const QString& s);
QString VTLStringByEscapingHTMLEntities(const QString& s);
QString VTLStringByUnescapingHTMLEntities(const QString& s);
// The index of the '>' that ends the markup tag whose inside continues at `from`, '>' inside a
// quoted attribute value skipped; html.size() when the tag does not end.
int VTLStringIndexOfHTMLTagEnd(const QString& html, int from);

VTLRange VTLStringRangeOfCoherentWhitespaceChainFromIndex(const QString& s, int64_t index);
VTLRange VTLStringRangeOfCoherentRunOfCharactersFromSet(const QString& s, const VTLCharacterSet& set, int64_t index);
VTLRange VTLStringRangeOfCoherentWhitespaceChainEndingAtIndex(const QString& s, int64_t endIndex);
VTLRange VTLStringRangeOfCoherentRunOfCharactersFromSetEndIndex(const QString& s, const VTLCharacterSet& set,
                                                                int64_t endIndex);
QString VTLStringSafeSubstringWithRange(const QString& s, VTLRange range);

bool VTLStringIsPositiveNumberString(const QString& s);  // only decimal digits after trimming; YES for ""
bool VTLStringContainsString(const QString& s, const QString& other, Qt::CaseSensitivity cs = Qt::CaseSensitive);
bool VTLStringEndsWithString(const QString& s, const QString& suffix);  // NO for an empty suffix
QString VTLStringByDeletingBeginningComponent(const QString& s, const QString& prefix);
QString VTLStringByReplacingPrefix(const QString& s, const QString& oldPrefix, const QString& newPrefix,
                                   bool ignoringCase = false);
QString VTLStringByReplacingSuffix(const QString& s, const QString& oldSuffix, const QString& newSuffix,
                                   bool ignoringCase = false);
QString VTLStringByForcingUTF8Encoding(const QString& s);

// Case change one code unit at a time; each unit whose conversion is longer than one unit adds
// the range {index + 1, converted length - 1} to `changedRanges` (left empty when none).
QString VTLStringLowercaseStringRecordingChangedCharacterRanges(const QString& s, QList<VTLRange>* changedRanges);
QString VTLStringUppercaseStringRecordingChangedCharacterRanges(const QString& s, QList<VTLRange>* changedRanges);

// "/a/b/c" relative to "/a/d" is "../b/c"; a path relative to itself is ".".
QString VTLStringRelativePathFromBaseDirPath(const QString& path, const QString& baseDirPath);

// A free name for a copy: the count suffix removed, `suffix` appended unless already there,
// then "<name> 2", "<name> 3", ... while `exists` answers YES. Null without a callback.
QString VTLStringNameForCopiedItemWithSuffix(const QString& name, const QString& suffix,
                                             const std::function<bool(const QString&)>& exists);
// "<prefix>1", "<prefix>2", ... the first one `exists` answers NO for. Null without a callback.
QString VTLStringUniqueIdentifierForItemWithPrefix(const QString& prefix,
                                                   const std::function<bool(const QString&)>& exists);

// Draws the string with the attributes centred in the rectangle, on whole pixels.
void VTLStringDrawCenteredInRect(QPainter* painter, const QString& s, const QRectF& rect,
                                 const VTLStringAttributes& attributes);
