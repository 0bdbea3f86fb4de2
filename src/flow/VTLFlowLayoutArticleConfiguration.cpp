/*
 * Holds the flow layout of one article: strip margin and text size, the order of its main texts,
 * and four observable dictionaries for box positions, paragraph counts, hidden boxes and box
 * parameters. A key table ties each key to its field. Stored dictionaries and the text list go
 * through tolerant decoders that drop bad entries and note the problem; once reading ends, far
 * positions are packed, parameters adopted and the notes reported as one error. Changes inside the
 * dictionaries are observed, so a setter that replaces one has to renew the watches.
 */
#include "flow/VTLFlowLayoutArticleConfiguration.h"

#include "flow/VTLFlowLayoutBoxParameters.h"
#include "foundation/VTLError.h"
#include "foundation/VTLResources.h"
#include "model/VTLModelStorage.h"
#include "model/VTLStoredValue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cmath>

const QString kVTLFlowLayoutArticleConfigurationInitializedKey = QStringLiteral("initialized");
const QString kVTLFlowLayoutArticleConfigurationMainTextAssetsKey = QStringLiteral("mainTextAssets");
const QString kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey = QStringLiteral("boxesByPositionIndex");
const QString kVTLFlowLayoutArticleConfigurationParagraphsPerMainTextAssetKey = QStringLiteral("paragraphsPerMainTextAsset");
const QString kVTLFlowLayoutArticleConfigurationHiddenBoxesIdentifiersKey = QStringLiteral("hiddenBoxesIdentifiers");
const QString kVTLFlowLayoutArticleConfigurationBoxParametersByIdentifierKey = QStringLiteral("boxParametersByIdentifier");
const QString kVTLFlowLayoutArticleConfigurationLastMovedIdentifierKey = QStringLiteral("lastMovedIdentifier");
const QString kVTLFlowLayoutArticleConfigurationStripMarginKey = QStringLiteral("flowStripMargin");
// The four side keys have no field of their own: they read from the strip margin, and setValue
// turns a write to one into a write of the whole margin.
const QString kVTLFlowLayoutArticleConfigurationStripMarginTopKey = QStringLiteral("flowStripMarginTop");
const QString kVTLFlowLayoutArticleConfigurationStripMarginRightKey = QStringLiteral("flowStripMarginRight");
const QString kVTLFlowLayoutArticleConfigurationStripMarginBottomKey = QStringLiteral("flowStripMarginBottom");
const QString kVTLFlowLayoutArticleConfigurationStripMarginLeftKey = QStringLiteral("flowStripMarginLeft");
const QString kVTLFlowLayoutArticleConfigurationStripTextSizeKey = QStringLiteral("flowStripTextSize");

// Reads a position written in plain decimal digits, or gives nothing. Leading zeros are accepted,
// so "007" gives 7; a caller that needs the canonical text has to compare it with
// VTLFlowPositionKey.
std::optional<quint64> VTLFlowPositionFromKey(const QString& key)
{
    // 19 digits always fit; "%lu" never writes a sign, a blank or an exponent.
    if (key.isEmpty() || key.size() > 19)
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : key) {
        // Compared with the ASCII digits because QChar::isDigit also accepts the digits of other
        // scripts, for which subtracting '0' would give a wrong value.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + quint64(c.unicode() - '0');
    }
    return value;
}

// Everything the key table's accessors and the stored-form hooks reach inside the class.
struct VTLFlowConfigurationAccess
{
    using Config = VTLFlowLayoutArticleConfiguration;
    // An unchecked cast: these accessors may only be declared for the configuration class and its
    // subclasses.
    static Config& of(VTLKeyValueObject& o) { return static_cast<Config&>(o); }
    static const Config& of(const VTLKeyValueObject& o) { return static_cast<const Config&>(o); }
    // The decoders get the object as const but still have to leave a note on it, so the const is
    // cast away. The notes wait there until reportReadingProblems joins them.
    static void problem(const VTLKeyValueObject& o, const QString& text) { const_cast<Config&>(of(o)).noteReadingProblem(text); }

    // Lets a setter take either an observable dictionary or a plain map. An invalid value gives an
    // empty map, so setting nil empties the dictionary.
    static QVariantMap entriesOf(const QVariant& value)
    {
        if (auto dictionary = VTLObjectFromVariant<VTLObservableDictionary>(value))
            return dictionary->dict();
        return value.toMap();
    }

