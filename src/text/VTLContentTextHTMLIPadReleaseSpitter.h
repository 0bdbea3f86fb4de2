// VTLContentTextHTMLIPadReleaseSpitter: the HTML of text in exported issues, read by the issue's
// reader runtime (a format that binds): paragraphs as "<p>" ("vtlwrap" when the paragraph goes on
// in the next box), fonts by PostScript name, sizes in px or, with relative sizes, in percent and
// em of the enclosing size, and the measured line ends as hard breaks ("<br>") with the text's
// spaces kept (a word split at the box's end gets the editor's "-"); a paragraph that ends in the box closes
// with an empty "vtl-last-line" element (see release-lines.css). Span CSS goes through the
// release CSS rewrite.
#pragma once

#include "content/VTLContentConstants.h"  // kVTLWebkitContentFakeHyphenString
#include "text/VTLContentTextHTMLSpitter.h"

extern const QString kVTLContentTextHTMLReleaseWrapAttr;  // "vtlwrap"

// The declarations of an alignment in release text (CSS value "left", "justify", ...), for the
// box and its paragraphs alike: the alignment of the last lines goes with it.
QString VTLContentTextHTMLReleaseAlignmentCSS(const QString& alignment);

class VTLContentTextHTMLIPadReleaseSpitter : public VTLContentTextHTMLSpitter
{
public:
    using VTLContentTextHTMLSpitter::VTLContentTextHTMLSpitter;

    QString cssStringByPostprocessingCssString(const QString& css) const override;
    const VTLContentTextHTMLRulesDictionary* rulesDictionary() const override;
};
