/*
 * Presents Qt drop events as dragging info. Construction fixes the pasteboard, source and sequence
 * number for the whole drag, while each update() refreshes only the window, pointer position and
 * allowed actions.
 */
#include "ui/VTLDraggingInfo.h"

#include <QDropEvent>
#include <QWidget>
#include <atomic>

VTLDropEventDraggingInfo::VTLDropEventDraggingInfo(const QDropEvent* event, QWidget* receiver, qint64 sequence,
                                                   QObject* sourceWhenUnknown)
    : m_pasteboard(VTLPasteboard::pasteboardWithMimeData(event->mimeData())),
      m_source(event->source() ? event->source() : sourceWhenUnknown),
      m_sequence(sequence)
{
    update(event, receiver);
}

void VTLDropEventDraggingInfo::update(const QDropEvent* event, QWidget* receiver)
{
    m_window = receiver->window();
    m_location = receiver->mapTo(m_window, event->pos());
    m_mask = event->possibleActions();
}

qint64 VTLDropEventDraggingInfo::nextSequenceNumber()
{
    static std::atomic<qint64> sequence{0};
    // Incrementing first makes 1 the first number handed out.
    return ++sequence;
}
