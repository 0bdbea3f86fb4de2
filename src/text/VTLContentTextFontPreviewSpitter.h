// The font preview's sample (graphics/VTLFontPreviewView.h) written by the editor spitter, so the
// preview draws a face exactly as the editing page does (PostScript-named faces, traits, size).
// VTLTextRegisterFontPreviewSpitter installs it for every new preview; call it once at start-up.
#pragma once

#include "graphics/VTLFontPreviewView.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextHTMLEditorSpitter.h"

#include <QList>

class VTLContentTextFontPreviewSpitter : public VTLFontPreviewHTMLSpitter
{
public:
    // One run [textPosition, boxTextLength) with the attributes; its end closes the last run
    // started (the preview wraps its samples one at a time).
    QString startTag(const QVariantMap& formatAttributes, int textPosition, int boxTextLength) const override;
    QString endTag(const QVariantMap& formatAttributes, int textPosition, int boxTextLength) const override;

private:
    mutable VTLContentTextHTMLEditorSpitter m_spitter;
    mutable QList<VTLContentTextFormatPtr> m_open;
};

void VTLTextRegisterFontPreviewSpitter();
