/*
 * Reads a project's stored open and closed states once, at construction, and registers a provider
 * that gives the bytes to store again. The provider merges the bar's changes over m_remembered and
 * turns the result into JSON. m_remembered itself stays as loaded, so stateForFoldName answers
 * with the stored state, not with what was toggled since. Document and bar are held weakly, so
 * either may go first.
 */
#include "inspector/VTLInspectorRememberedFoldStates.h"

#include "inspector/VTLInspectorViewBuildingTabBar.h"
#include "model/VTLDocument.h"
#include "model/VTLPersistenceManager.h"

#include <QJsonDocument>
#include <QJsonObject>

const QString VTLInspectorRememberedFoldStates::kUserDataIdentifier = QStringLiteral("inspectorDisclosures.json");

VTLInspectorRememberedFoldStates::VTLInspectorRememberedFoldStates(const std::shared_ptr<VTLDocument>& document,
                                                                   VTLInspectorViewBuildingTabBar* bar)
    : m_document(document), m_bar(bar)
{
    if (!document)
        return;
    m_remembered = statesFromData(document->loadUserDataWithIdentifier(kUserDataIdentifier));
    const std::weak_ptr<char> alive = m_alive;
    // The provider captures a raw this, so it also holds a weak reference to m_alive: once this
    // object is destroyed the reference has expired and no bytes are returned, instead of freed
    // members being read.
    document->persistenceManager().registerObjectForUserData(
        m_alive,
        [this, alive](const QString& identifier) {
            return !alive.expired() && identifier == kUserDataIdentifier ? provideUserData() : QByteArray();
        },
        kUserDataIdentifier);
}

VTLInspectorRememberedFoldStates::~VTLInspectorRememberedFoldStates()
{
    if (const std::shared_ptr<VTLDocument> document = m_document.lock())
        document->persistenceManager().deregisterObjectForUserDataWithIdentifier(kUserDataIdentifier);
}

// Tells a group with no stored state (nullopt) from one stored as closed (false), which leaves the
// default to the caller.
std::optional<bool> VTLInspectorRememberedFoldStates::stateForFoldName(const QString& name) const
{
    const auto found = m_remembered.constFind(name);
    return found == m_remembered.constEnd() ? std::nullopt : std::optional<bool>(*found);
}

QByteArray VTLInspectorRememberedFoldStates::provideUserData() const
{
    // The states changed since the project was opened, over the remembered ones: groups not
    // touched this time keep what the file said.
    QMap<QString, bool> states = m_remembered;
    // Without a bar the loaded states are written back unchanged. A full map still takes new
    // values for names it has: at 512 names a known group is updated, a 513th name is dropped.
    if (m_bar) {
        const QVariantMap changed = m_bar->expansionStateDictionary();
        for (auto it = changed.constBegin(); it != changed.constEnd(); ++it)
            if (states.size() < kMaximumNames || states.contains(it.key()))
                states.insert(it.key(), it.value().toInt() != 0);
    }
    return dataFromStates(states);
}

QMap<QString, bool> VTLInspectorRememberedFoldStates::statesFromData(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > kMaximumFileSize)
        return {};
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return {};
    const QJsonObject object = json.object();
    QMap<QString, bool> states;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // One value of another kind, a JSON true included, also discards the states read before
        // it. Any number but zero means open: 0.5 reads as open and is written back as 1.
        if (!it.value().isDouble())
            return {};
        if (states.size() < kMaximumNames)
            states.insert(it.key(), it.value().toDouble() != 0);
    }
    return states;
}

QByteArray VTLInspectorRememberedFoldStates::dataFromStates(const QMap<QString, bool>& states)
{
    if (states.isEmpty())
        return {};
    QJsonObject object;
    for (auto it = states.constBegin(); it != states.constEnd(); ++it)
        object.insert(it.key(), it.value() ? 1 : 0);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}
