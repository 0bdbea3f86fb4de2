// The one tags window of the program (Window > Tags): the application-wide tags in a list, added
// with the plus button (named in a row above the list; Escape takes it back), renamed in place by
// a double click (names kept unique by identity), recoloured, deleted, reordered by dragging,
// undone and redone in the window (the store's own history), imported and exported as tag sets
// and exported as the tags XML (with a count per tag) through the window's import/export menu.
#pragma once

#include "model/VTLChangeActionServices.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <memory>

class QLineEdit;
class QListView;
class QMenu;
class QWidget;
class VTLIOs7StyleWindow;
class VTLPinnedWindowPreference;
class VTLRoundColorView;
class VTLTagsManager;

constexpr int kVTLTagsPanelRowHeight = 45;

class VTLTagsPanelController : public QObject, public VTLTagsSelectionController
{
    Q_OBJECT
public:
    explicit VTLTagsPanelController(VTLTagsManager& manager, QObject* parent = nullptr);
    ~VTLTagsPanelController() override;

    QWidget* window();  // made on first use
    Q_INVOKABLE void showWindow();
    // Merges a tag set file and selects the first tag it added; a refused file is told in an
    // alert naming it.
    Q_INVOKABLE bool importTagsFile(const QString& path);
    // Selects the tag of the first identifier (none for an empty list). An undo or redo of tags
    // calls it with the changed tags.
    void selectTagsWithIdentifiers(const QStringList& identifiers) override;
    // The flat window with its pin; pinned as the preference says, or always while a main window
    // is full screen (a full-screen window would cover the panel).
    VTLIOs7StyleWindow* flatWindow() const;
    // The window's import/export menu (deleted when it closes).
    QMenu* importExportMenu();
    // The writes behind the menu's dialogs; a failure is told in an alert naming the file.
    bool exportTagSet(const QString& path);
    bool exportTagsXML(const QString& path, const QHash<QString, quint64>& counts);

public slots:
    // logind's PrepareForSleep: the tags reach the file before the machine sleeps.
    void prepareForSleep(bool sleeping);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void tell(const QString& text, const QString& info);
    void beginAddingTag();
    void endAddingTag(bool keep);
    void deleteSelectedTags();
    void undoOrRedo(bool undo);
    void chooseTagSetToImport();
    void chooseTagSetExportFile();
    void chooseXMLExportFile();

    VTLTagsManager& m_manager;
    QPointer<QWidget> m_window;
    VTLIOs7StyleWindow* m_flatWindow = nullptr;  // m_window, while it lives
    std::unique_ptr<VTLPinnedWindowPreference> m_pinnedPreference;
    QPointer<QListView> m_list;
    QPointer<QWidget> m_newTagRow;
    QPointer<QLineEdit> m_newTagEditor;
    QPointer<VTLRoundColorView> m_newTagSwatch;
    bool m_loadProblemShown = false;
    bool m_addingTag = false;
};
