// What the overlay view gives the two highlight overlays (the drop highlight and the text
// highlighting overlay). The overlay classes implement these; the overlay view finds them by class
// name among its page overlays and does nothing while a class is not there.
#pragma once

#include <QList>
#include <QPolygonF>
#include <QString>

class VTLEditingDragAndDropHighlighting
{
public:
    virtual ~VTLEditingDragAndDropHighlighting() = default;
    // The drop target's outline in the overlay's coordinates, its angle and the action text; an
    // empty outline clears the highlight.
    virtual void setHighlightVertices(const QPolygonF& vertices, double angle, const QString& text) = 0;
};

class VTLEditingTextHighlighting
{
public:
    virtual ~VTLEditingTextHighlighting() = default;
    // One outline per highlighted area.
    virtual void setHighlightVertexLists(const QList<QPolygonF>& vertexLists) = 0;
};
