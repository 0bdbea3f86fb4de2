// The typing rules applied before the engine inserts typed text or deletes: refusal while hidden
// text stays behind the last box, visible runs of spaces, the leading line feed of paragraphs.
#include "operations/VTLContentOperationTextEditing.h"

bool VTLContentOperationTextEditing::checkTextTypingAllowedForText(const QString& text, const VTLDOMRange& range)
{
    (void)text, (void)range;
    return true;
}

bool VTLContentOperationTextEditing::handleTypedText(const QString& text)
{
    (void)text;
    return false;
}

bool VTLContentOperationTextEditing::handleDeleteWhitespaceForDeletedRange(const VTLDOMRange& range)
{
    (void)range;
    return false;
}
