/*
 * Keeps one current painter per thread; each Scope saves the previous pointer, so scopes must end
 * in reverse order.
 */
#include "platform/VTLLayerGraphicsContext.h"

namespace {
thread_local QPainter* t_currentPainter = nullptr;
}

QPainter* VTLLayerGraphicsContext::current()
{
    return t_currentPainter;
}

VTLLayerGraphicsContext::Scope::Scope(QPainter* painter) : m_previous(t_currentPainter)
{
    t_currentPainter = painter;
}

VTLLayerGraphicsContext::Scope::~Scope()
{
    t_currentPainter = m_previous;
}
