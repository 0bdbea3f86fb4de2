// VTLContentTextHTMLEditorSpitter: the HTML of text in our own web views (the editing page and the
// offscreen text flow). In-place editing reads it back into runs, so its paragraph divs ("<div
// data-paragraph id=...>", whose text starts with the paragraph's line feed) and the markers below
// are a format both sides share. Fonts are named by the family the web engine finds them by.
#pragma once

#include "text/VTLContentTextHTMLSpitter.h"

extern const QString kVTLContentTextFormatHTMLEditorPlayoutBlockWrappedBoxesAttr;     // "data-flow-wrapped"
extern const QString kVTLContentTextFormatHTMLEditorPlayoutBlockWillWrapBoxesAttr;    // "data-flow-will-wrap"
extern const QString kVTLContentTextFormatHTMLEditorPlayoutBlockParagraphAttr;        // "data-paragraph"
extern const QString kVTLContentTextFormatHTMLEditorPlayoutMissingFontAttr;           // "data-missingfont"
extern const QString kVTLContentTextFormatHTMLEditorPlayoutFlowLayoutParagraphClassName;  // "flowlayout-classname"

class VTLContentTextHTMLEditorSpitter : public VTLContentTextHTMLSpitter
{
public:
    using VTLContentTextHTMLSpitter::VTLContentTextHTMLSpitter;

    // Built once, shared by every editor spitter.
    const VTLContentTextHTMLRulesDictionary* rulesDictionary() const override;
    bool writesParagraphEndingSpacesVisible() const override { return true; }
};
