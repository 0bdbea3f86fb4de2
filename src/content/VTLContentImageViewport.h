// VTLContentImageViewport: the viewport record of one image of a slideshow box: which part of the
// image the box shows inline and in full screen (unit rectangles of the whole image) and the
// image's scale. A plain value, stored inside the slideshow's "slideShowImageViewports" map as
// {"inlineViewPort": "{{x, y}, {w, h}}", "fullscreenViewPort": ..., "scale": n,
// "___objc_cls_name": "VTLContentImageViewport"}; rectangle numbers are written in their shortest
// form that reads back exactly, so a record read from a file is written back byte for byte.
#pragma once

#include <QJsonObject>
#include <QRectF>
#include <QString>
#include <optional>

extern const QString kVTLContentImageViewportInlineViewPortKey;      // "inlineViewPort"
extern const QString kVTLContentImageViewportFullscreenViewPortKey;  // "fullscreenViewPort"
extern const QString kVTLContentImageViewportScaleKey;               // "scale"
extern const QString kVTLContentImageViewportClassName;              // "VTLContentImageViewport"

class VTLContentImageViewport
{
public:
    QRectF inlineViewPort() const { return m_inline; }
    void setInlineViewPort(const QRectF& rect) { m_inline = rect; }
    QRectF fullscreenViewPort() const { return m_fullscreen; }
    void setFullscreenViewPort(const QRectF& rect) { m_fullscreen = rect; }
    double scale() const { return m_scale; }
    void setScale(double scale) { m_scale = scale; }

    static QStringList propertiesForJSONStorage();
    // The stored form (with the class-name key).
    QJsonObject storageDictionary() const;
    // A record from a stored form; nullopt for anything that is not a dictionary. Keys that do not
    // read (a rectangle that is no rectangle string, a scale that is no finite number) keep the new
    // record's zero values.
    static std::optional<VTLContentImageViewport> fromStorageDictionary(const QJsonValue& stored);

    // "{{x, y}, {w, h}}" with shortest round-trip numbers; non-finite numbers are written as 0.
    static QString stringFromRect(const QRectF& rect);
    // Any text with four numbers; the zero rectangle otherwise.
    static QRectF rectFromString(const QString& text);

    QString description() const;
    bool operator==(const VTLContentImageViewport& other) const
    {
        return m_inline == other.m_inline && m_fullscreen == other.m_fullscreen && m_scale == other.m_scale;
    }

private:
    QRectF m_inline;
    QRectF m_fullscreen;
    double m_scale = 0;
};
