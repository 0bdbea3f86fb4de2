// VTLPage: neighbouring pages, text chains that cross pages, and the deletion and restoration
// hooks (which hand the event to the page's elements and move the page's elements file).
#include "content/VTLPage.h"

#include "content/VTLContentElementsManager.h"
#include "content/VTLContentTextThreading.h"
#include "model/VTLDocument.h"
#include "model/VTLModelManager.h"

namespace {

// The cast gives null both for a null object and for an object of another class, so one check of
// the result covers both cases.
VTLContentThreadedTextBox* threaded(const VTLModelObjectPtr& object)
{
    return dynamic_cast<VTLContentThreadedTextBox*>(object.get());
}

bool flag(const VTLModelObjectPtr& box, const QString& key)
{
    return box->value(key).toBool();
}

// The pages of the parent's search (an article: every page type's list and subarticles' pages).
QList<VTLModelObjectPtr> siblingPages(const VTLPage& page)
{
    // A page without a parent gets an empty list, and the neighbour lookups below then answer with
    // a null string.
    const VTLTreeModelObjectPtr parent = page.parentObject();
    return parent ? parent->childrenOfClass(VTLPage::staticClass()) : QList<VTLModelObjectPtr>();
}

// Resolves a stored link to the live object through the document's model manager. The result is
// null when the path, the document or its manager is missing, so callers must test it.
VTLModelObjectPtr objectForPath(const VTLModelObjectPathPtr& path, const std::shared_ptr<VTLDocument>& document)
{
    if (!path || !document || !document->modelManager())
        return nullptr;
    return document->modelManager()->objectWithIdentifier<VTLModelObject>(path->modelIdentifier());
}

} // namespace

QString VTLPage::previousPageIdentifier() const
{
    const QList<VTLModelObjectPtr> pages = siblingPages(*this);
    // Starting at 1 leaves out the first page, which has no predecessor. With pages A, B, C,
    // asking from C matches at index 2 and returns the identifier at index 1, B.
    for (int i = 1; i < pages.size(); ++i)
        if (pages.at(i)->identifier() == identifier())
            return pages.at(i - 1)->identifier();
    return {};
}

QString VTLPage::nextPageIdentifier() const
{
    const QList<VTLModelObjectPtr> pages = siblingPages(*this);
    // Starts at the last but one, since the last page has no successor. For an empty list i begins
    // at -2 and the loop is not entered.
    for (int i = pages.size() - 2; i >= 0; --i)
        if (pages.at(i)->identifier() == identifier())
            return pages.at(i + 1)->identifier();
    return {};
}

// Shared search behind the four lookups below. It returns an identifier, not the box, so the
// result stays usable after the elements are released; a null string means no box passed.
QString VTLPage::firstTextBoxIdentifierMatching(const std::function<bool(const VTLModelObjectPtr&)>& test)
{
    const ManagerPtr manager = acquireContentElementsManager();
    QString found;
    // threaded(box) is checked before the test runs, which is why the tests may dereference it
    // unchecked. Leaving by break, not return, makes sure the release below is reached.
    for (const VTLModelObjectPtr& box : threadedTextBoxes(manager))
        if (threaded(box) && test(box)) {
            found = box->identifier();
            break;
        }
    unrefContentElementsManager();
    return found;
}

QString VTLPage::linkableTextBoxStartIdentifier()
{
    // A box qualifies if its chain may go on to the previous page and its front is free or already
    // linked there. A box whose predecessor is on this same page is in mid-chain and is passed
    // over.
    return firstTextBoxIdentifierMatching([](const VTLModelObjectPtr& box) {
        return flag(box, kVTLContentTextBoxTextThreadingToPreviousPageKey)
               && (!threaded(box)->predecessorPath() || threaded(box)->hasPredecessorInOtherPage());
    });
}

QString VTLPage::linkableTextBoxEndIdentifier()
{
    return firstTextBoxIdentifierMatching([](const VTLModelObjectPtr& box) {
        return flag(box, kVTLContentTextBoxTextThreadingToNextPageKey)
               && (!threaded(box)->successorPath() || threaded(box)->hasSuccessorInOtherPage());
    });
}

QString VTLPage::linkedTextBoxStartIdentifier()
{
    // Stricter than the linkable lookup: the flag alone is not enough, a predecessor on another
    // page must exist already.
    return firstTextBoxIdentifierMatching([](const VTLModelObjectPtr& box) {
        return flag(box, kVTLContentTextBoxTextThreadingToPreviousPageKey) && threaded(box)->hasPredecessorInOtherPage();
    });
}

QString VTLPage::linkedTextBoxEndIdentifier()
{
    return firstTextBoxIdentifierMatching([](const VTLModelObjectPtr& box) {
        return flag(box, kVTLContentTextBoxTextThreadingToNextPageKey) && threaded(box)->hasSuccessorInOtherPage();
    });
}

