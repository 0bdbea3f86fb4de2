// Which foldable inspector groups the user left open or closed, remembered per project in the
// package's per-user data ("inspectorDisclosures.json": fold name -> 1 open, 0 closed). Read once
// when the project's pane is made; written with the project's user data on every save: the states
// changed through the pane's tab bar merged over the remembered ones, so untouched groups keep
// their state.
//
// The file is outside input: one over kMaximumFileSize bytes, not a JSON object, or with a value
// that is not a number is ignored as a whole; at most kMaximumNames names are kept.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class VTLDocument;
class VTLInspectorViewBuildingTabBar;

class VTLInspectorRememberedFoldStates
{
public:
    static constexpr qsizetype kMaximumFileSize = 64 * 1024;
    static constexpr int kMaximumNames = 512;
    static const QString kUserDataIdentifier;  // "inspectorDisclosures.json"

    // Reads the document's stored states and provides the data to write, for the bar's states.
    VTLInspectorRememberedFoldStates(const std::shared_ptr<VTLDocument>& document, VTLInspectorViewBuildingTabBar* bar);
    ~VTLInspectorRememberedFoldStates();

    std::optional<bool> stateForFoldName(const QString& name) const;
    // The data to write: nothing when there is no state at all.
    QByteArray provideUserData() const;

    // The stored file's states (empty when the file is ignored, see above).
    static QMap<QString, bool> statesFromData(const QByteArray& data);
    static QByteArray dataFromStates(const QMap<QString, bool>& states);

private:
    std::weak_ptr<VTLDocument> m_document;
    QPointer<VTLInspectorViewBuildingTabBar> m_bar;
    QMap<QString, bool> m_remembered;
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};
