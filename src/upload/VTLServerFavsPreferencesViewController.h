// The "Servers" pane of the preferences window: the user's favourite servers (the shared
// favourites), with buttons to add, edit and delete one. A favourite is added or edited in the
// server form sheet, which saves it only once the server verified. Deleting parks the password in
// the temporary store (the keychain item goes unless another favourite uses it). Main thread.
#pragma once

#include "app/VTLAppServices.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QJsonObject;
class QLabel;
class QListWidget;
class VTLUndoManager;
class QPushButton;
class VTLServerFavsManager;
class VTLUploadDestinationDescriptor;
class VTLUploadServerFormSheet;

class VTLServerFavsPreferencesViewController : public QWidget
{
    Q_OBJECT
public:
    // `manager` null: the shared favourites.
    explicit VTLServerFavsPreferencesViewController(const std::shared_ptr<VTLServerFavsManager>& manager = nullptr,
                                                    QWidget* parent = nullptr);
    ~VTLServerFavsPreferencesViewController() override;

    static VTLPreferencesPane pane();

    std::shared_ptr<VTLUploadDestinationDescriptor> selectedFavorite() const;
    QListWidget* list() const { return m_list; }
    QPushButton* addButton() const { return m_add; }
    // The sheet opened last (tests), or null.
    VTLUploadServerFormSheet* openSheet() const;

    void addFavorite();
    void editFavorite();
    // An undo step of the pane's history: undo puts the favourite (and its password) back.
    void deleteFavorite();
    // A copy of the selected favourite (new identifier, "<name> copy"), right after it; it reads
    // the keychain item of the same connection. Beeps without a selection. An undo step.
    void duplicateServerFavorite();
    // Moves a favourite (what a drag in the list does); an undo step.
    void moveFavorite(int from, int to);
    void reload();
    // The history deletions register in: the preferences window's for this pane, unless set.
    void setUndoHistory(const std::shared_ptr<VTLUndoManager>& history) { m_history = history; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<VTLUndoManager> undoHistory() const;
    void removeWithUndo(const std::shared_ptr<VTLUploadDestinationDescriptor>& destination);
    void restoreWithUndo(const QJsonObject& stored, int index);
    // Registers the undo of an insertion: removing it again (its redo puts it back).
    void registerInsertionUndo(const std::shared_ptr<VTLUploadDestinationDescriptor>& destination);
    void removeByIdentifierWithUndo(const QString& identifier);
    void openSheetFor(const std::shared_ptr<VTLUploadDestinationDescriptor>& destination);
    void updateButtons();

    std::shared_ptr<VTLServerFavsManager> m_manager;
    QListWidget* m_list = nullptr;
    QLabel* m_sessionOnlyNote = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_duplicate = nullptr;
    QPointer<VTLUploadServerFormSheet> m_sheet;
    std::shared_ptr<VTLUndoManager> m_history;
};

// Adds the Servers pane after the panes registered so far (call after the service folder's) and
// the upload sheet of File > Upload via FTP… / SFTP….
void VTLUploadRegisterAppServices();
