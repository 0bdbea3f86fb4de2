#include "text/VTLTextClasses.h"

#include "model/VTLModelClasses.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextStyle.h"

void VTLTextRegisterClasses()
{
    VTLModelRegisterBaseClasses();
    VTLContentTextFormat::staticClass();
    VTLContentTextFormatList::staticClass();
    VTLContentTextStyle::staticClass();
}