    // ---- reading the stored form (outside input) ----

    // The stored dictionaries are read straight from the stored form: a Qt JSON tree of a large
    // hostile dictionary would cost time that grows with the square of its size.
    static QVariant decodePositions(const VTLKeyValueObject& o, const VTLStoredValue& stored)
    {
        if (!stored.isObject()) {
            problem(o, QStringLiteral("the box positions are not a dictionary"));
            return QVariant::fromValue(QVariantMap());
        }
        std::vector<std::pair<quint64, QString>> entries;
        entries.reserve(size_t(stored.size()));
        int badKeys = 0, badValues = 0;
        for (int i = 0; i < stored.size(); ++i) {
            const std::optional<quint64> position = VTLFlowPositionFromKey(stored.keyAt(i).toString());
            // Values from kVTLFlowPositionNotFound upwards are refused too, so that no stored
            // position can be mistaken for the "not found" answer.
            if (!position || *position >= kVTLFlowPositionNotFound) {
                ++badKeys;
                continue;
            }
            const VTLStoredValue value = stored.valueAt(i);
            if (!value.isString() || value.toString().isEmpty()) {
                ++badValues;
                continue;
            }
            entries.emplace_back(*position, value.toString());
        }
        if (badKeys)
            problem(o, QStringLiteral("%1 box positions that are not whole numbers were dropped").arg(badKeys));
        if (badValues)
            problem(o, QStringLiteral("%1 box positions without a box identifier were dropped").arg(badValues));
        // Sorted as numbers, since as text "10" would come before "9". The order decides which
        // place a repeated box keeps: with "9" and "4" both naming box a, 4 comes first and 9 is
        // dropped.
        std::sort(entries.begin(), entries.end());
        // A box stands at one place: its first one.
        QSet<QString> seen;
        QVariantMap map;
        int repeated = 0;
        for (const auto& [position, identifier] : entries) {
            if (seen.contains(identifier)) {
                ++repeated;
                continue;
            }
            seen.insert(identifier);
            map.insert(VTLFlowPositionKey(position), identifier);
        }
        if (repeated)
            problem(o, QStringLiteral("%1 boxes placed more than once keep their first place").arg(repeated));
        return map;
    }

    // Reads the paragraph count of each main text. Only whole numbers from 0 up are kept; counts
    // above kMaximumParagraphCount are cut down to it instead of being dropped.
    static QVariant decodeParagraphCounts(const VTLKeyValueObject& o, const VTLStoredValue& stored)
    {
        QVariantMap map;
        if (!stored.isObject()) {
            problem(o, QStringLiteral("the paragraph counts are not a dictionary"));
            return map;
        }
        int dropped = 0, clamped = 0;
        for (int i = 0; i < stored.size(); ++i) {
            const VTLStoredValue value = stored.valueAt(i);
            // A value that is no number becomes -1, so the test for negative counts below drops it
            // together with fractions such as 2.5.
            const double count = value.isDouble() ? value.toDouble() : -1;
            if (!std::isfinite(count) || count < 0 || std::floor(count) != count) {
                ++dropped;
                continue;
            }
            // The limit is compared as a double before the cast, because casting a double that
            // does not fit into quint64 is undefined behaviour.
            quint64 whole = count >= double(Config::kMaximumParagraphCount) ? Config::kMaximumParagraphCount : quint64(count);
            // A count that equals the maximum exactly is valid and must not be noted as too large,
            // hence the second comparison.
            if (whole == Config::kMaximumParagraphCount && count != double(whole))
                ++clamped;
            map.insert(stored.keyAt(i).toString(), whole);
        }
        if (dropped)
            problem(o, QStringLiteral("%1 paragraph counts that are not whole numbers were dropped").arg(dropped));
        if (clamped)
            problem(o, QStringLiteral("%1 paragraph counts were too large").arg(clamped));
        return map;
    }

