// Installs the script side of the web view's script bridge in a new document. The native
// channel is captured here and removed from the window before any page script runs, so page
// scripts reach only the exported functions. Called as `(<this function>)(channel, name)` (VTLWebCallResourceFunction).
//
// The exported objects are window properties that page scripts can neither replace nor delete
// (getters that are not configurable). Which objects exist is decided by C++ alone: it leaves
// the install and withdraw commands in the channel and calls `__vtlBridge.sync()`, which takes
// them once; a page calling sync() finds nothing to do. The commands left before the installation
// are taken at its end.
(function (N, NAME) {
    'use strict';
    try { delete window[NAME]; } catch (e) { }
    if (!N || window.__vtlBridge)
        return true;
    var uncurry = Function.prototype.bind.bind(Function.prototype.call);
    var defProp = Object.defineProperty, freeze = Object.freeze, create = Object.create, parse = JSON.parse;
    var slice = uncurry(Array.prototype.slice), hasOwn = uncurry(Object.prototype.hasOwnProperty);
    var invoke = uncurry(N.invoke), valueForKey = uncurry(N.valueForKey), takeCommands = uncurry(N.takeCommands);
    var objects = create(null), defined = create(null);

    function exportedFunction(name, f) {
        return function () { return invoke(N, name, f, slice(arguments)); };
    }
    function exportedGetter(name, k) {
        return function () { return valueForKey(N, name, k); };
    }
    function install(name, functions, keys) {
        var o = create(null), i;
        for (i = 0; i < functions.length; i++)
            defProp(o, functions[i], { value: exportedFunction(name, functions[i]), enumerable: true });
        for (i = 0; i < keys.length; i++)
            defProp(o, keys[i], { get: exportedGetter(name, keys[i]), enumerable: true });
        objects[name] = freeze(o);
        if (defined[name])
            return;
        defined[name] = true;
        defProp(window, name, { get: function () { return objects[name]; }, configurable: false, enumerable: false });
    }
    function sync() {
        var text = takeCommands(N), list, done = 0;
        if (typeof text !== 'string' || !text)
            return false;
        list = parse(text);
        for (var i = 0; i < list.length; i++) {
            var c = list[i];
            try {
                if (c[0] === 'install')
                    install(c[1], c[2], c[3]);
                else if (hasOwn(objects, c[1]))
                    objects[c[1]] = undefined;
                done++;
            } catch (e) { }
        }
        return done === list.length;
    }
    defProp(window, '__vtlBridge', { value: freeze({ sync: sync }), writable: false, configurable: false, enumerable: false });
    // The objects C++ has registered so far come with the installation.
    sync();
    return true;
})
