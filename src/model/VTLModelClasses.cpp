/*
 * Calls each staticClass() so that its class description exists; for VTLModelObject the first call
 * builds it and later calls reuse it.
 */
#include "model/VTLModelClasses.h"

#include "model/VTLModelObject.h"
#include "model/VTLModelObjectPath.h"
#include "model/VTLTreeModelObject.h"
#include "model/VTLUnknownModelObject.h"

void VTLModelRegisterBaseClasses()
{
    VTLModelObject::staticClass();
    VTLTreeModelObject::staticClass();
    VTLUnknownModelObject::staticClass();
    VTLModelObjectPath::staticClass();
    VTLConnectedTextBoxPath::staticClass();
}