    // Reads the hidden flags as a set: only boxes that are hidden get an entry. False and 0 are
    // valid flags and are left out without a note, while any number other than 0 means hidden;
    // text, lists and the like count as dropped.
    static QVariant decodeHidden(const VTLKeyValueObject& o, const VTLStoredValue& stored)
    {
        QVariantMap map;
        if (!stored.isObject()) {
            problem(o, QStringLiteral("the hidden boxes are not a dictionary"));
            return map;
        }
        int dropped = 0;
        for (int i = 0; i < stored.size(); ++i) {
            const VTLStoredValue value = stored.valueAt(i);
            if (value.isBool() || value.isDouble()) {
                if (value.isBool() ? value.toBool() : value.toDouble() != 0)
                    map.insert(stored.keyAt(i).toString(), true);
            } else {
                ++dropped;
            }
        }
        if (dropped)
            problem(o, QStringLiteral("%1 hidden flags that are not flags were dropped").arg(dropped));
        return map;
    }

    // Rebuilds the parameter objects from their stored class names. An entry is refused when its
    // name is missing or unknown, when the class is not a parameter class or cannot be created, or
    // when building the object fails; the other entries are still read.
    static QVariant decodeParameters(const VTLKeyValueObject& o, const VTLStoredValue& stored)
    {
        QVariantMap map;
        if (!stored.isObject()) {
            problem(o, QStringLiteral("the box parameters are not a dictionary"));
            return map;
        }
        const VTLKeyValueClass& base = VTLFlowLayoutBoxParameters::staticClass();
        QStringList refused;
        for (int i = 0; i < stored.size(); ++i) {
            const VTLStoredValue dictionary = stored.valueAt(i);
            const VTLStoredValue nameValue = dictionary.isObject() ? dictionary.value(kVTLStorageClassNameKey) : VTLStoredValue();
            const QString name = nameValue.isString() ? nameValue.toString() : QString();
            // Only the parameter classes are made here, whatever else the registry knows.
            const VTLKeyValueClass* cls = name.isEmpty() ? nullptr : VTLStorageClassFromString(name);
            VTLKeyValueObjectPtr made;
            // The class is checked before anything is built, so a stored name cannot make an
            // object of an unrelated class, not even for a moment.
            if (cls && cls->isSubclassOf(&base) && cls->canCreate())
                made = VTLStorageObjectFromDictionary(dictionary);
            if (auto parameters = std::dynamic_pointer_cast<VTLFlowLayoutBoxParameters>(made))
                map.insert(stored.keyAt(i).toString(), VTLVariantFromObject(parameters));
            else
                refused << (name.isEmpty() ? QStringLiteral("?") : name.left(80));
        }
        if (!refused.isEmpty()) {
            // Counted before the duplicates go, so the note gives the number of refused entries
            // but names each class once: five entries of two classes read as 5 with two names. At
            // most three names are listed.
            const int count = refused.size();
            refused.removeDuplicates();
            problem(o, QStringLiteral("%1 box parameters of other kinds (%2) were refused")
                           .arg(count)
                           .arg(refused.mid(0, 3).join(QStringLiteral(", "))));
        }
        return map;
    }

    // Reads the identifiers of the main texts in their stored order. Empty, repeated and non-text
    // entries are dropped and counted together: a, b, a and an empty text give a, b and a note of
    // 2.
    static QVariant decodeMainTextAssets(const VTLKeyValueObject& o, const VTLStoredValue& stored)
    {
        QStringList identifiers;
        if (!stored.isArray()) {
            problem(o, QStringLiteral("the main texts are not a list"));
            return identifiers;
        }
        int dropped = 0;
        QSet<QString> seen;
        for (int i = 0; i < stored.size(); ++i) {
            const VTLStoredValue value = stored.at(i);
            const QString identifier = value.isString() ? value.toString() : QString();
            if (!identifier.isEmpty() && !seen.contains(identifier)) {
                identifiers << identifier;
                seen.insert(identifier);
            } else {
                ++dropped;
            }
        }
        if (dropped)
            problem(o, QStringLiteral("%1 main text entries that are not text identifiers were dropped").arg(dropped));
        return identifiers;
    }

    static QVariant decodeStripMargin(const QJsonValue& stored)
    {
        // Older files stored one number N: 1 em above, N % left and right.
        if (stored.isDouble()) {
            // A stored 5 becomes 0.05 and the box (1, 0.05, 0, 0.05), which equals the default
            // margin. It is turned into text first so that the old and the new form both pass
            // through VTLFlowDecodeCSSBox.
            const double n = stored.toDouble() * 0.01;
            return VTLFlowDecodeCSSBox(NSStringFromVTLCSSBox(VTLCSSBoxMake(1, n, 0, n)));
        }
        return VTLFlowDecodeCSSBox(stored);
    }

