// The current graphics context: the painter that the layer tree (or a widget's paint event) is
// drawing with on this thread, for drawing helpers that take no painter argument. Scopes nest;
// leaving a scope restores the previous painter.
#pragma once

class QPainter;

class VTLLayerGraphicsContext
{
public:
    // The innermost painter made current on this thread, nullptr when none.
    static QPainter* current();

    class Scope
    {
    public:
        explicit Scope(QPainter* painter);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        QPainter* m_previous;
    };
};
