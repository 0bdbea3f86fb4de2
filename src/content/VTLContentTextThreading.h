// What a page needs of its text boxes to keep text chains whole across pages: the threading flags,
// the paths of a box's neighbours in its chain, connecting and disconnecting boxes, and laying a
// chain out again. The text boxes (src/text) implement it and register their class; the page
// considers only boxes of exactly that class (captions and other subclasses stay out).
#pragma once

#include "model/VTLModelObjectPath.h"

#include <QString>

class VTLKeyValueClass;

// YES on a box that continues a chain coming from the previous page.
extern const QString kVTLContentTextBoxTextThreadingToPreviousPageKey;  // "textThreadingToPreviousPage"
// YES on a box whose chain continues on the next page.
extern const QString kVTLContentTextBoxTextThreadingToNextPageKey;      // "textThreadingToNextPage"

class VTLContentThreadedTextBox
{
public:
    virtual ~VTLContentThreadedTextBox() = default;

    // Paths of the boxes before and after this one in its chain; null at the chain's ends.
    virtual VTLModelObjectPathPtr predecessorPath() const = 0;
    virtual VTLModelObjectPathPtr successorPath() const = 0;
    virtual bool hasPredecessorInOtherPage() const = 0;
    virtual bool hasSuccessorInOtherPage() const = 0;
    // Makes `box` (nullptr: nothing) the next box of this one's chain.
    virtual void connectToSucceedingTextBox(const VTLModelObjectPtr& box) = 0;
    virtual void disconnectFromPrecedingTextBoxKeepingAsset() = 0;
    // Lays the text of the box's whole chain out again.
    virtual void updateBoxTextRangesForEntireChain() = 0;
};

// The class of the text boxes pages link (the text subsystem registers its text box at start-up);
// until one is registered, the class named "VTLContentTextBox" when there is one.
void VTLContentSetThreadedTextBoxClass(const VTLKeyValueClass* cls);
const VTLKeyValueClass* VTLContentThreadedTextBoxClass();