void VTLPage::doTextThreading()
{
    const ManagerPtr manager = acquireContentElementsManager();
    for (const VTLModelObjectPtr& box : threadedTextBoxes(manager)) {
        auto* textBox = threaded(box);
        if (!textBox)
            continue;
        bool relinked = false;
        // Setting a flag again makes the box link itself to the neighbouring page.
        for (const QString& key : {kVTLContentTextBoxTextThreadingToNextPageKey, kVTLContentTextBoxTextThreadingToPreviousPageKey})
            if (flag(box, key)) {
                box->setValue(key, true);
                relinked = true;
            }
        // The ranges are recomputed once, after both flags have been handled, so a box linked in
        // both directions does not trigger the work for the whole chain twice.
        if (relinked)
            textBox->updateBoxTextRangesForEntireChain();
    }
    unrefContentElementsManager();
}

// Takes this page out of the chains that cross it. The lookups release the page's elements after
// each search, so the caller should hold them for the whole call, as modelObjectWillBeDeleted
// does.
void VTLPage::removeTextThreading()
{
    const QString startIdentifier = linkedTextBoxStartIdentifier();
    const QString endIdentifier = linkedTextBoxEndIdentifier();
    if (startIdentifier.isNull() && endIdentifier.isNull())
        return;
    const auto document = pageDocument();
    VTLModelManager* models = document ? document->modelManager() : nullptr;
    if (!models)
        return;
    const VTLModelObjectPtr start = startIdentifier.isNull() ? nullptr : models->objectWithIdentifier<VTLModelObject>(startIdentifier);
    const VTLModelObjectPtr end = endIdentifier.isNull() ? nullptr : models->objectWithIdentifier<VTLModelObject>(endIdentifier);
    // The neighbouring pages' boxes are reachable only while their managers are loaded.
    const Ptr previous = models->objectWithIdentifier<VTLPage>(previousPageIdentifier());
    const Ptr next = models->objectWithIdentifier<VTLPage>(nextPageIdentifier());
    // Fixed once here, because acquiring, relinking and releasing all depend on the same answers.
    // A null start or end gives false.
    const bool takesPrevious = threaded(start) != nullptr;
    const bool takesNext = threaded(end) != nullptr;
    if (takesPrevious && previous)
        previous->acquireContentElementsManager();
    if (takesNext && next)
        next->acquireContentElementsManager();

    // Both outer boxes are resolved after the neighbours are loaded and before any link is
    // changed.
    const VTLModelObjectPtr predecessor = takesPrevious ? objectForPath(threaded(start)->predecessorPath(), document) : nullptr;
    const VTLModelObjectPtr successor = takesNext ? objectForPath(threaded(end)->successorPath(), document) : nullptr;
    // With box A on the page before, B here and C on the page after, A is connected straight to C
    // and the text bypasses this page. If only A exists, its onward link is cut; if only C exists,
    // C is detached from its front and keeps the asset.
    if (takesPrevious && takesNext) {
        if (threaded(predecessor))
            threaded(predecessor)->connectToSucceedingTextBox(successor);
    } else if (takesPrevious) {
        if (threaded(predecessor))
            threaded(predecessor)->connectToSucceedingTextBox(nullptr);
    } else if (takesNext) {
        if (threaded(successor))
            threaded(successor)->disconnectFromPrecedingTextBoxKeepingAsset();
    }

    // Mirrors the conditions of the acquire calls, so each neighbour's count returns to where it
    // was.
    if (takesPrevious && previous)
        previous->unrefContentElementsManager();
    if (takesNext && next)
        next->unrefContentElementsManager();
}

void VTLPage::modelObjectWillBeDeleted()
{
    // Held across removeTextThreading so that this page's boxes stay loaded while their links are
    // read. The chains are detached before the elements hear of the deletion, and the elements
    // file is dealt with only after the release.
    const ManagerPtr manager = acquireContentElementsManager();
    removeTextThreading();
    if (manager)
        manager->modelObjectWillBeDeleted();
    unrefContentElementsManager();
    if (const auto document = pageDocument())
        document->deleteContentElementsForIdentifier(identifier(), sharedModelObject(), kVTLPageContentElementsManagerKey);
    VTLDocumentStructureModelObject::modelObjectWillBeDeleted();
}

void VTLPage::modelObjectHasBeenRestored()
{
    // The release below runs even if no manager came back, keeping the pair balanced; only the
    // forwarding depends on the manager.
    const ManagerPtr manager = acquireContentElementsManager();
    if (manager)
        manager->modelObjectHasBeenRestored();
    unrefContentElementsManager();
    VTLDocumentStructureModelObject::modelObjectHasBeenRestored();
}
