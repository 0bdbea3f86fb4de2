// The texts the text editing debugger window shows while text is edited in place.
#include "operations/VTLContentOperationTextEditing.h"

bool VTLContentOperationTextEditing::isDebuggerEnabled()
{
    return false;
}

void VTLContentOperationTextEditing::showInDebugger(const QString& key, const QString& text)
{
    (void)key, (void)text;
}
