/*
 * Sets up the context from a pasteboard, a destination window and an optional source; window and
 * source are held by guarded pointers, not owned.
 */
#include "ui/VTLPasteboardBasedDraggingContext.h"

#include <QRandomGenerator>

VTLPasteboardBasedDraggingContext::VTLPasteboardBasedDraggingContext(VTLPasteboardPtr pasteboard,
                                                                     QWidget* destinationWindow, QObject* source)
    : m_pasteboard(std::move(pasteboard)), m_window(destinationWindow), m_source(source)
{
    // Two random 32-bit halves, the first on top.
    auto* random = QRandomGenerator::global();
    // Widening comes before the shift, as shifting a 32-bit value by 32 is undefined.
    m_sequenceNumber = qint64((quint64(random->generate()) << 32) | quint64(random->generate()));
}
