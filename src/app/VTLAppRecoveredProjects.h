// What stays in the recovered projects folder (VTLAppConstants.h): working copies left by runs
// that ended without closing are moved there at start-up and offered to the user. Of the copies
// this program put there ("Recovered <date> <time>[ <n>][.vantoloproject]") only the newest of each
// project stays (projects told apart by the identifier of their structure's root; a copy without
// one is a project of its own), until the user discards it or for 30 days after it was recovered.
// A copy that a running instance has open is never removed. Items the user put there, under other
// names, are never touched.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// How long a recovered copy that the user neither opened nor discarded stays.
inline constexpr int kVTLAppRecoveredProjectsKeepDays = 30;

// Removes the copies of `folder` that a newer copy of the same project replaces and those older
// than the keeping time (at `now`), each moved aside at once and deleted in the background;
// answers which of `offered` remain.
QStringList VTLAppRecoveredProjectsPrune(const QString& folder, const QStringList& offered,
                                         const QDateTime& now = QDateTime::currentDateTime());
// Removes the recovered copies the user declined (copies open in a running instance stay).
void VTLAppRecoveredProjectsDiscard(const QStringList& paths);
