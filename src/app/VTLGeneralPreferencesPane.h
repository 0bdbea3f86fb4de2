// VTLGeneralPreferencesViewController: the General pane of the preferences window. It sets the
// preferences a user chooses for imported pictures: the quality of the working image and of the
// kept original ("importWorkingImageCompressionRatio", "importOriginalImageCompressionRatio", as
// percentages) and the image processing back end ("imageProcessingMethod"). Each change is one
// step of the pane's own history (the preferences window's undo for the pane "general"), and the
// controls follow the settings however they change.
#pragma once

#include "app/VTLAppServices.h"

#include <QWidget>

class QComboBox;
class QSpinBox;

class VTLGeneralPreferencesViewController : public QWidget
{
    Q_OBJECT
public:
    explicit VTLGeneralPreferencesViewController(QWidget* parent = nullptr);

    // The pane as the preferences window lists it (identifier "general").
    static VTLPreferencesPane pane();

private:
    void setPreference(const QString& key, const QVariant& value, const QString& actionName);
    void showSettings();
    QSpinBox* m_workingQuality = nullptr;
    QSpinBox* m_originalQuality = nullptr;
    QComboBox* m_processing = nullptr;
    bool m_showing = false;
};
