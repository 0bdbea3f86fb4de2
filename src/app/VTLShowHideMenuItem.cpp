/*
 * Rebuilds a menu item's text from a kept name whenever its title or state is set.
 */
#include "app/VTLShowHideMenuItem.h"

#include "foundation/VTLResources.h"

VTLShowHideMenuItem::VTLShowHideMenuItem(const QString& title, QObject* parent) : VTLMenuItem(parent)
{
    setTitle(title);
}

void VTLShowHideMenuItem::setTitle(const QString& title)
{
    // The state is said by the wording, not by a mark.
    setCheckable(false);
    // Both words have four letters, so "Show Inspector" loses five characters and leaves
    // "Inspector".
    if (title.startsWith(QLatin1String("Show")) || title.startsWith(QLatin1String("Hide")))
        m_titleName = title.mid(5);
    else
        m_titleName = title;
    rebuildTitle();
}

void VTLShowHideMenuItem::setState(int state)
{
    m_state = state;
    if (!m_titleName.isNull())
        rebuildTitle();
    else
        setTitle(text());
}

void VTLShowHideMenuItem::rebuildTitle()
{
    // Only 1 gives the Hide wording; mixed (-1) reads like off.
    const QString format = m_state == 1 ? QStringLiteral("MainMenuInspectorHideAutomaticFmt")
                                        : QStringLiteral("MainMenuInspectorShowAutomaticFmt");
    setText(VTLLocalizedFormat(format, QStringLiteral("InspectorLocalizable"), {m_titleName}));
}