    // ---- writing ----

    static QJsonValue encodeEntries(const QVariant& value, bool parameters)
    {
        // Turns a dictionary into a JSON object. A value that holds no observable dictionary is
        // written as an empty object, and with the parameters flag set, entries that are not box
        // parameters are left out.
        const auto dictionary = VTLObjectFromVariant<VTLObservableDictionary>(value);
        QJsonObject object;
        if (!dictionary)
            return object;
        const QVariantMap entries = dictionary->dict();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (parameters) {
                if (auto object_ = VTLObjectFromVariant<VTLFlowLayoutBoxParameters>(it.value()))
                    object.insert(it.key(), object_->propertiesJSONDictionary());
            } else {
                object.insert(it.key(), QJsonValue::fromVariant(it.value()));
            }
        }
        return object;
    }

    // Declares a key for one of the four dictionaries, with the field and its setter passed as
    // member pointers. Reading the key hands out the live dictionary, so edits made in it reach
    // the watches; setting it copies the entries into a new dictionary and does not keep the
    // object passed in.
    static VTLKeyInfo dictionaryKey(const QString& key, VTLObservableDictionaryPtr Config::*member,
                                    void (Config::*setter)(const QVariantMap&), bool parameters)
    {
        return VTLKey(key)
            .stored()
            .defaultFrom([](const VTLKeyValueObject&) { return QVariant::fromValue(QVariantMap()); })
            .accessors([member](const VTLKeyValueObject& o) -> QVariant { return VTLVariantFromObject(of(o).*member); },
                       [setter](VTLKeyValueObject& o, const QVariant& v) { (of(o).*setter)(entriesOf(v)); })
            .encodeWith([parameters](const VTLKeyValueObject&, const QVariant& v) { return encodeEntries(v, parameters); });
    }

    // Builds the table that ties keys to fields. The last moved identifier is not declared as
    // stored. The default strip margin and text size have to agree with what a new object starts
    // with, and the margin's default is repeated in the constructor.
    static std::vector<VTLKeyInfo> keys()
    {
        using Margin = std::pair<const QString*, VTLFlowBoxSide>;
        std::vector<VTLKeyInfo> keys{
            VTLKey(kVTLFlowLayoutArticleConfigurationInitializedKey, VTLValueType::Bool)
                .stored()
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return of(o).m_initialized; },
                           [](VTLKeyValueObject& o, const QVariant& v) { of(o).m_initialized = v.toBool(); }),
            VTLKey(kVTLFlowLayoutArticleConfigurationStripMarginKey)
                .stored()
                .announced()
                .defaultValue(QVariant::fromValue(VTLCSSBoxMake(1, 0.05, 0, 0.05)))
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return QVariant::fromValue(of(o).m_stripMargin); },
                           [](VTLKeyValueObject& o, const QVariant& v) { of(o).m_stripMargin = VTLFlowCSSBoxFromVariant(v); })
                .encodeWith([](const VTLKeyValueObject&, const QVariant& v) { return VTLFlowEncodeCSSBox(v); })
                .decodeWith([](const VTLKeyValueObject&, const QJsonValue& stored, const QVariant&) { return decodeStripMargin(stored); }),
            VTLKey(kVTLFlowLayoutArticleConfigurationStripTextSizeKey, VTLValueType::Double)
                .stored()
                .announced()
                .defaultValue(1.0)
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return of(o).m_stripTextSize; },
                           [](VTLKeyValueObject& o, const QVariant& v) { of(o).m_stripTextSize = v.toDouble(); }),
            VTLKey(kVTLFlowLayoutArticleConfigurationMainTextAssetsKey, VTLValueType::List)
                .stored()
                .defaultFrom([](const VTLKeyValueObject&) { return QVariant(QVariantList()); })
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return QVariant(of(o).m_mainTextAssets); },
                           [](VTLKeyValueObject& o, const QVariant& v) { of(o).m_mainTextAssets = v.toStringList(); }),
            dictionaryKey(kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey, &Config::m_boxesByPosition,
                          &Config::setBoxesByPositionIndex, false),
            dictionaryKey(kVTLFlowLayoutArticleConfigurationParagraphsPerMainTextAssetKey, &Config::m_paragraphCounts,
                          &Config::setParagraphsPerMainTextAsset, false),
            dictionaryKey(kVTLFlowLayoutArticleConfigurationHiddenBoxesIdentifiersKey, &Config::m_hidden,
                          &Config::setHiddenBoxesIdentifiers, false),
            dictionaryKey(kVTLFlowLayoutArticleConfigurationBoxParametersByIdentifierKey, &Config::m_parameters,
                          &Config::setBoxParametersByIdentifier, true),
            VTLKey(kVTLFlowLayoutArticleConfigurationLastMovedIdentifierKey, VTLValueType::String)
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return of(o).m_lastMovedIdentifier; },
                           [](VTLKeyValueObject& o, const QVariant& v) { of(o).m_lastMovedIdentifier = v.toString(); }),
        };
        for (const Margin& side : {Margin{&kVTLFlowLayoutArticleConfigurationStripMarginTopKey, VTLFlowBoxSide::Top},
                                   Margin{&kVTLFlowLayoutArticleConfigurationStripMarginRightKey, VTLFlowBoxSide::Right},
                                   Margin{&kVTLFlowLayoutArticleConfigurationStripMarginBottomKey, VTLFlowBoxSide::Bottom},
                                   Margin{&kVTLFlowLayoutArticleConfigurationStripMarginLeftKey, VTLFlowBoxSide::Left}}) {
            // Copied into a local because the accessor lambda outlives this loop and needs the
            // side by value.
            const VTLFlowBoxSide which = side.second;
            keys.push_back(VTLKey(*side.first, VTLValueType::Double)
                               .accessors([which](const VTLKeyValueObject& o) -> QVariant {
                                   // Reading a side gives the usable margin, while setValue
                                   // changes the raw one. The key is declared as affected by the
                                   // strip margin, so its observers hear of a change to the whole
                                   // box.
                                   return VTLFlowCSSBoxSide(of(o).usableFlowStripMargin(), which);
                               },
                                          [](VTLKeyValueObject&, const QVariant&) {})  // sets go through setValue
                               .affectedBy({kVTLFlowLayoutArticleConfigurationStripMarginKey}));
        }
        return keys;
    }
};

