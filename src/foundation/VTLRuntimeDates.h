// The relative text of a date ("just now", "%d minutes ago", "yesterday", ...), from the string
// table "DateLocalizable" (a missing entry shows its key). Dates in the future read as the past.
#pragma once

#include <QDateTime>
#include <QString>

QString VTLDateTimeAgoString(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTimeUtc());
