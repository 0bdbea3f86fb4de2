// Engine runtime of the web layer, injected into every document before the page's own scripts.
// The C++ side (src/web/VTLWebScriptRuntime) calls it synchronously: it hands a request to the
// native channel N, evaluates the constant script `__vtlRT.x()` (compiled once), and reads the
// answer back from N. Requests and answers are JSON; DOM objects cross as numeric handles of the
// registry below. Evaluated as `(<this function>)(generation, channel)`.
(function (GEN, N) {
    'use strict';
    // Already there: this document's window got it first (injection can nest when evaluating
    // a script is what creates the window).
    try { delete window.__vtlRuntimeChannel; } catch (e) { }
    if (window.__vtlRT || !N)
        return true;

    // Handle registry: ids never repeat across documents (the generation is the high part).
    var objs = new Map();
    var ids = new Map();
    var next = GEN * 4294967296 + 1;
    var errs = [];
    var toTag = Object.prototype.toString;
    var hasOwn = Object.prototype.hasOwnProperty;

    function hid(o) {
        var id = ids.get(o);
        if (id === undefined) {
            id = next++;
            ids.set(o, id);
            objs.set(id, o);
        }
        return id;
    }
    function n(id) {
        var o = objs.get(id);
        return o === undefined ? null : o;
    }
    function release(list) {
        for (var i = 0; i < list.length; i++) {
            var o = objs.get(list[i]);
            if (o !== undefined) {
                objs.delete(list[i]);
                ids.delete(o);
            }
        }
    }

    // Duck typing, so that objects of other frames' documents are recognised too.
    function isNode(v) { return typeof v.nodeType === 'number' && typeof v.nodeName === 'string'; }
    function isRange(v) { return typeof v.collapse === 'function' && 'startContainer' in v && 'commonAncestorContainer' in v; }
    function isStyleDecl(v) { return typeof v.getPropertyValue === 'function' && typeof v.setProperty === 'function'; }
    function isRule(v) { return typeof v.type === 'number' && typeof v.cssText === 'string' && 'parentStyleSheet' in v; }
    function isSheet(v) { return typeof v.insertRule === 'function' && 'cssRules' in v; }
    function isRect(v) {
        var t = toTag.call(v);
        return t === '[object ClientRect]' || t === '[object DOMRect]';
    }
    function isList(v) { return typeof v.length === 'number' && typeof v.item === 'function'; }
    function rect(r) { return { x: r.left, y: r.top, width: r.width, height: r.height }; }

    // A value as the C++ side reads it.
    function out(v) {
        if (v === undefined || v === null)
            return null;
        var t = typeof v;
        if (t === 'string' || t === 'boolean')
            return v;
        if (t === 'number')
            return isFinite(v) ? v : null;
        if (t !== 'object')
            return null;
        if (v === window)
            return { $h: hid(v), k: 'window', t: 0 };
        if (isNode(v))
            return { $h: hid(v), k: 'node', t: v.nodeType };
        if (isRange(v))
            return { $h: hid(v), k: 'range', t: 0 };
        if (isStyleDecl(v))
            return { $h: hid(v), k: 'style', t: 0 };
        if (isRule(v))
            return { $h: hid(v), k: 'rule', t: v.type };
        if (isSheet(v))
            return { $h: hid(v), k: 'sheet', t: 0 };
        if (isRect(v))
            return rect(v);
        var i, a;
        if (Array.isArray(v) || isList(v)) {
            a = [];
            for (i = 0; i < v.length; i++)
                a.push(out(v[i]));
            return a;
        }
        var p = Object.getPrototypeOf(v);
        if (p === Object.prototype || p === null) {
            var m = {};
            for (var k in v)
                if (hasOwn.call(v, k))
                    m[k] = out(v[k]);
            return m;
        }
        return { $h: hid(v), k: 'object', t: 0 };
    }

    function fail(e) {
        errs.push(String(e && e.message ? e.message : e));
        return null;
    }

    // Steps of a call. A null target or a missing method answers null instead of failing the
    // whole evaluation; exceptions are collected and reported with the result.
    function c(t, m, a) {
        if (t === null || t === undefined)
            return null;
        try {
            var f = t[m];
            return typeof f === 'function' ? f.apply(t, a) : null;
        } catch (e) { return fail(e); }
    }
    function g(t, p) {
        if (t === null || t === undefined)
            return null;
        try { return t[p]; } catch (e) { return fail(e); }
    }
    function s(t, p, v) {
        if (t === null || t === undefined)
            return false;
        try { t[p] = v; return true; } catch (e) { fail(e); return false; }
    }
    // Request values: {$h: id} is a handle, {$r: i} the result of step i of the same request.
    function inp(v, r) {
        if (v === null || typeof v !== 'object')
            return v;
        if (Array.isArray(v)) {
            var a = [];
            for (var i = 0; i < v.length; i++)
                a.push(inp(v[i], r));
            return a;
        }
        if (hasOwn.call(v, '$h'))
            return n(v.$h);
        if (hasOwn.call(v, '$r'))
            return r[v.$r] === undefined ? null : r[v.$r];
        var m = {};
        for (var k in v)
            if (hasOwn.call(v, k))
                m[k] = inp(v[k], r);
        return m;
    }
    // One request: {rel: [handles to release], steps: [[kind, target, name, args], ...]}, kinds
    // "c" call, "g" get, "s" set, "o" runtime operation. Answers {v: [results], e: [errors]}.
    function x() {
        var req, answer;
        errs = [];
        try {
            req = JSON.parse(N.take());
            release(req.rel || []);
            var r = [], steps = req.steps || [];
            for (var i = 0; i < steps.length; i++) {
                var st = steps[i], t = inp(st[1], r), a = inp(st[3] || [], r);
                switch (st[0]) {
                case 'c': r[i] = c(t, st[2], a); break;
                case 'g': r[i] = g(t, st[2]); break;
                case 's': r[i] = s(t, st[2], a[0]); break;
                case 'o': r[i] = hasOwn.call(ops, st[2]) ? c(ops, st[2], a) : null; break;
                default: r[i] = null;
                }
            }
            answer = { v: out(r) };
        } catch (e) {
            answer = { v: null };
            fail(e);
        }
        if (errs.length)
            answer.e = errs;
        N.put(JSON.stringify(answer));
    }

    // Operations that need several steps or a loop inside the page.
    var ops = {
        document: function () { return document; },
        handleCount: function () { return objs.size; },
        window: function () { return window; },
        childAt: function (node, i) { return node && node.childNodes ? node.childNodes[i] || null : null; },
        childCount: function (node) { return node && node.childNodes ? node.childNodes.length : 0; },
        childNodes: function (node) { return node && node.childNodes ? Array.prototype.slice.call(node.childNodes) : []; },
        qsa: function (node, sel) { return node && node.querySelectorAll ? Array.prototype.slice.call(node.querySelectorAll(sel)) : []; },
        tagName: function (el) { return el && el.tagName ? el.tagName.toLowerCase() : null; },
        style: function (el, name) { return el && el.style ? el.style.getPropertyValue(name) : null; },
        stylePriority: function (el, name) { return el && el.style ? el.style.getPropertyPriority(name) : null; },
        setStyle: function (el, name, value, priority) {
            if (el && el.style)
                el.style.setProperty(name, value, priority || '');
            return true;
        },
        removeStyle: function (el, name) { return el && el.style ? el.style.removeProperty(name) : null; },
        computedStyle: function (el, name) {
            if (!el || el.nodeType !== 1)
                return null;
            var cs = el.ownerDocument.defaultView.getComputedStyle(el, null);
            return cs ? cs.getPropertyValue(name) : null;
        },
        rects: function (target) { return target && target.getClientRects ? target.getClientRects() : []; },
        boundingRect: function (el) { return el && el.getBoundingClientRect ? el.getBoundingClientRect() : null; },
        doctypeName: function (doc) { return doc && doc.doctype ? doc.doctype.name : null; },
        elementFromPoint: function (doc, x, y) { return doc ? doc.elementFromPoint(x, y) : null; },
        // Client rectangles of the range between two boundaries: the line boxes of its text.
        lineBoxRects: function (sc, so, ec, eo) {
            if (!sc || !ec)
                return null;
            var r = (sc.ownerDocument || sc).createRange();
            r.setStart(sc, so);
            r.setEnd(ec, eo);
            return r.getClientRects();
        },
        // Style elements under `root` (the root too) with the current text of every rule.
        styleRuleTexts: function (root) {
            var list = [];
            if (!root)
                return list;
            var els = [];
            if (root.nodeType === 1 && root.tagName.toLowerCase() === 'style')
                els.push(root);
            if (root.getElementsByTagName)
                Array.prototype.push.apply(els, Array.prototype.slice.call(root.getElementsByTagName('style')));
            for (var i = 0; i < els.length; i++) {
                var sheet = els[i].sheet, texts = [];
                if (sheet && sheet.cssRules)
                    for (var j = 0; j < sheet.cssRules.length; j++)
                        texts.push(sheet.cssRules[j].cssText);
                list.push([els[i], texts]);
            }
            return list;
        },
        // Makes every style element's text its current rules (joined with newlines).
        refreshStyleTexts: function (root) {
            var list = ops.styleRuleTexts(root);
            for (var i = 0; i < list.length; i++)
                list[i][0].textContent = list[i][1].join('\n');
            return list.length;
        },
        setTextContents: function (pairs) {
            for (var i = 0; i < pairs.length; i++)
                if (pairs[i][0])
                    pairs[i][0].textContent = pairs[i][1];
            return true;
        },
        // HTML of an element and whether it is its document's root with a named doctype.
        serialize: function (el, inner) {
            if (!el || el.nodeType !== 1)
                return null;
            var doc = el.ownerDocument;
            var isRoot = doc && doc.documentElement === el;
            return {
                html: inner ? el.innerHTML : el.outerHTML,
                doctype: isRoot && doc.doctype && doc.doctype.name ? doc.doctype.name : null
            };
        }
    };

    var R = Object.freeze({ gen: GEN, x: x });
    Object.defineProperty(window, '__vtlRT', { value: R, writable: false, configurable: false, enumerable: false });

    // Web views load no remote content; sockets would bypass the network access policy.
    try {
        Object.defineProperty(window, 'WebSocket', { value: undefined, writable: false, configurable: false });
    } catch (e) { }
    return true;
})
