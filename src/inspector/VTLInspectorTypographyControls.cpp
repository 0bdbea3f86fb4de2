/*
 * Shows the font manager's selected font in family and face menus, a bold and italic pair, a size
 * field and a colour well, and turns the user's edits into a new selected font. Font edits
 * converge on applyChange, which sets the font and passes the change to a styles list or to the
 * sender. Refreshes converge on updateFontItems; those asked for through scheduleUpdate run a turn
 * later and are merged. While m_updating is set, menu changes come from the code and are not taken
 * for choices. The elements share one font menu cache, which reloads them when the set of fonts
 * changes.
 */
#include "inspector/VTLInspectorTypographyControls.h"

#include "graphics/VTLFontManager.h"
#include "graphics/VTLFontPreviewView.h"
#include "inspector/VTLInspectorCells.h"
#include "inspector/VTLInspectorColorWell.h"
#include "inspector/VTLInspectorNumberTextField.h"
#include "inspector/VTLTextStylesListView.h"
#include "assets/VTLAssetImporting.h"
#include "graphics/VTLFontCollection.h"
#include "pageeditor/VTLPageEditorPanels.h"
#include "platform/VTLNotificationCenter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QListView>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>
#include <vector>

// Keys of the map given to scheduleUpdate and read in updateInlineTextItems: the style and edited
// selection entries are read as booleans, the missing font entry as a font name.
const QString kVTLInspectorTypographyChangedBySelectingStyleKey = QStringLiteral("changedBySelectingStyle");
const QString kVTLInspectorTypographyMissingFontKey = QStringLiteral("fTempMissingErrorFont");
const QString kVTLInspectorTypographyEditedSelectionKey = QStringLiteral("editedSelection");

namespace {

// Both a visible title and a marker: the handlers compare menu texts with it to tell the mixed
// state from a real family or face, so shown and compared text must stay the same.
const QString kTypographyMultipleTitle = QStringLiteral("Multiple values");
const QString kTypographySizePlaceholder = QStringLiteral("multi");
constexpr int kMissingFontNameMaxLength = 128;

// A pop-up that tells the controls when its menu opens and closes.
class TypographyPopUp : public VTLInspectorPopUpButton
{
public:
    // Both callbacks are called without a check, so neither may be empty.
    TypographyPopUp(std::function<void()> willOpen, std::function<void()> didClose, QWidget* parent)
        : VTLInspectorPopUpButton(parent), m_willOpen(std::move(willOpen)), m_didClose(std::move(didClose))
    {
        setDrawsHeader(false);
    }
    void showPopup() override
    {
        // Called before the list appears, so the family menu can drop its missing font mark first.
        m_willOpen();
        VTLInspectorPopUpButton::showPopup();
    }
    void hidePopup() override
    {
        // The list is closed before the callback, which may add the marked title to the menu
        // again.
        VTLInspectorPopUpButton::hidePopup();
        m_didClose();
    }

private:
    std::function<void()> m_willOpen, m_didClose;
};

// The family menu every typography element copies. It is preloaded on first use and again after
// each change of the set of fonts (a font import, fonts added or removed): once for all elements,
// not once per element built.
class TypographyFontMenu
{
public:
    static TypographyFontMenu& shared()
    {
        static TypographyFontMenu menu;
        return menu;
    }
    // Counts changes of the font set. Each element keeps the number it last loaded and reloads
    // when the two differ.
    int generation() const { return m_generation; }
    int preloads() const { return m_preloads; }
    // Preloads when the fonts changed or the family count differs from the last one, then hands
    // out a copy. With 300 families, the first element preloads, a second one asking with 300 just
    // gets a copy, and a call with 301 preloads again.
    QStandardItemModel* copy(int familyCount)
    {
        if (m_stale || familyCount != m_loadedFamilies) {
            VTLFontMenuPreloadInBackground();
            ++m_preloads;
            m_loadedFamilies = familyCount;
            m_stale = false;
        }
        return VTLFontMenuGetCopyOfPreloadedFontMenu();
    }
    // Plain pointers that are not owned; an element adds itself in its constructor and must remove
    // itself in its destructor.
    void add(VTLInspectorTypographyControls* controls) { m_controls.append(controls); }
    void remove(VTLInspectorTypographyControls* controls) { m_controls.removeAll(controls); }
    // Every typography element alive.
    const QList<VTLInspectorTypographyControls*>& controls() const { return m_controls; }

private:
    TypographyFontMenu()
    {
        // Posted from any thread; a burst of them reloads once, on the main thread.
        for (const QString& name : {kVTLFontSetChangedNotification, kVTLFontCollectionDidChangeNotification,
                                    VTLFontAssetDidFinishImportingNotification})
            m_observers.push_back(VTLNotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const VTLNotification&) {
                // The first notification finds false and queues one reload; later ones find true
                // and return until fontsChanged clears the flag.
                if (m_pending.exchange(true))
                    return;
                // Queued on the application object, so the reload runs in that object's thread
                // whichever thread posted the notification.
                QMetaObject::invokeMethod(qApp, [this] { fontsChanged(); }, Qt::QueuedConnection);
            }));
    }
    void fontsChanged()
    {
        // Cleared before the reload, so a notification that arrives during it queues another one.
        m_pending = false;
        m_stale = true;
        ++m_generation;
        // The stale mark and the new generation must be set before this loop, or the elements
        // would find nothing to reload. It runs over a copy of the list, so changes to m_controls
        // do not disturb it.
        for (VTLInspectorTypographyControls* controls : QList<VTLInspectorTypographyControls*>(m_controls))
            controls->setupFontStuff();
    }

    std::vector<VTLObserverToken> m_observers;
    QList<VTLInspectorTypographyControls*> m_controls;
    // Atomic because it is the one member the notification callback touches, possibly off the main
    // thread; the rest is left to fontsChanged and the elements.
    std::atomic<bool> m_pending{false};
    bool m_stale = true;
    // Matches no real family count.
    int m_loadedFamilies = -1;
    int m_generation = 0;
    int m_preloads = 0;
};