namespace {

// The side keys with their sides, shared by setValue and the inspector bindings. It has to list
// the same pairs as the loop in keys(): a side missing here would reach the empty setter there,
// and its value would be lost.
const QList<QPair<QString, VTLFlowBoxSide>>& stripSideKeys()
{
    static const QList<QPair<QString, VTLFlowBoxSide>> keys{
        {kVTLFlowLayoutArticleConfigurationStripMarginTopKey, VTLFlowBoxSide::Top},
        {kVTLFlowLayoutArticleConfigurationStripMarginRightKey, VTLFlowBoxSide::Right},
        {kVTLFlowLayoutArticleConfigurationStripMarginBottomKey, VTLFlowBoxSide::Bottom},
        {kVTLFlowLayoutArticleConfigurationStripMarginLeftKey, VTLFlowBoxSide::Left},
    };
    return keys;
}

} // namespace

// The class description is built on the first call and shared by all instances afterwards; the
// superclass's description is made first because it is passed in as the parent.
const VTLKeyValueClass& VTLFlowLayoutArticleConfiguration::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLFlowLayoutArticleConfiguration"), &VTLModelObject::staticClass(),
        [] { return std::make_shared<VTLFlowLayoutArticleConfiguration>(); }, VTLFlowConfigurationAccess::keys(), {}});
    return cls;
}

// The dictionaries start empty rather than null, so they can be read and filled at once. They
// cannot be watched from here: weak_from_this stays empty until a shared pointer owns the object.
VTLFlowLayoutArticleConfiguration::VTLFlowLayoutArticleConfiguration(const VTLKeyValueClass& cls)
    : VTLModelObject(cls),
      m_stripMargin(VTLCSSBoxMake(1, 0.05, 0, 0.05)),
      m_boxesByPosition(VTLObservableDictionary::create()),
      m_paragraphCounts(VTLObservableDictionary::create()),
      m_hidden(VTLObservableDictionary::create()),
      m_parameters(VTLObservableDictionary::create())
{
}

