// The styles panel's list for a text box: the box's own character settings as the base style,
// then the styles of the box's text that differ from it.
#pragma once

#include "text/VTLContentTextStyle.h"

class VTLContentTextBox;

// The base style (named "TextBoxDefaultStyleListName", isBaseStyle) followed by the styles
// derived from the box's text asset, without those that, completed with the box's font, equal the
// base on every key they hold; a kept style that names a face is marked as unrelated to the box.
VTLContentTextStyleArray VTLContentTextStyleDeriveStylesFromFormatListIncludingBoxBase(const VTLContentTextBox& box);
// The same from a snapshot: the box's derived format attributes and (a copy of) its asset's list,
// so it can run away from the main thread.
VTLContentTextStyleArray VTLContentTextStyleDeriveStylesFromFormatListIncludingBoxBase(const QVariantMap& boxAttributes,
                                                                                     const VTLContentTextFormatListPtr& list);
