/*
 * Makes the rich text classes known to the model by asking for each staticClass() once, then
 * installs the services that depend on them: the threaded text box class, default content, chain
 * services and the font preview writer.
 */
#include "text/VTLTextClasses.h"

#include "content/VTLContentElement.h"
#include "model/VTLModelClasses.h"
#include "text/VTLContentCaptionTextBox.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFontPreviewSpitter.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextStyle.h"
#include "text/VTLHighlightedText.h"

void VTLTextRegisterClasses()
{
    // Runs first, so the base classes are in place even for a caller that has not registered them.
    VTLModelRegisterBaseClasses();
    VTLContentRegisterClasses();
    VTLContentTextBox::staticClass();
    VTLContentCaptionTextBox::registerAsImageCaptionMaker();
    VTLInMemoryTextAsset::staticClass();
    VTLHighlightedText::staticClass();
    VTLContentTextFormat::staticClass();
    VTLContentTextFormatList::staticClass();
    VTLContentTextStyle::staticClass();
    VTLContentSetThreadedTextBoxClass(&VTLContentTextBox::staticClass());
    VTLContentTextBoxRegisterDefaultContent();
    VTLContentTextBoxRegisterChainServices();
    // Font previews made from here on write their sample as the editor writes text.
    VTLTextRegisterFontPreviewSpitter();
}
