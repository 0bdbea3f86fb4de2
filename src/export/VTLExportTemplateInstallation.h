// Export template installation: finding, validating, listing, comparing and installing export
// templates in the support folder "ExportTemplates" (one folder per template, named after its
// identifier).
//
// Templates come from outside (the user opens a template folder), so the identifier read from a
// template's "VTLTemplate.plist" is never used as a path component unchecked: an identifier that
// is empty, ".", "..", holds a separator or a control character, or is too long is refused, and
// the installation folder must resolve inside "ExportTemplates". A new or replacing installation
// is copied into a hidden staging folder first (symbolic links refused) and swapped in only when
// the copy succeeded, so a failed install leaves the installed template as it was.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

extern const QString kVTLHTMLExporterExportTemplateApplicationSupportDirectory;  // "ExportTemplates"
extern const QString kVTLHTMLExporterTemplateInfoDictFileName;                     // "VTLTemplate.plist"
extern const QString kVTLHTMLExporterTemplateIdentifierKey;                        // "VTLTemplateIdentifier"
extern const QString kVTLHTMLExporterTemplateVersionKey;                           // "VTLTemplateVersion"
extern const QString kVTLHTMLExporterTemplateDisplayNameKey;                       // "VTLTemplateDisplayName"
// The folder of built-in templates among the application's resources.
extern const QString kVTLHTMLExporterBundledExportTemplatesDirectory;              // "BundledExportTemplates"

// (installed display name, installed version, new display name, new version) -> replace?
using VTLExportTemplateShouldReplaceBlock =
    std::function<bool(const QString&, const QString&, const QString&, const QString&)>;
// (template folder, installation folder) -> the install's result.
using VTLExportTemplateCopyBlock = std::function<bool(const QUrl& source, const QUrl& destination)>;

// The application support folder the templates live in. Set once at start-up by the application
// (tests point it at a folder of their own); empty until then.
void VTLExportTemplateSetApplicationSupportPath(const QString& path);

// The template's description ("VTLTemplate.plist", read without following a link at its place and
// bounded in size) when it reads as a dictionary; empty otherwise.
QVariantMap VTLExportTemplateReadInfoAtURL(const QUrl& folder);
// Whether a description's value is plain: text, a number or a boolean.
bool VTLExportTemplateIsPlainValue(const QVariant& value);
// Whether the identifier may name an installation folder.
bool VTLExportTemplateIsSafeIdentifier(const QString& identifier);
// A valid template: its description reads as a dictionary with an identifier and a version. The
// outputs (each may be null) are filled only for a valid one. The identifier need not be safe.
bool VTLExportTemplateIsValidTemplateAtURL(const QUrl& folder, QString* identifier = nullptr,
                                           QString* version = nullptr, QString* displayName = nullptr);
QUrl VTLExportTemplateInstallationBaseURL();
// Empty for an identifier that is not safe.
QUrl VTLExportTemplateInstallationURLForTemplateWithIdentifier(const QString& identifier);
// identifier -> display name (the identifier when it has none) of every valid template installed.
QVariantMap VTLExportTemplateInstalledTemplatesIdentifiersAndNames();
// -1 when `a` is older, 0 equal, 1 newer; digit runs compare as numbers, a null version is oldest.
int VTLExportTemplateCompareVersions(const QString& a, const QString& b);
bool VTLExportTemplateIsTemplateWithIdentifierInstalled(const QString& identifier);

// Installs one template: NO for an invalid template or an unsafe identifier, a refused replacement
// or a failed copy. With a copy block its answer is the result (the block should stage its copy
// with the two functions below); without one the files are copied over a staged copy of the
// installed template (files only the installed one had stay) and swapped in.
bool VTLExporterTemplateInstallTemplateFromURL(const QUrl& folder, const VTLExportTemplateShouldReplaceBlock& shouldReplace,
                                               const VTLExportTemplateCopyBlock& copy);
// Every folder of `bundledTemplatesFolder` (empty: the resources' "BundledExportTemplates") that is
// missing or newer than the installed one.
void VTLExporterTemplateInstallBundledTemplatesForBundle(const QString& bundledTemplatesFolder = QString());

// A new hidden, empty staging folder beside the installation folder `destination` (inside the
// installation base); empty when it cannot be made or `destination` is not inside the base.
QString VTLExportTemplateMakeStagingFolderForInstallationURL(const QUrl& destination);
// Puts the staged copy in place of the installation folder: the installed template is moved aside,
// the staged one renamed in, the old one removed. On failure everything stays as it was (the
// staging folder is removed). YES on success.
bool VTLExportTemplateCommitStagingFolder(const QString& staging, const QUrl& destination);
// Puts the folder `staging` in place of `target` (a sibling) in one step (VTLWorkingFolderSwapIn):
// what was there is removed. On failure `target` is as it was and `staging` stays for the caller.
// YES on success.
bool VTLExportReplaceFolderWithStagedFolder(const QString& staging, const QString& target);
