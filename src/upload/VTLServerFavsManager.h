// The user's favourite servers, one collection for the whole application in
// "server-favs/favs.json" of the application data. Passwords are never in the file (keychain).
//
// A file that is there but cannot be read (damaged, truncated, another class) gives an empty list
// and is not overwritten until the user changes the favourites: it is also copied byte for byte to
// "favs.json.damaged" (or "-2", "-3", ...) beside it, which the one log message names, so the
// servers it held are not lost when the next change replaces it.
#pragma once

#include "model/VTLPersistedModelObjectManager.h"

#include <memory>

class VTLUploadDestinationCollection;

class VTLServerFavsManager : public VTLPersistedModelObjectManager
{
public:
    // The file: the given one (tests), else "favs.json" in serverFavsFolder().
    explicit VTLServerFavsManager(const QUrl& storageURL = QUrl());
    ~VTLServerFavsManager() override;
    // Made (and loaded) on first use, from any thread.
    static std::shared_ptr<VTLServerFavsManager> sharedManager();
    static QString defaultStoragePath();
    // "server-favs" in the program's support folder, beside its other data (the hosts SFTP trusts
    // live there too). Earlier versions kept it in Qt's per-application data folder
    // (<data>/Vantolo/Vantolo): while the new folder is missing, the older one is moved there.
    static QString serverFavsFolder();

    std::shared_ptr<VTLUploadDestinationCollection> favoritesCollection() const;
    std::shared_ptr<VTLUploadDestinationCollection> destinationsCollection() const { return favoritesCollection(); }
    // Adopts the collection (null: a new empty one) and stores it in the background.
    void setFavoritesCollection(const std::shared_ptr<VTLUploadDestinationCollection>& collection);

    // After a change the user made (main thread): the bytes are taken now, written aside and
    // renamed over the file on the global serial queue. A damaged file found at load is replaced
    // from here on (its copy stays).
    void storeFavoritesInBackground();
    // Waits until the stores queued so far are written (tests, quitting).
    void waitForStores();

    // Where the damaged file was copied at load; empty when there was none.
    QString damagedFileCopyPath() const { return m_damagedCopy; }

    QUrl storageURLForModel() const override;
    void registerStoredClasses() const override;
    void configureWithDeserializedModel(const VTLKeyValueObjectPtr& model) override;
    VTLKeyValueObjectPtr managedModel() const override;

private:
    QUrl m_url;
    std::shared_ptr<VTLUploadDestinationCollection> m_collection;
    QString m_damagedCopy;
};
