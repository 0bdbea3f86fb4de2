// VTLContentTextHTMLIPadReleaseSpitter: the HTML of text in exported issues, read by the issue's
// reader runtime (a format that binds): paragraphs as "<p>" ("vtlwrap" when the paragraph goes on
// in the next box), fonts by PostScript name, sizes in px or, with relative sizes, in percent and
// em of the enclosing size, and the measured line ends as "-" + "<wbr>" with the white space
// around them removed. Span CSS goes through the release CSS rewrite.
#pragma once

#include "content/VTLContentConstants.h"  // kVTLWebkitContentFakeHyphenString
#include "text/VTLContentTextHTMLSpitter.h"

extern const QString kVTLContentTextHTMLReleaseWrapAttr;  // "vtlwrap"

class VTLContentTextHTMLIPadReleaseSpitter : public VTLContentTextHTMLSpitter
{
public:
    using VTLContentTextHTMLSpitter::VTLContentTextHTMLSpitter;

    // Removes the white space around every "<wbr>".
    void HTML5PostProcessOutputString(QString* output) const override;
    QString cssStringByPostprocessingCssString(const QString& css) const override;
    const VTLContentTextHTMLRulesDictionary* rulesDictionary() const override;
};
