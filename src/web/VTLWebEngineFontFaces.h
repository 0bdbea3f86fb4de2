// Faces the engine draws from their files. The engine finds a face by its CSS family only where
// Qt's font database lists that family; where it does not (Qt splits a family whose files name
// several makers), the font layer names the face by its PostScript name and every page we load
// carries an @font-face rule for it, in a style element put in front of the page's own content
// with the content policy. The rules come from a provider the font layer registers; without one
// (programs that draw no fonts of their own, the rendering helper) pages get none.
//
// Main thread: the provider is asked as a page starts loading.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// The attribute that marks our style element.
inline constexpr const char* kVTLWebEngineFontFacesMarkerAttribute = "data-vantolo-faces";

// The rules as CSS text (@font-face rules only); an empty function unregisters.
void VTLWebSetEngineFontFaceRulesProvider(std::function<QString()> provider);
// `<style data-vantolo-faces>rules</style>`, empty when there are no rules.
QByteArray VTLWebEngineFontFaceStyleElement();
// Serialised markup without that element: its rules name files of this process, no part of the
// author's page (every serialisation of a page goes through this).
QString VTLWebEngineFontFaceStyleElementRemoved(const QString& html);
