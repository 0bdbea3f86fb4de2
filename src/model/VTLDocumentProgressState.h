// The copy progress the document's storage window follows (private to VTLDocument.cpp and
// VTLDocumentProgress.cpp).
#pragma once

#include "model/VTLDocument.h"

#include <QElapsedTimer>
#include <mutex>

struct VTLDocument::ProgressState
{
    std::mutex lock;  // one window update at a time
    bool started = false;
    QElapsedTimer clock;
    bool windowShown = false;
};
