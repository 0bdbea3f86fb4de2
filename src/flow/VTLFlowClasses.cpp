/*
 * Calls staticClass() on each stored flow class for its side effect alone: the results are
 * discarded, and the configuration comes after its parameter classes.
 */
#include "flow/VTLFlowClasses.h"

#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowLayoutBoxParameters.h"

void VTLFlowRegisterClasses()
{
    (void)VTLFlowLayoutBoxParameters::staticClass();
    (void)VTLFlowLayoutIntermediateTextBoxParameters::staticClass();
    (void)VTLFlowLayoutTextBoxParameters::staticClass();
    (void)VTLFlowLayoutMainParagraphBoxParameters::staticClass();
    (void)VTLFlowLayoutArticleConfiguration::staticClass();
}
