// VTLPersistedModelObjectManager: base of managers that keep one model tree in one JSON file outside
// any project (the server favourites). The tree is loaded when the manager is made and written when
// the application is about to quit (QCoreApplication::aboutToQuit; there is no sleep notice on this
// platform), on request, or in the background on the global serial managed queue.
//
// A file that exists but gives no model (unreadable, not JSON, a list, no or an unknown class, a
// newer version) is never overwritten: the subclass starts with an empty model, and storing is
// refused until the file has been replaced by someone else or removed.
#pragma once

#include "platform/VTLKeyValue.h"

#include <QMetaObject>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>

class VTLPersistedModelObjectManager : public std::enable_shared_from_this<VTLPersistedModelObjectManager>
{
public:
    explicit VTLPersistedModelObjectManager(const QUrl& persistenceURL = QUrl());
    virtual ~VTLPersistedModelObjectManager();
    VTLPersistedModelObjectManager(const VTLPersistedModelObjectManager&) = delete;
    VTLPersistedModelObjectManager& operator=(const VTLPersistedModelObjectManager&) = delete;

    // Loads the model (subclasses call it at the end of their constructor, when their overrides exist).
    void setup();

    QUrl storageURL() const { return m_storageURL; }
    virtual QUrl storageURLForModel() const { return m_storageURL; }
    // Registers every class the file may hold, before it is read (base: the model's base classes;
    // subclasses add their own, which might otherwise register only on their first use).
    virtual void registerStoredClasses() const;
    // The loaded model, or nullptr when there was none (missing, unreadable, not a dictionary).
    virtual void configureWithDeserializedModel(const VTLKeyValueObjectPtr& model) { (void)model; }
    virtual VTLKeyValueObjectPtr managedModel() const { return nullptr; }

    // Writes at once on the calling thread; NO when nothing was written.
    bool storeModelObject();
    void storeModelObjectInBackground();
    // YES when the file existed at load but could not be read: it is kept as it is.
    bool fileWasUnreadable() const { return m_unreadable; }

protected:
    // For a subclass that has kept the unreadable file elsewhere and may now replace it.
    void setFileWasUnreadable(bool unreadable) { m_unreadable = unreadable; }

private:
    QUrl m_storageURL;
    std::atomic<bool> m_unreadable{false};
    std::mutex m_storeLock;
    QMetaObject::Connection m_quitConnection;
};
