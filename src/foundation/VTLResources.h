// Resources of the application: the one function that resolves a resource's path, and the
// string tables (resources/strings/<Table>.json, key -> text).
//
// A table may be split over several files, "<Table>.json" and "<Table>.<part>.json", merged in
// file-name order at first use; this lets each subsystem keep its own keys beside the others'.
// A missing key answers the key itself, so the user sees which text is missing.
#pragma once

#include <QString>
#include <QVariantList>

// Absolute path of `relative` among the application's resources ("strings/ErrorsLocalizable.json").
// Looks beside the executable first ("<dir>/resources", "<dir>/../resources"), then the source tree.
QString VTLResourcePath(const QString& relative);

// The text of `key` in string table `table`; the key itself when missing.
QString VTLLocalizedString(const QString& key, const QString& table);

// Fills an Objective-C style format: %@ (any value as text), %d %i %ld %lld %u %lu %llu %zd %zu,
// %f with precision (%.2f), %x %X, %s, %c, %% and positional forms (%1$@). Numbers are formatted
// locale-independently. A missing argument is written as "(null)".
QString VTLStringWithFormat(const QString& format, const QVariantList& args);

// Convenience: the table text of `key` filled with `args`.
QString VTLLocalizedFormat(const QString& key, const QString& table, const QVariantList& args);
