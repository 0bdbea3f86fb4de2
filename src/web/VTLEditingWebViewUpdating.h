// What content elements and pages implement so that their stored changes reach the DOM of the
// editing web views of their project (the model-to-DOM path of the editor).
//
// A project's editing web views pass every change of a model object that implements this
// interface (or, failing that, VTLWebkitContentProvider) to it, on the main thread, one turn of
// the main loop after the change was posted. Every view of the project receives every such
// change: the model finds its own element by identifier and does nothing when it is not on the
// page the view shows.
#pragma once

#include <QString>
#include <QVariantMap>

class VTLWebView;

class VTLEditingWebViewUpdating
{
public:
    virtual ~VTLEditingWebViewUpdating() = default;
    // `webView` is a VTLEditingWebView (qobject_cast); the signature is the one of
    // VTLWebkitContentProvider, so that a page answers both with one method. `keyPath` is the user
    // info's "keyPath"; `userInfo` the whole notification user info ("oldValue", "newValue",
    // "isLiveUpdate", "wasLiveUpdate").
    virtual void updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo) = 0;
};