void VTLFlowLayoutArticleConfiguration::setDocument(const VTLModelDocumentContextPtr& document)
{
    // The superclass goes first because adoptParameters passes on whatever document() returns by
    // then.
    VTLModelObject::setDocument(document);
    adoptParameters();
}

void VTLFlowLayoutArticleConfiguration::setValue(const QString& key, const QVariant& value)
{
    for (const auto& side : stripSideKeys()) {
        if (side.first == key) {
            // Starts from the raw margin so that the other three sides keep their values: setting
            // the left side to 0.1 turns (1, 0.05, 0, 0.05) into (1, 0.05, 0, 0.1). Writing
            // through the whole margin's key makes it one ordinary change of that key.
            VTLCSSBox box = m_stripMargin;
            VTLFlowCSSBoxSetSide(box, side.second, value.toDouble());  // nil stores 0
            VTLModelObject::setValue(kVTLFlowLayoutArticleConfigurationStripMarginKey, QVariant::fromValue(box));
            return;
        }
    }
    VTLModelObject::setValue(key, value);
}

VTLCSSBox VTLFlowLayoutArticleConfiguration::usableFlowStripMargin() const
{
    return VTLFlowUsableMargin(m_stripMargin);
}

// The text size as the layout may use it, with 1.0 as the fallback and the two limits applied. The
// field itself keeps the number it was given.
double VTLFlowLayoutArticleConfiguration::usableFlowStripTextSize() const
{
    return VTLFlowUsableNumber(m_stripTextSize, 1.0, kVTLFlowLayoutTextSizeMinimum, kVTLFlowLayoutTextSizeMaximum);
}

namespace {

// The entries go in before anyone observes the new dictionary, so filling it is not taken for an
// edit.
VTLObservableDictionaryPtr dictionaryWithEntries(const QVariantMap& entries)
{
    auto dictionary = VTLObservableDictionary::create();
    dictionary->setDict(entries);
    return dictionary;
}

} // namespace

void VTLFlowLayoutArticleConfiguration::setBoxesByPositionIndex(const QVariantMap& entries)
{
    // Positions are kept as their canonical decimal text (the stored reading gives them so).
    bool canonical = true;
    for (auto it = entries.cbegin(); canonical && it != entries.cend(); ++it) {
        const auto position = VTLFlowPositionFromKey(it.key());
        // Checks the key by writing the number back: "007" gives "7", which differs, so the whole
        // map is rebuilt below. The loop stops at the first such entry.
        canonical = position && it.value().userType() == QMetaType::QString && VTLFlowPositionKey(*position) == it.key();
    }
    // Filled only when some entry is not canonical. Keys that are no positions and values that are
    // no text are left out; if "007" and "7" are both there, they fall together and the one read
    // later, "7", wins.
    QVariantMap made;
    if (!canonical)
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            if (const auto position = VTLFlowPositionFromKey(it.key()); position && it.value().userType() == QMetaType::QString)
                made.insert(VTLFlowPositionKey(*position), it.value());
    m_boxesByPosition = dictionaryWithEntries(canonical ? entries : made);
    // The sorted list belongs to the dictionary just replaced and would otherwise go on giving the
    // old places.
    forgetSortedPositions();
    watchDictionaries();
}

void VTLFlowLayoutArticleConfiguration::setParagraphsPerMainTextAsset(const QVariantMap& entries)
{
    m_paragraphCounts = dictionaryWithEntries(entries);
    // The old watches observe the dictionary that was replaced; without new ones, later edits
    // would not count as changes of this object.
    watchDictionaries();
}

void VTLFlowLayoutArticleConfiguration::setHiddenBoxesIdentifiers(const QVariantMap& entries)
{
    m_hidden = dictionaryWithEntries(entries);
    watchDictionaries();
}

// Keeps only entries that are box parameters; others are left out without a note, unlike in
// decodeParameters. The objects themselves are shared with the caller, not copied, and then
// adopted.
void VTLFlowLayoutArticleConfiguration::setBoxParametersByIdentifier(const QVariantMap& entries)
{
    QVariantMap parameters;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        if (VTLObjectFromVariant<VTLFlowLayoutBoxParameters>(it.value()))
            parameters.insert(it.key(), it.value());
    m_parameters = dictionaryWithEntries(parameters);
    adoptParameters();
    watchDictionaries();
}

