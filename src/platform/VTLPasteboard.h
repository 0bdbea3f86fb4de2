// Pasteboards in place of the platform's: stores of typed data for copy, paste and drag and drop.
//
// - The general pasteboard is the system clipboard (QClipboard). Writing to it replaces or edits
//   the clipboard's content; what other programs put there is read as it is.
// - Named pasteboards live in this process, one per name until released (a document's private
//   pasteboard has a unique name).
// - The drag pasteboard is a named in-process pasteboard whose content a drag hands to QDrag
//   (mimeDataForDrag); a drop's QMimeData is read through pasteboardWithMimeData.
//
// Types are the system's own names ("vtlContentElementsPBoard", "public.utf8-plain-text") or MIME
// types. On the clipboard a private type is stored under "application/x-vantolo-<type>", the plain
// text types under "text/plain", a few public types under their MIME types, and a MIME type under
// itself. A type holds bytes: property lists are JSON (the value of a private type is an array of
// stored dictionaries), strings are UTF-8. A type is offered once data has been set for it.
//
// Main thread only, as the clipboard is.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class QMimeData;

extern const QString kVTLPasteboardNameGeneral;  // "vtlGeneralPasteboard"
extern const QString kVTLPasteboardNameDrag;     // "vtlDragPasteboard"
extern const QString kVTLPasteboardPrivateMimePrefix;  // "application/x-vantolo-"

class VTLPasteboard;
using VTLPasteboardPtr = std::shared_ptr<VTLPasteboard>;

class VTLPasteboard
{
public:
    ~VTLPasteboard();
    VTLPasteboard(const VTLPasteboard&) = delete;
    VTLPasteboard& operator=(const VTLPasteboard&) = delete;

    static VTLPasteboardPtr generalPasteboard();
    static VTLPasteboardPtr dragPasteboard();
    // The pasteboard of that name (the general and drag names answer those); made on first use and
    // kept until releaseGlobally. An empty name answers nullptr.
    static VTLPasteboardPtr pasteboardWithName(const QString& name);
    static VTLPasteboardPtr pasteboardWithUniqueName();
    // A pasteboard holding a copy of `data` (a drop's content), under no name.
    static VTLPasteboardPtr pasteboardWithMimeData(const QMimeData* data);
    // A pasteboard that reads `data` in place: nothing is copied, and each read asks `data` for
    // that type alone (a drag over a view decides from a few small types while megabytes of other
    // formats stay unread). Once `data` is gone it reads as empty; a change makes it a copy first.
    static VTLPasteboardPtr pasteboardReadingMimeData(const QMimeData* data);

    const QString& name() const { return m_name; }
    bool isGeneral() const { return m_general; }
    // Forgets the name: pasteboardWithName makes a new pasteboard for it. The content is cleared;
    // the general and drag pasteboards are never released.
    void releaseGlobally();

    void clearContents();
    // Starts new content for the given types: clears the pasteboard; each type is offered once its
    // data is set.
    void declareTypes(const QStringList& types);
    // The offered types, in the order the content holds them.
    QStringList types() const;
    bool hasType(const QString& type) const;
    // The first of `types` that the pasteboard offers, or a null string.
    QString availableTypeFromArray(const QStringList& types) const;

    QByteArray dataForType(const QString& type) const;  // null when not offered
    bool setData(const QByteArray& data, const QString& type);
    // The JSON value of the type; QJsonValue::Undefined when not offered or not JSON.
    QJsonValue propertyListForType(const QString& type) const;
    bool setPropertyList(const QJsonValue& list, const QString& type);
    QString stringForType(const QString& type) const;  // null when not offered
    bool setString(const QString& string, const QString& type);
    // Removes one type; whatever else the pasteboard holds stays.
    void removeType(const QString& type);

    // A new copy of the content, for QDrag (which takes ownership).
    QMimeData* mimeDataForDrag() const;

    // The MIME type a type is stored under, and the type a MIME type is read as.
    static QString mimeTypeForType(const QString& type);
    static QString typeForMimeType(const QString& mimeType);

private:
    struct Private;
    VTLPasteboard(QString name, bool general);
    const QMimeData* content() const;
    template <class F>
    void edit(F&& change);

    QString m_name;
    bool m_general = false;
    std::unique_ptr<QMimeData> m_data;  // in-process content (all but the general pasteboard)
    bool m_readsSource = false;          // reads m_source in place in place of m_data
    QPointer<const QMimeData> m_source;
};
