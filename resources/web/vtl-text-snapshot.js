// Snapshot of an element's subtree for the text parser (src/web/VTLDOMTextSnapshot): evaluated
// as one expression that answers an object whose `take` walks the subtree once, without
// recursion, and answers a flat pre-order list the C++ side rebuilds and checks. Nothing is left
// on the window.
(function () {
    'use strict';
    var HTML = 'http://www.w3.org/1999/xhtml';
    // [3, text] | [8] | [1, tag, isHTML, childCount, {attr: value}, {property: value}, computedFont]
    function entry(node, attrs, props, computed) {
        if (node.nodeType === 3 || node.nodeType === 4)
            return [3, String(node.data)];
        if (node.nodeType !== 1)
            return [8];
        var a = {}, s = {}, i, v, cf = null;
        for (i = 0; i < attrs.length; i++) {
            v = node.getAttribute(attrs[i]);
            if (v !== null)
                a[attrs[i]] = String(v);
        }
        var st = node.style;
        if (st)
            for (i = 0; i < props.length; i++) {
                v = st.getPropertyValue(props[i]);
                if (v)
                    s[props[i]] = String(v);
            }
        if (computed) {
            var cs = node.ownerDocument.defaultView ? node.ownerDocument.defaultView.getComputedStyle(node, null) : null;
            if (cs)
                cf = [String(cs.getPropertyValue('font-family')), String(cs.getPropertyValue('font-weight')),
                      String(cs.getPropertyValue('font-style'))];
        }
        return [1, String(node.localName || '').toLowerCase(), node.namespaceURI === HTML ? 1 : 0,
                node.childNodes.length, a, s, cf];
    }
    function take(root, attrs, props, computed) {
        if (!root || root.nodeType !== 1)
            return null;
        var list = [], stack = [root];
        while (stack.length) {
            var node = stack.pop();
            list.push(entry(node, attrs || [], props || [], !!computed));
            if (node.nodeType === 1)
                for (var c = node.lastChild; c; c = c.previousSibling)
                    stack.push(c);
        }
        return list;
    }
    return Object.create({ take: take });
})()