// Makes this configuration the holder of each parameter object's stored form and gives the object
// the same document. It runs whenever the document or the parameters change and may be repeated
// freely: the document is only set where it differs.
void VTLFlowLayoutArticleConfiguration::adoptParameters()
{
    if (!m_parameters)
        return;
    const VTLModelDocumentContextPtr document = this->document();
    const QVariantMap entries = m_parameters->dict();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (auto parameters = VTLObjectFromVariant<VTLFlowLayoutBoxParameters>(it.value())) {
            parameters->setStoredFormHolder(sharedModelObject());
            if (parameters->document() != document)
                parameters->setDocument(document);
        }
    }
}

void VTLFlowLayoutArticleConfiguration::watchDictionaries()
{
    // Changes inside the dictionaries are changes of this object's stored form.
    m_dictionaryWatches.clear();
    // The watches are kept by this object, so a strong pointer in their callback would form a
    // cycle and the object would never be freed.
    std::weak_ptr<VTLKeyValueObject> weak = weak_from_this();
    auto note = [weak](const VTLKeyValueChange&) {
        if (auto self = std::static_pointer_cast<VTLFlowLayoutArticleConfiguration>(weak.lock())) {
            // One callback serves all four dictionaries, so the sorted positions are also
            // forgotten when only a flag or a count changed; they can be rebuilt from the
            // dictionary.
            self->forgetSortedPositions();
            self->noteOwnStoredFormChange();
            self->noteStoredFormChange();
        }
    };
    for (const auto& dictionary : {m_boxesByPosition, m_paragraphCounts, m_hidden, m_parameters}) {
        if (!dictionary)
            continue;
        m_dictionaryWatches.push_back(dictionary->observe(QStringLiteral("changedKey"), note));
        m_dictionaryWatches.push_back(dictionary->observe(QStringLiteral("swappedKeys"), note));
    }
}

// Sends the four dictionaries and the list of main texts to their own decoders. The remaining
// keys, the strip margin with its older form among them, are left to the superclass.
QVariant VTLFlowLayoutArticleConfiguration::decodeObjectFromJSONStorage(const VTLStoredValue& stored, const QString& key,
                                                                       const QVariant& current, const VTLKeyInfo* declared) const
{
    using Access = VTLFlowConfigurationAccess;
    if (key == kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey)
        return Access::decodePositions(*this, stored);
    if (key == kVTLFlowLayoutArticleConfigurationParagraphsPerMainTextAssetKey)
        return Access::decodeParagraphCounts(*this, stored);
    if (key == kVTLFlowLayoutArticleConfigurationHiddenBoxesIdentifiersKey)
        return Access::decodeHidden(*this, stored);
    if (key == kVTLFlowLayoutArticleConfigurationBoxParametersByIdentifierKey)
        return Access::decodeParameters(*this, stored);
    if (key == kVTLFlowLayoutArticleConfigurationMainTextAssetsKey)
        return QVariant(Access::decodeMainTextAssets(*this, stored).toStringList());
    return VTLModelObject::decodeObjectFromJSONStorage(stored, key, current, declared);
}

void VTLFlowLayoutArticleConfiguration::calculatePropertiesAfterJSONDeserialization()
{
    // The order matters: packing needs the positions and paragraph counts already read, and the
    // report comes last because packing may add a note of its own.
    VTLModelObject::calculatePropertiesAfterJSONDeserialization();
    packPositionsBeyondBound();
    adoptParameters();
    reportReadingProblems();
}

