// The typography element ("viewElementTypography"): family and face pop-ups, bold and italic
// segments and the size field with its stepper. It is bound to no inspector key: it shows the
// shared font manager's selected font and sends a change the way the font panel does (the
// manager's `fromInspector` set around one change of the selected font, then the change handed to
// the sender the pane installs). Refresh requests of one event turn run one refresh, with the
// last request's details.
//
// While the styles list of the controls' project is bound to its inspector (a style selected in
// the styles panel), or the size field is linked to the list, a change goes to the list as
// "changeFont:" and edits the selected style instead of the selection. The colour well shows the
// shared colour panel's colour; a click brings the panel, whose choices go where its own do.
//
// The family menu is preloaded once per set of fonts for all controls; a font import or a change
// of the installed fonts reloads it (one preload) in every control.
//
// A font the selected text asks for but this computer lacks is marked in the family pop-up as
// "Family [Missing]"; the marker is taken away while the family menu is open (it names no family
// the user could choose) and comes back when it closes.
#pragma once

#include "graphics/VTLFont.h"

#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

class VTLFontManager;
class VTLInspectorColorWell;
class VTLInspectorNumberTextField;
class VTLModelDocumentContext;
class VTLTextStylesListView;
class VTLInspectorPopUpButton;
class VTLInspectorSegmentedControl;

// Keys of a refresh request.
extern const QString kVTLInspectorTypographyChangedBySelectingStyleKey;  // "changedBySelectingStyle"
extern const QString kVTLInspectorTypographyMissingFontKey;             // "fTempMissingErrorFont"
// Set in a request that text being edited sent after its selection changed (or a style such as
// bold was applied): the controls show the font under the selection.
extern const QString kVTLInspectorTypographyEditedSelectionKey;         // "editedSelection"

// Typed sizes are kept in this range: below 1 point text vanishes, far above the maximum a chain
// takes minutes to lay out.
constexpr double kVTLInspectorMinimumFontSize = 1;
constexpr double kVTLInspectorMaximumFontSize = 1000;

class VTLInspectorTypographyControls : public QWidget
{
    Q_OBJECT
public:
    // What differs inside a selection of several fonts (its face, its size); nothing when that is
    // not known (then the controls stay as they are).
    struct MultipleValues
    {
        bool face = false;
        bool size = false;
    };
    using MultipleValuesSource = std::function<std::optional<MultipleValues>()>;
    // Sends one change of the selected font; `changeAttributes` for bold, italic and size,
    // `sizeOnly` when the face stayed.
    using ChangeSender = std::function<void(bool changeAttributes, bool sizeOnly)>;

    explicit VTLInspectorTypographyControls(VTLFontManager& fontManager, QWidget* parent = nullptr);
    ~VTLInspectorTypographyControls() override;

    void setChangeSender(ChangeSender sender) { m_sender = std::move(sender); }
    // Whether several fonts are selected (the font panel's mixed state); none: never.
    void setSeveralFontsSource(std::function<bool()> source) { m_severalFonts = std::move(source); }
    void setMultipleValuesSource(MultipleValuesSource source) { m_multipleValues = std::move(source); }
    // The font under the selection of the text being edited (none: nothing is edited).
    void setEditedSelectionFontSource(std::function<VTLFont()> source) { m_editedSelectionFont = std::move(source); }
    // The project the controls inspect: its bound styles list is a target for their changes.
    using DocumentSource = std::function<std::shared_ptr<VTLModelDocumentContext>()>;
    void setDocumentSource(DocumentSource source) { m_documentSource = std::move(source); }
    // The styles list a change goes to now (see above); nullptr: the selection.
    VTLTextStylesListView* stylesListTarget(bool fromSizeField) const;

    // How many times the shared family menu was preloaded (one per set of fonts).
    static int fontMenuPreloadCount();
    // The menu again when the set of fonts changed since it was loaded.
    void setupFontStuff();

    // Refresh before the next event turn; requests of one turn run once, with the last request.
    void scheduleUpdate(const QVariantMap& request);
    void updateInlineTextItems();
    // The refresh of every control from the font manager's selected font.
    void updateFontItems();
    int refreshCount() const { return m_refreshCount; }

    // The missing-font marker of the family pop-up.
    // A name longer than 128 characters is cut there.
    void addMissingFontName(const QString& name);
    void removeMissingFontName();
    QString missingFontName() const { return m_missingFontName; }
    static QString fontNameWithoutMissingFontName(const QString& title);

    // The user's changes (also what the controls' signals call).
    void fontSelected(const QString& family);
    void traitSelected(const QString& faceName);
    void boldItalicChanged();
    // A size from the field or its stepper; kept between the minimum and maximum sizes.
    void fontSizeChanged(double size);

    // The family and face menus opening and closing.
    void fontMenuWillOpen();
    void fontMenuDidClose();
    void traitsMenuWillOpen();
    void traitsMenuDidClose();

    VTLInspectorPopUpButton* familyPopUp() const { return m_family; }
    VTLInspectorPopUpButton* facePopUp() const { return m_face; }
    VTLInspectorSegmentedControl* boldItalic() const { return m_boldItalic; }
    VTLInspectorNumberTextField* sizeField() const { return m_size; }
    VTLInspectorColorWell* colorWell() const;
    QString familyTitle() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadFontsIfNeeded();
    void updateFontPreview(const VTLFont& font, bool multiple);
    void updateFonts(const VTLFont& font, bool multiple);
    void updateTraits(const VTLFont& font, bool multiple);
    void updateBoldItalic(const VTLFont& font, bool multiple);
    void updateFontSize(const VTLFont& font, bool multiple);
    void setFamilyTitle(const QString& title);
    void applyChange(const VTLFont& font, bool keepSeveral, bool changeAttributes, bool fromSizeField = false);
    void updateColorWell();

    VTLFontManager& m_fm;
    QPointer<VTLInspectorPopUpButton> m_family;
    QPointer<VTLInspectorPopUpButton> m_face;
    QPointer<VTLInspectorSegmentedControl> m_boldItalic;
    QPointer<VTLInspectorNumberTextField> m_size;
    QPointer<VTLInspectorColorWell> m_colorWell;
    DocumentSource m_documentSource;
    int m_menuGeneration = -1;
    ChangeSender m_sender;
    std::function<bool()> m_severalFonts;
    MultipleValuesSource m_multipleValues;
    std::function<VTLFont()> m_editedSelectionFont;
    QVariantMap m_updateDict;
    QString m_missingFontName;
    QList<QPair<QString, QString>> m_traitList;  // (font name, face name) of the family's members
    int m_numOfFonts = 0;
    int m_refreshCount = 0;
    bool m_updateScheduled = false;
    bool m_fontMenuIsOpen = false;
    bool m_traitsMenuIsOpen = false;
    bool m_changedByStepper = false;
    bool m_changedBySelectingStyle = false;
    bool m_updating = false;
};
