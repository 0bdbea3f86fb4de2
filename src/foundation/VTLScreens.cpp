/*
 * Takes the highest device pixel ratio of the screens, starting from 1.0, which is also the answer
 * without a QGuiApplication.
 */
#include "foundation/VTLScreens.h"

#include <QGuiApplication>
#include <QScreen>

double VTLLargestBackingScaleFactorOfAllScreens()
{
    double largest = 1.0;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return largest;
    for (const QScreen* screen : QGuiApplication::screens())
        largest = std::max(largest, screen->devicePixelRatio());
    return largest;
}
