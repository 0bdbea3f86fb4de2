// Internal: one handle of the engine runtime's registry, shared by the VTLDOMObject values that
// hold it. Its last copy going away releases the handle in the page, unless the document has
// been replaced meanwhile.
#pragma once

#include <QPointer>
#include <QWebElement>

class VTLWebScriptRuntime;

struct VTLWebHandleRecord
{
    QPointer<VTLWebScriptRuntime> runtime;
    quint64 generation = 0;
    qint64 id = 0;
    // The same element in the engine's C++ element API, once known (elements only).
    QWebElement element;
    bool elementKnown = false;
    ~VTLWebHandleRecord();
};
