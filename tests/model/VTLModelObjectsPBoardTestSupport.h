// Documents and boxes shared by the model pasteboard tests.
#pragma once

#include "VTLModelTestSupport.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "model/VTLModelObjectsPBoardManager.h"

namespace VTLModelPBoardTest {

// A document that finds its paste context the way every document does (no override of its own).
class PBoardDocument : public VTLModelTest::Document
{
public:
    static std::shared_ptr<PBoardDocument> make()
    {
        auto document = std::make_shared<PBoardDocument>();
        VTLModelManager::sharedManager().registerObject(document, document->identifier());
        return document;
    }
    VTLModelPasteContext* currentPasteContext() const override { return VTLModelDocumentContext::currentPasteContext(); }
};

// A page element that may be the caption of an image box.
class Box : public VTLModelTest::Item, public VTLModelObjectsPBoardSecondaryBox
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestPBoardBox"), &Item::staticClass(), [] { return std::make_shared<Box>(); }, {}, {}});
        return cls;
    }
    explicit Box(const VTLKeyValueClass& cls = staticClass()) : Item(cls) {}
    bool isSecondaryBox() const override { return isCaption; }
    VTLModelObjectPtr secondaryBox() const override { return partner.lock(); }

    bool isCaption = false;
    std::weak_ptr<VTLModelObject> partner;
};

inline void registerClasses()
{
    VTLModelTest::registerTestClasses();
    Box::staticClass();
}

inline std::shared_ptr<VTLModelTest::Item> item(const QString& title, const QList<VTLModelObjectPtr>& children = {})
{
    auto object = VTLModelTest::makeItem(title);
    for (const VTLModelObjectPtr& child : children)
        object->appendChild(child);
    return object;
}

inline QString title(const VTLModelObjectPtr& object)
{
    return object ? object->value(QStringLiteral("title")).toString() : QString();
}

} // namespace VTLModelPBoardTest
