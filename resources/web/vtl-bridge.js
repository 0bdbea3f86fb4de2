// Installs the script side of the web view's script bridge in a new document. The native
// channel is captured here and removed from the window before any page script runs, so page
// scripts reach only the exported functions. Evaluated as `(<this function>)(channel)`.
(function (N) {
    'use strict';
    try { delete window.__vtlBridgeChannel; } catch (e) { }
    if (!N || window.__vtlBridge)
        return true;
    function install(name, functions, keys) {
        var o = {};
        functions.forEach(function (f) {
            o[f] = function () { return N.invoke(name, f, Array.prototype.slice.call(arguments)); };
        });
        keys.forEach(function (k) {
            Object.defineProperty(o, k, { get: function () { return N.valueForKey(name, k); }, enumerable: true });
        });
        window[name] = Object.freeze(o);
        return true;
    }
    function withdraw(name) {
        try { delete window[name]; } catch (e) { window[name] = undefined; }
        return true;
    }
    Object.defineProperty(window, '__vtlBridge', {
        value: Object.freeze({ install: install, withdraw: withdraw }),
        writable: false, configurable: false, enumerable: false
    });
    return true;
})