// The shared colour panel once it exists; the controls never make it just to read its colour.
QColorDialog* typographyExistingColorPanel()
{
    VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
    // Other colour dialogs may be open as well, so a dialog counts only if the shared panels
    // recognise it as theirs.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QColorDialog*>(window); dialog && panels->isPanelWindow(dialog))
            return dialog;
    return nullptr;
}

// Keeps the face but takes its size from the application font, one point larger: with a 13 point
// application font the entry is drawn at 14.
QFont typographyMenuFont(const VTLFont& font)
{
    QFont qFont = font.qFont();
    qFont.setPointSizeF(QApplication::font().pointSizeF() + 1);
    return qFont;
}

}  // namespace

VTLInspectorTypographyControls::VTLInspectorTypographyControls(VTLFontManager& fontManager, QWidget* parent)
    : QWidget(parent), m_fm(fontManager)
{
    setObjectName(QStringLiteral("viewElementTypography"));
    m_family = new TypographyPopUp([this] { fontMenuWillOpen(); }, [this] { fontMenuDidClose(); }, this);
    m_family->setObjectName(QStringLiteral("fontsMenu"));
    m_face = new TypographyPopUp([this] { traitsMenuWillOpen(); }, [this] { traitsMenuDidClose(); }, this);
    m_face->setObjectName(QStringLiteral("traitsMenu"));
    m_boldItalic = new VTLInspectorSegmentedControl(2, this);
    // Bold and italic can be on together, so selecting one segment must not clear the other.
    m_boldItalic->setTrackingMode(VTLInspectorSegmentedControl::TrackingMode::SelectAny);
    m_boldItalic->setIconName(0, QStringLiteral("bold"));
    m_boldItalic->setIconName(1, QStringLiteral("italic"));
    m_size = new VTLInspectorNumberTextField(this);
    VTLInspectorNumberFormat format;
    format.minimum = kVTLInspectorMinimumFontSize;
    format.maximum = kVTLInspectorMaximumFontSize;
    m_size->setFormat(format);
    // Lets eventFilter see the field lose focus.
    m_size->installEventFilter(this);
    m_colorWell = new VTLInspectorColorWell(this);
    m_colorWell->setObjectName(QStringLiteral("typographyColorWell"));
    m_colorWell->setToolTip(tr("Text Colour"));
    // Not the well's own dialog: the shared colour panel, whose choices colour what it colours
    // (the edited text, the selection, or the selected style of the styles panel).
    disconnect(m_colorWell, &QPushButton::clicked, m_colorWell, nullptr);
    connect(m_colorWell, &QPushButton::clicked, this, [this] {
        VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
        // Must come before updateColorWell, which does nothing while no shared panel exists.
        panels->colorPanel();
        updateColorWell();
        if (m_colorWell->color().isValid())
            panels->showColor(m_colorWell->color());
        panels->orderFrontColorPanel();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    auto* familyRow = new QHBoxLayout;
    familyRow->addWidget(m_family, 1);
    familyRow->addWidget(m_colorWell);
    layout->addLayout(familyRow);
    auto* row = new QHBoxLayout;
    row->addWidget(m_face, 1);
    row->addWidget(m_boldItalic);
    row->addWidget(m_size);
    layout->addLayout(row);

    // The activated signal is sent for the user's choices and not for setCurrentIndex, so
    // refreshing the menu does not land here.
    connect(m_family, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { fontSelected(m_family->itemText(index)); });
    connect(m_face, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { traitSelected(m_face->itemText(index)); });
    connect(m_boldItalic, &VTLInspectorSegmentedControl::segmentClicked, this, [this] { boldItalicChanged(); });
    connect(m_size, &VTLInspectorNumberTextField::valueCommitted, this, [this](double size) { fontSizeChanged(size); });
    // Registered before the first load, so later font changes reach this element too.
    TypographyFontMenu::shared().add(this);
    setupFontStuff();
    updateColorWell();
}

VTLInspectorTypographyControls::~VTLInspectorTypographyControls()
{
    // Without this the shared menu would go on calling a destroyed element at the next font
    // change.
    TypographyFontMenu::shared().remove(this);
}

VTLInspectorColorWell* VTLInspectorTypographyControls::colorWell() const
{
    return m_colorWell;
}

int VTLInspectorTypographyControls::fontMenuPreloadCount()
{
    return TypographyFontMenu::shared().preloads();
}

// Called at construction and by the shared menu after a font change; an element that is already up
// to date does nothing.
void VTLInspectorTypographyControls::setupFontStuff()
{
    reloadFontsIfNeeded();
}

bool VTLInspectorTypographyControls::eventFilter(QObject* watched, QEvent* event)
{
    // A size field linked to the styles list lets go when its editing ends, after the field's
    // own end of editing has sent its last size.
    if (watched == m_size && event->type() == QEvent::FocusOut) {
        // The field is watched by a guarded pointer, and with this object as context the timer
        // does not fire once the controls are gone.
        QPointer<VTLInspectorNumberTextField> field = m_size;
        QTimer::singleShot(0, this, [field] {
            // Focus may have come back within the turn, and then the link to the list is kept.
            if (!field || field->hasFocus())
                return;
            if (VTLTextStylesListView* list = VTLTextStylesListView::linkedListForField(field))
                list->setDependantTextField(nullptr);
        });
    }
    return QWidget::eventFilter(watched, event);
}

// A list linked to the size field takes precedence, but just for changes that come from that
// field. Otherwise the document decides; a null result makes applyChange use the sender.
VTLTextStylesListView* VTLInspectorTypographyControls::stylesListTarget(bool fromSizeField) const
{
    if (fromSizeField)
        if (VTLTextStylesListView* list = VTLTextStylesListView::linkedListForField(m_size))
            return list;
    const std::shared_ptr<VTLModelDocumentContext> document = m_documentSource ? m_documentSource() : nullptr;
    return VTLTextStylesListView::typographyTargetForDocument(document.get());
}

// The well shows the colour panel's colour, and follows it.
void VTLInspectorTypographyControls::updateColorWell()
{
    QColorDialog* panel = typographyExistingColorPanel();
    // With no panel there is no colour to follow, and the well keeps the one it has.
    if (!panel)
        return;
    // The mark sits on the panel, so the connection is made once for all elements. Its context is
    // the panel and it walks the live elements, so it captures none of them.
    if (!panel->property("vtlTypographyWellsFollow").toBool()) {
        panel->setProperty("vtlTypographyWellsFollow", true);
        connect(panel, &QColorDialog::currentColorChanged, panel, [](const QColor& color) {
            for (VTLInspectorTypographyControls* controls : TypographyFontMenu::shared().controls())
                controls->m_colorWell->setColor(color);
        });
    }
    m_colorWell->setColor(panel->currentColor());
}

QString VTLInspectorTypographyControls::familyTitle() const
{
    return m_family->currentText();
}

void VTLInspectorTypographyControls::reloadFontsIfNeeded()
{
    const int available = m_fm.availableFontFamilies().size();
    TypographyFontMenu& shared = TypographyFontMenu::shared();
    // The count alone would miss one font replaced by another: with 300 families before and after,
    // it is the generation that differs and forces the reload. A count of zero does not stop a
    // load either.
    if (m_numOfFonts != 0 && m_numOfFonts == available && m_menuGeneration == shared.generation())
        return;
    m_numOfFonts = available;
    m_menuGeneration = shared.generation();
    // A new model resets the current entry, so the title is kept and put back below.
    const QString title = familyTitle();
    QStandardItemModel* menu = shared.copy(available);
    // The pop-up becomes the owner of this copy.
    menu->setParent(m_family);
    m_updating = true;
    m_family->setModel(menu);  // the previous menu, parented to the pop-up, goes with it
    // The menu's hidden "Multiple values" item stays out of the list.
    if (auto* list = qobject_cast<QListView*>(m_family->view()))
        for (int row = 0; row < menu->rowCount(); ++row)
            list->setRowHidden(row, menu->item(row)->data(kVTLFontMenuHiddenRole).toBool());
    // A family that has left the menu is added again as an entry, so the shown name survives the
    // reload.
    setFamilyTitle(title);
    m_updating = false;
}

// Selects the title, adding it at the end when the menu lacks it; this is how a marked name such
// as "Arial [Foo]" can be shown. An empty title that is not found clears the choice. Callers set
// m_updating around it.
void VTLInspectorTypographyControls::setFamilyTitle(const QString& title)
{
    int index = m_family->findText(title);
    if (index < 0 && !title.isEmpty()) {
        m_family->addItem(title);
        index = m_family->count() - 1;
    }
    m_family->setCurrentIndex(index);
}

// ---- Refresh

void VTLInspectorTypographyControls::scheduleUpdate(const QVariantMap& request)
{
    // The latest request replaces a waiting one: two calls in the same turn give one refresh, with
    // the second map.
    m_updateDict = request;
    if (m_updateScheduled)
        return;
    m_updateScheduled = true;
    QTimer::singleShot(0, this, [this] {
        updateInlineTextItems();
        m_updateScheduled = false;
    });
}

void VTLInspectorTypographyControls::updateInlineTextItems()
{
    // An empty request leaves the flag as it is.
    if (!m_updateDict.isEmpty())
        m_changedBySelectingStyle = m_updateDict.value(kVTLInspectorTypographyChangedBySelectingStyleKey).toBool();
    // The edited text's selection has the font it shows (a bold command made it bold); read once
    // the editing has stored what the command did, which is why this runs a turn later.
    if (m_updateDict.value(kVTLInspectorTypographyEditedSelectionKey).toBool() && m_editedSelectionFont)
        if (const VTLFont font = m_editedSelectionFont())
            m_fm.setSelectedFont(font);
    updateFontItems();
    // Holds for one refresh, since it lets updateFontSize overwrite what is being typed.
    m_changedBySelectingStyle = false;
    // Comes after updateFontItems, which sets the plain family title and would wipe the mark.
    // Several fonts have no single family to mark.
    const QString missing = m_updateDict.value(kVTLInspectorTypographyMissingFontKey).toString();
    if (!missing.isEmpty() && !(m_severalFonts && m_severalFonts()))
        addMissingFontName(missing);
}

void VTLInspectorTypographyControls::updateFontItems()
{
    ++m_refreshCount;
    const VTLFont font = m_fm.selectedFont();
    if (!(m_severalFonts && m_severalFonts())) {
        updateFontPreview(font, false);
        updateFonts(font, false);
        // updateTraits has to run before updateBoldItalic, which reads the face list it fills.
        updateTraits(font, false);
        updateBoldItalic(font, false);
        updateFontSize(font, false);
        updateColorWell();
        return;
    }
    // Face and size can differ separately. Texts in one face at 12 and 14 points, reported as
    // mixed in size alone, keep the family and face menus normal while the size field shows its
    // placeholder. No answer leaves the controls untouched.
    const std::optional<MultipleValues> multiple = m_multipleValues ? m_multipleValues() : std::nullopt;
    if (!multiple)
        return;
    updateFontPreview(font, multiple->face);
    updateFonts(font, multiple->face);
    updateTraits(font, multiple->face);
    updateBoldItalic(font, multiple->face);
    updateFontSize(font, multiple->size);
    updateColorWell();
}

// The font sample is an element of its own, next to this one in the pane's window.
void VTLInspectorTypographyControls::updateFontPreview(const VTLFont& font, bool multiple)
{
    // A null font is still passed on in the mixed state.
    if (!font && !multiple)
        return;
    // Searches the whole window, not just the children of this element, and updates each font
    // preview found there.
    for (VTLWebView* view : window()->findChildren<VTLWebView*>())
        if (auto* preview = dynamic_cast<VTLFontPreviewView*>(view)) {
            preview->setFont(font, multiple);
            preview->update();
        }
}

void VTLInspectorTypographyControls::updateFonts(const VTLFont& font, bool multiple)
{
    reloadFontsIfNeeded();
    if (familyTitle() != kTypographyMultipleTitle)
        removeMissingFontName();
    // Set after the two calls above because they may clear the flag on their way out; it does not
    // nest.
    m_updating = true;
    if (multiple)
        setFamilyTitle(kTypographyMultipleTitle);
    else if (font)
        setFamilyTitle(font.familyName());
    m_updating = false;
}

void VTLInspectorTypographyControls::updateTraits(const VTLFont& font, bool multiple)
{
    m_updating = true;
    m_face->clear();
    m_traitList.clear();
    // The face list stays empty here, so traitSelected has nothing to match.
    if (multiple) {
        m_face->addItem(kTypographyMultipleTitle);
        m_face->setEnabled(false);
        m_updating = false;
        return;
    }
    const VTLFont selected = m_fm.selectedFont();
    if (selected) {
        // The list and the menu are filled in step, so entry i of one belongs to entry i of the
        // other; the loop below relies on it.
        for (const VTLFontFamilyMember& member : m_fm.availableMembersOfFontFamily(selected.familyName())) {
            m_traitList.append({member.fontName, member.faceName});
            m_face->addItem(member.faceName);
            // A member that cannot be loaded is still listed, but in the menu's normal font.
            if (const VTLFont memberFont = VTLFont::fontWithName(member.fontName, 12))
                m_face->setItemData(m_face->count() - 1, typographyMenuFont(memberFont), Qt::FontRole);
        }
    }
    if (font) {
        for (int i = 0; i < m_traitList.size(); ++i) {
            // Compared by font name, as this identifies the face within the family.
            if (m_traitList[i].first == font.fontName())
                m_face->setCurrentIndex(i);
        }
    }
    m_face->setEnabled(true);
    m_updating = false;
}

void VTLInspectorTypographyControls::updateBoldItalic(const VTLFont& font, bool multiple)
{
    if (multiple) {
        for (int segment : {0, 1}) {
            m_boldItalic->setSegmentEnabled(segment, false);
            m_boldItalic->setSelected(segment, false);
        }
        return;
    }
    // With no font the segments stay as they were.
    if (!font)
        return;
    bool hasBold = false, hasItalic = false;
    // A segment is enabled if some face of the family has the trait. A family with just Regular
    // and Bold enables bold and disables italic, and a disabled segment is shown unselected.
    for (const auto& member : std::as_const(m_traitList)) {
        hasBold = hasBold || m_fm.fontNamedHasTraits(member.first, kVTLBoldFontMask);
        hasItalic = hasItalic || m_fm.fontNamedHasTraits(member.first, kVTLItalicFontMask);
    }
    m_boldItalic->setSegmentEnabled(0, hasBold);
    m_boldItalic->setSelected(0, hasBold && font.isBold());
    m_boldItalic->setSegmentEnabled(1, hasItalic);
    m_boldItalic->setSelected(1, hasItalic && font.isItalic());
}

void VTLInspectorTypographyControls::updateFontSize(const VTLFont& font, bool multiple)
{
    // What the user is typing stays, unless the stepper or a chosen style changed the size.
    if (m_size->hasFocus() && m_size->text() != m_size->previousString() && !m_changedByStepper && !m_changedBySelectingStyle)
        return;
    if (multiple) {
        // The field shows no number, which leaves room for the placeholder.
        m_size->showModelValue(std::nullopt);
        m_size->setPlaceholderText(kTypographySizePlaceholder);
    } else if (font) {
        m_size->setPlaceholderText(QString());
        // Fractions are cut off for display: 12.7 is shown as 12.
        m_size->showModelValue(std::floor(font.pointSize()));
    }
}

// ---- Missing font marker

void VTLInspectorTypographyControls::addMissingFontName(const QString& requested)
{
    // The name comes from the document: a damaged one must not make the pop-up unusably wide.
    const QString name = requested.left(kMissingFontNameMaxLength);
    const QString title = familyTitle();
    m_updating = true;
    // An old mark is removed first so that marks do not pile up: "Arial [Foo]" with Bar becomes
    // "Arial [Bar]". Both texts go into one arg call, so a percent sequence inside a font name is
    // not replaced.
    setFamilyTitle(QStringLiteral("%1 [%2]").arg(fontNameWithoutMissingFontName(title), name));
    m_updating = false;
    // Remembered so that fontMenuDidClose can put the mark back after the menu was open.
    m_missingFontName = name;
}

void VTLInspectorTypographyControls::removeMissingFontName()
{
    const QString title = familyTitle();
    // A title without a mark means there is nothing to restore later, so the remembered name goes
    // too. With a mark the name is kept, and the title comes back when the menu closes.
    if (!title.contains(QLatin1Char('['))) {
        m_missingFontName.clear();
        return;
    }
    // Read before the title changes, because setFamilyTitle moves the current index. Entries it
    // adds go to the end, so this index still points at the marked entry when it is removed.
    const int marked = m_family->currentIndex();
    m_updating = true;
    setFamilyTitle(fontNameWithoutMissingFontName(title));
    m_family->removeItem(marked);
    m_updating = false;
}

// Cuts the bracket and the space before it: in "Arial [Foo]" the bracket is at 6, so the first 5
// characters remain. A title that begins with the bracket gives an empty name.
QString VTLInspectorTypographyControls::fontNameWithoutMissingFontName(const QString& title)
{
    const int bracket = title.indexOf(QLatin1Char('['));
    if (bracket < 0)
        return title;
    return title.left(std::max(0, bracket - 1));
}

void VTLInspectorTypographyControls::fontMenuWillOpen()
{
    m_fontMenuIsOpen = true;
    // The open list shows the plain family name; the mixed title carries no mark and is left
    // alone.
    if (familyTitle() != kTypographyMultipleTitle)
        removeMissingFontName();
}

void VTLInspectorTypographyControls::fontMenuDidClose()
{
    m_fontMenuIsOpen = false;
    if (!m_missingFontName.isEmpty())
        addMissingFontName(m_missingFontName);
}

void VTLInspectorTypographyControls::traitsMenuWillOpen()
{
    m_traitsMenuIsOpen = true;
}

void VTLInspectorTypographyControls::traitsMenuDidClose()
{
    m_traitsMenuIsOpen = false;
}

// ---- Changes

void VTLInspectorTypographyControls::applyChange(const VTLFont& font, bool keepSeveral, bool changeAttributes, bool fromSizeField)
{
    if (!font)
        return;
    Q_UNUSED(keepSeveral);  // the mixed state is the font panel's; the selected font is one font
    // Read before the new font is set, or the comparison would see the new font twice. The same
    // font name means just the size changed, as from 12 to 14 points in one face.
    const VTLFont before = m_fm.selectedFont();
    const bool sizeOnly = before && before.fontName() == font.fontName();
    VTLTextStylesListView* list = stylesListTarget(fromSizeField);
    // Stays on while the font is set and the change is sent, and is switched off on both paths.
    m_fm.setFromInspector(true);
    m_fm.setSelectedFont(font);
    // The selected style takes the whole font (its face, size and traits), as from the font panel.
    if (list)
        list->performAction(QStringLiteral("changeFont:"), this);
    else if (m_sender)
        m_sender(changeAttributes, sizeOnly);
    m_fm.setFromInspector(false);
    // Refreshes at once, while the flag set by fontSizeChanged still holds, so the size field
    // takes the new value even with focus.
    updateFontItems();
}

void VTLInspectorTypographyControls::fontSelected(const QString& family)
{
    // Neither the mixed title nor a marked name is a family that can be asked for.
    if (m_updating || family.isEmpty() || family == kTypographyMultipleTitle || family.contains(QLatin1Char('[')))
        return;
    // Size, weight, bold and italic carry over to the new family. With no selected font the
    // request is 12 points, no traits and weight 5.
    const VTLFont selected = m_fm.selectedFont();
    const double size = selected ? selected.pointSize() : 12;
    const uint32_t traits = selected ? m_fm.traitsOfFont(selected) & (kVTLBoldFontMask | kVTLItalicFontMask) : 0;
    const int weight = selected ? m_fm.weightOfFont(selected) : 5;
    // Asks for the nearest match to the present style first. If the family has none, say for Bold
    // Italic at 18, it asks for the plain font at 18; if that fails too, applyChange ignores the
    // null font.
    VTLFont font = m_fm.fontWithFamily(family, traits, weight, size);
    if (!font)
        font = m_fm.fontWithFamily(family, 0, 5, size);
    applyChange(font, false, false);
}

void VTLInspectorTypographyControls::traitSelected(const QString& faceName)
{
    const VTLFont selected = m_fm.selectedFont();
    if (m_updating || !selected || faceName == kTypographyMultipleTitle)
        return;
    // Turns the shown face name back into a font name and keeps the size. If two faces share a
    // name, the first one is taken.
    for (const auto& member : std::as_const(m_traitList)) {
        if (member.second == faceName) {
            applyChange(VTLFont::fontWithName(member.first, selected.pointSize()), false, false);
            return;
        }
    }
}

void VTLInspectorTypographyControls::boldItalicChanged()
{
    VTLFont font = m_fm.selectedFont();
    if (!font)
        return;
    // A conversion that finds no font returns the one it was given, so a failed italic does not
    // undo a successful bold.
    const auto convert = [this](const VTLFont& from, uint32_t trait, bool have) {
        const VTLFont to = have ? m_fm.convertFontToHaveTrait(from, trait) : m_fm.convertFontToNotHaveTrait(from, trait);
        return to ? to : from;
    };
    // Segment 0 is bold and segment 1 italic, as in updateBoldItalic. The second conversion starts
    // from the result of the first.
    font = convert(font, kVTLBoldFontMask, m_boldItalic->isSelected(0));
    font = convert(font, kVTLItalicFontMask, m_boldItalic->isSelected(1));
    applyChange(font, true, true);
}

void VTLInspectorTypographyControls::fontSizeChanged(double size)
{
    const VTLFont selected = m_fm.selectedFont();
    if (!selected || !std::isfinite(size))
        return;
    // Cut to whole points first, then held within the limits: 14.8 becomes 14, and a size below
    // the minimum is raised to it.
    const double bounded = std::clamp(std::floor(size), kVTLInspectorMinimumFontSize, kVTLInspectorMaximumFontSize);
    // Set around applyChange so that its refresh may replace the text of the focused field.
    m_changedByStepper = true;
    applyChange(m_fm.convertFontToSize(selected, bounded), true, true, true);
    m_changedByStepper = false;
}