void VTLFlowLayoutArticleConfiguration::packPositionsBeyondBound()
{
    // A place beyond every box and paragraph shows its box after the last paragraph whatever its
    // number; numbers far beyond (more than twice the boxes and paragraphs, with room for the
    // gaps editing leaves) are packed down in order, so the walks and inserts stay small.
    const std::vector<std::pair<quint64, QString>> entries = sortedBoxPositions();
    const quint64 paragraphs = totalParagraphCount();
    // With 3 boxes and 10 paragraphs the bound is 2 * 13 + 1024 = 1050, and smaller positions stay
    // as they are.
    const quint64 bound = 2 * (quint64(entries.size()) + paragraphs) + 1024;
    std::vector<std::pair<quint64, QString>> packed;
    packed.reserve(entries.size());
    bool changed = false;
    for (size_t k = 0; k < entries.size(); ++k) {
        quint64 position = entries[k].first;
        if (position >= bound) {
            // One past the place before, so the order is kept and no two boxes meet. With 10
            // paragraphs, boxes at 4, 7 and 5000000 end at 4, 7 and max(8, 10 + 2) = 12. A
            // position never moves up.
            const quint64 previous = packed.empty() ? 0 : packed.back().first + 1;
            position = std::max(previous, paragraphs + quint64(k));
            // Compared with the old number because a packed position may itself reach the bound:
            // after 1049 the next box goes to 1050, and reading that again must not count as a
            // repair.
            changed = changed || position != entries[k].first;
        }
        packed.emplace_back(position, entries[k].second);
    }
    if (!changed)
        return;
    setPositions(packed);
    noteReadingProblem(QStringLiteral("box positions beyond the article's boxes and paragraphs were moved down in order"));
}

// Refills the present dictionary instead of replacing it, so its watches stay in place; only the
// sorted list has to be forgotten.
void VTLFlowLayoutArticleConfiguration::setPositions(const std::vector<std::pair<quint64, QString>>& entries)
{
    QVariantMap map;
    for (const auto& [position, identifier] : entries)
        map.insert(VTLFlowPositionKey(position), identifier);
    m_boxesByPosition->setDict(map);
    forgetSortedPositions();
}

// Covers changes announced for this object's own keys; edits inside the dictionaries arrive
// through watchDictionaries instead.
void VTLFlowLayoutArticleConfiguration::keyValueDidChange(const QString& key)
{
    // The configuration's own count tells its holder whether it still is as it was read.
    VTLModelObject::keyValueDidChange(key);
    noteOwnStoredFormChange();
}

// Joins all notes into a single error, so a badly damaged article gives one message rather than
// one for each entry. The error goes to the loading scope, and reading is not broken off.
void VTLFlowLayoutArticleConfiguration::reportReadingProblems()
{
    if (m_readingProblems.isEmpty())
        return;
    VTLStorageLoadingErrorScope::report(VTLError::genericErrorWithDescription(
        QStringLiteral("The flow layout of an article was damaged and has been repaired: %1.")
            .arg(m_readingProblems.join(QStringLiteral("; "))),
        QString()));
}

// ---- inspector ----------------------------------------------------------------------------------

QVariantMap VTLFlowLayoutArticleConfiguration::possibleInspectorBindings() const
{
    // Offers the four sides separately rather than the whole margin, so an edit in the inspector
    // takes the path through setValue.
    QVariantMap keys;
    for (const auto& side : stripSideKeys())
        keys.insert(side.first, true);
    keys.insert(kVTLFlowLayoutArticleConfigurationStripTextSizeKey, true);
    return keys;
}

QVariantMap VTLFlowLayoutArticleConfiguration::inspectorKeysForUndoTracking() const
{
    // The qualified call always takes this class's list, even when a subclass overrides
    // possibleInspectorBindings; such a subclass has to extend the undo keys itself.
    return VTLFlowLayoutArticleConfiguration::possibleInspectorBindings();
}

// The single inspector tab. The title and the rows below test for the same item and answer any
// other with an empty title or no rows.
QList<quint64> VTLFlowLayoutArticleConfiguration::tabItems() const
{
    return {kVTLInspectorItemTypeFlowArticle};
}

QString VTLFlowLayoutArticleConfiguration::nameForTabItem(quint64 item) const
{
    if (item != kVTLInspectorItemTypeFlowArticle)
        return QString(QLatin1String(""));
    return VTLLocalizedString(QStringLiteral("kVTLInspectorViewControllerItemFlowArticle"), QStringLiteral("InspectorLocalizable"));
}

VTLInspectorViewElementList VTLFlowLayoutArticleConfiguration::viewElementIdentifiersForTabItem(quint64 item) const
{
    if (item != kVTLInspectorItemTypeFlowArticle)
        return {};
    // The margins row gets the common beginning of the four side keys, the text size row its
    // complete key.
    return {VTLFlowInspectorRows::imagePreview(), VTLFlowInspectorRows::margins(QStringLiteral("flowStripMargin")),
            VTLFlowInspectorRows::textSize(kVTLFlowLayoutArticleConfigurationStripTextSizeKey)};
}
