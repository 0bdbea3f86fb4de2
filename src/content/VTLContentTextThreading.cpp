/*
 * Keeps the class of the text boxes pages link in one atomic slot, so registering and reading it
 * need no lock; while the slot is null, each call looks the class up by name.
 */
#include "content/VTLContentTextThreading.h"

#include "platform/VTLKeyValue.h"

#include <atomic>

const QString kVTLContentTextBoxTextThreadingToPreviousPageKey = QStringLiteral("textThreadingToPreviousPage");
const QString kVTLContentTextBoxTextThreadingToNextPageKey = QStringLiteral("textThreadingToNextPage");

namespace {
std::atomic<const VTLKeyValueClass*> g_textBoxClass{nullptr};
}

void VTLContentSetThreadedTextBoxClass(const VTLKeyValueClass* cls)
{
    g_textBoxClass = cls;
}

const VTLKeyValueClass* VTLContentThreadedTextBoxClass()
{
    if (const VTLKeyValueClass* cls = g_textBoxClass.load())
        return cls;
    return VTLKeyValueClass::named(QStringLiteral("VTLContentTextBox"));
}
