// VTLQMAPIUploadCollectionCreator: gathers articles just uploaded into one new collection of a
// publisher: creates the collection, then adds every article at its position (all item requests
// at once; the positions, not the order of the replies, decide the order), and reports once.
// Nothing is retried: a collection whose items partly failed keeps the items that were added.
// Runs on the main thread (the client's); the report after the items comes on the main queue.
#pragma once

#include "service/VTLQMAPIResultCode.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class VTLError;
class VTLErrorCollection;
class VTLQuillmereAPIManager;

extern const QString kVTLQMAPIUploadCollectionCreatorDictItemIdentifierKey;  // "item_identifier"
extern const QString kVTLQMAPIUploadCollectionCreatorDictItemPositionKey;    // "item_position"

class VTLQMAPIUploadCollectionCreator : public std::enable_shared_from_this<VTLQMAPIUploadCollectionCreator>
{
    struct Passkey {};

public:
    using FinishBlock = std::function<void(VTLQMAPIUploadCollectionCreator& creator, bool success, VTLErrorCollection& errors)>;

    // Entries: maps with the two keys above. `client` null: the shared client.
    static std::shared_ptr<VTLQMAPIUploadCollectionCreator> create(const QVariantList& collectionArray,
                                                                   VTLQuillmereAPIManager* client = nullptr);
    VTLQMAPIUploadCollectionCreator(Passkey, const QVariantList& collectionArray, VTLQuillmereAPIManager* client);
    ~VTLQMAPIUploadCollectionCreator();

    QVariantList collectionArray() const { return m_collectionArray; }
    void setCollectionArray(const QVariantList& array) { m_collectionArray = array; }
    // The errors of the last run (a new collection at the start of each).
    VTLErrorCollection& errorCollection() const { return *m_errorCollection; }

    // Starts and returns at once; the callback is called once.
    void runCollectionCreationAtPublisherWithIdentifier(qint64 publisher, const QString& title, const QString& subtitle,
                                                        const QString& description, FinishBlock finish);

    static VTLError errorForAPIStatusCode(VTLQMAPIResultCode code);

private:
    void populate(const std::shared_ptr<class VTLQMAPIArticleCollection>& collection, qint64 publisher, FinishBlock finish);

    QVariantList m_collectionArray;
    VTLQuillmereAPIManager* m_client;
    std::shared_ptr<VTLErrorCollection> m_errorCollection;
};
