// VTLShowHideMenuItem: a menu item whose title reads "Hide <name>" while its state is on and
// "Show <name>" otherwise (formats "MainMenuInspectorHideAutomaticFmt" and
// "MainMenuInspectorShowAutomaticFmt" of "InspectorLocalizable").
#pragma once

#include "ui/VTLMenu.h"

class VTLShowHideMenuItem : public VTLMenuItem
{
    Q_OBJECT
public:
    explicit VTLShowHideMenuItem(const QString& title = QString(), QObject* parent = nullptr);

    // A title beginning with "Show" or "Hide" keeps only what follows the word and its blank.
    void setTitle(const QString& title);
    // -1 mixed, 0 off, 1 on.
    void setState(int state);
    int state() const { return m_state; }
    QString titleName() const { return m_titleName; }

private:
    void rebuildTitle();
    QString m_titleName;
    int m_state = 0;
};
