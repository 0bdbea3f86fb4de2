// Engine runtime of the web layer, injected into every document before the page's own scripts.
// The C++ side (src/web/VTLWebScriptRuntime) calls it synchronously: it hands a request to the
// native channel N, runs xs() with it through a signal of this window's own signals object (the
// first call in a document evaluates the constant script `__vtlRT.x()`, which takes the request
// from N), and reads the answer back from N. Requests and answers are JSON; DOM objects cross as numeric handles of the
// registry below. Called as `(<this function>)(channel, channel name, generation)` (VTLWebCallResourceFunction).
//
// Page scripts run later in the same world and may replace any built-in. Everything the runtime
// itself uses of the language (maps, arrays, strings, JSON, calls) is taken here, before any page
// script, and called without looking anything up on prototypes; answers are written by the
// runtime's own serialiser (JSON.stringify would call a page's toJSON on objects; it quotes the
// strings).
(function (N, NAME, GEN) {
    'use strict';
    // Already there: this document's window got it first (injection can nest when evaluating
    // a script is what creates the window).
    try { delete window[NAME]; } catch (e) { }
    if (window.__vtlRT)
        return window.__vtlRT.gen;
    if (!N)
        return 0;

    // A method as a function of (this, arguments...). Bound functions would do the same at about
    // fifty times the cost of a call in this engine; Reflect.apply on an array literal (which no
    // setter of a page can reach) passes exactly the arguments given, as native methods of the
    // channel require.
    var rApply = Reflect.apply;
    function uncurry(f) {
        return function (self, a, b, c) {
            switch (arguments.length) {
            case 0:
            case 1: return rApply(f, self, []);
            case 2: return rApply(f, self, [a]);
            case 3: return rApply(f, self, [a, b]);
            default: return rApply(f, self, [a, b, c]);
            }
        };
    }
    var apply = uncurry(Function.prototype.apply);
    var defProp = Object.defineProperty, getProto = Object.getPrototypeOf;
    var ObjectProto = Object.prototype, isArray = Array.isArray, parse = JSON.parse, stringify = JSON.stringify;
    var toTag = uncurry(Object.prototype.toString), hasOwnProp = uncurry(Object.prototype.hasOwnProperty);
    var mapGet = uncurry(Map.prototype.get), mapSet = uncurry(Map.prototype.set), mapDelete = uncurry(Map.prototype.delete);
    var mapSize = uncurry(Object.getOwnPropertyDescriptor(Map.prototype, 'size').get);
    var indexOf = uncurry(Array.prototype.indexOf);
    var join = uncurry(Array.prototype.join);
    var lower = uncurry(String.prototype.toLowerCase), strIndexOf = uncurry(String.prototype.indexOf);
    var lastIndexOf = uncurry(String.prototype.lastIndexOf), substring = uncurry(String.prototype.substring);
    var toStr = String, finite = isFinite, min = Math.min, max = Math.max;
    var decodeURI = decodeURIComponent, take = uncurry(N.take), put = uncurry(N.put);
    var policyRefused = uncurry(N.policyRefused), putElement = uncurry(N.putElement), elementCount = uncurry(N.elementCount), elementAt = uncurry(N.elementAt);
    var MapC = Map, TypeErrorC = TypeError, freeze = Object.freeze, trim = uncurry(String.prototype.trim);
    var WeakMapC = WeakMap, weakGet = uncurry(WeakMap.prototype.get), weakSet = uncurry(WeakMap.prototype.set);
    // Element work of the combined operations (frames, page building): the engine's own methods,
    // so that a page replacing them on prototypes or instances changes nothing C++ placed.
    var parseNumber = parseFloat;
    var byId = uncurry(Document.prototype.getElementById), computedOf = uncurry(window.getComputedStyle);
    // The engine's getter of a DOM attribute (the object's own property where it has none).
    function protoGetter(proto, name) {
        var d = Object.getOwnPropertyDescriptor(proto, name);
        return d && typeof d.get === 'function' ? uncurry(d.get) : function (o) { return gm(o, name); };
    }
    // A node's getter that answers undefined for anything else (as reading the property of a
    // plain object would).
    function nodeGetter(proto, name) {
        var get = protoGetter(proto, name);
        return function (o) { try { return get(o); } catch (e) { return undefined; } };
    }
    var styleOf = protoGetter(Element.prototype, 'style'), parentOf = nodeGetter(Node.prototype, 'parentNode');
    var nodeTypeOf = nodeGetter(Node.prototype, 'nodeType');
    var rootOf = protoGetter(Document.prototype, 'documentElement');
    var doctypeOf = protoGetter(Document.prototype, 'doctype'), doctypeNameOf = protoGetter(DocumentType.prototype, 'name');
    var ownerDocumentOf = protoGetter(Node.prototype, 'ownerDocument');
    var createFragment = uncurry(Document.prototype.createDocumentFragment);
    var implementationOf = protoGetter(Document.prototype, 'implementation');
    var createHTMLDocument = uncurry(DOMImplementation.prototype.createHTMLDocument);
    // Writing a document is the HTML document's in this engine.
    function docMethod(name) { return uncurry(Document.prototype[name] || HTMLDocument.prototype[name]); }
    var openDocument = docMethod('open'), writeDocument = docMethod('write'), closeDocument = docMethod('close');
    var createText = uncurry(Document.prototype.createTextNode), getAttr = uncurry(Element.prototype.getAttribute);
    var removeAttr = uncurry(Element.prototype.removeAttribute), replaceNode = uncurry(Node.prototype.replaceChild);
    var StyleElementC = HTMLStyleElement, HTMLElementC = HTMLElement;
    var cssValue = uncurry(CSSStyleDeclaration.prototype.getPropertyValue);
    var cssSet = uncurry(CSSStyleDeclaration.prototype.setProperty);
    var createEl = uncurry(Document.prototype.createElement), setAttr = uncurry(Element.prototype.setAttribute);
    var appendNode = uncurry(Node.prototype.appendChild);
    // The flow's layout reads and writes (flowLayBox).
    function protoSetter(proto, name) {
        var d = Object.getOwnPropertyDescriptor(proto, name);
        return d && typeof d.set === 'function' ? uncurry(d.set) : function (o, v) { sm(o, name, v); };
    }
    function ownAccessor(name, make) {
        var protos = [HTMLElement.prototype, Element.prototype];
        for (var i = 0; i < protos.length; i++)
            if (Object.getOwnPropertyDescriptor(protos[i], name))
                return make(protos[i], name);
        return make(Element.prototype, name);
    }
    var setInnerHTML = ownAccessor('innerHTML', protoSetter), scrollHeightOf = ownAccessor('scrollHeight', protoGetter);
    var offsetHeightOf = ownAccessor('offsetHeight', protoGetter);
    var styleText = protoGetter(CSSStyleDeclaration.prototype, 'cssText');

    // The engine's own members of DOM objects, taken before any page script ran: the property
    // descriptors of the members named below that the DOM interfaces' prototypes (and the window
    // itself) have, with each prototype's parent as it was then. Members of DOM objects (ranges,
    // selections, text, style sheets and rules, elements) are looked up here, along the object's
    // prototype chain as it was at injection and called with the object as receiver: a page
    // replacing them on prototypes or instances changes nothing the runtime reads, and no page
    // code runs on the way.
    var getOwnDesc = Object.getOwnPropertyDescriptor, getOwnNames = Object.getOwnPropertyNames;
    var engineMembers = new WeakMapC(), engineParents = new WeakMapC(), makeRecord = Object.create;
    // The members the runtime and the editor read, write or call on DOM objects. The engine makes
    // the function objects of a prototype's members when they are first taken, and taking all of
    // them (about 650, half of them event handler attributes) was most of the runtime's set-up in
    // a new document. Any other member of these interfaces is refused with an error naming it
    // (see engineMember): one the editor starts to use goes here.
    var takenNames = makeRecord(null);
    (function () {
        var names = [
        'addEventListener', 'addRange', 'addRule', 'after', 'all', 'appendChild', 'attributes', 'baseURI',
        'before', 'blur', 'body', 'border', 'caretRangeFromPoint', 'childElementCount', 'childNodes',
        'children', 'cloneNode', 'cloneRange', 'close', 'collapse', 'collapsed', 'commonAncestorContainer',
        'compareBoundaryPoints', 'complete', 'contains', 'contentEditable', 'createContextualFragment',
        'createDocumentFragment', 'createElement', 'createHTMLDocument', 'createRange', 'createTextNode',
        'cssRules', 'cssText', 'data', 'defaultView', 'deleteContents', 'deleteData', 'deleteRule', 'dir',
        'doctype', 'documentElement', 'elementFromPoint', 'endContainer', 'endOffset', 'execCommand', 'extend',
        'firstChild', 'focus', 'getAttribute', 'getBoundingClientRect', 'getClientRects', 'getElementById',
        'getElementsByTagName', 'getPropertyPriority', 'getPropertyValue', 'getRangeAt', 'getSelection',
        'hasAttribute', 'head', 'height', 'hidden', 'href', 'id', 'images', 'implementation', 'importNode',
        'innerHTML', 'innerText', 'insertBefore', 'insertData', 'insertRule', 'isContentEditable', 'item',
        'lastChild', 'length', 'localName', 'lowsrc', 'modify', 'name', 'namespaceURI', 'naturalWidth',
        'nextSibling', 'nodeName', 'nodeType', 'nodeValue', 'normalize', 'offsetHeight', 'offsetWidth',
        'onload', 'open', 'outerHTML', 'ownerDocument', 'ownerNode', 'ownerSVGElement', 'parentElement',
        'parentNode', 'parentStyleSheet', 'previousSibling', 'querySelector', 'querySelectorAll', 'rangeCount',
        'rel', 'removeAllRanges', 'removeChild', 'removeEventListener', 'removeProperty', 'replaceChild',
        'replaceData', 'replaceWholeText', 'rules', 'scrollHeight', 'scrollTop', 'scrollWidth', 'selectNode',
        'selectNodeContents', 'selectorText', 'setEnd', 'setProperty', 'setStart', 'sheet', 'src', 'srcset',
        'startContainer', 'startOffset', 'style', 'tagName', 'target', 'textContent', 'title', 'toString',
        'type', 'value', 'wholeText', 'width', 'write', 'x', 'y'
        ];
        for (var i = 0; i < names.length; i++)
            takenNames[names[i]] = true;
    })();
    // The members of a prototype that are taken, in an object without a prototype; each
    // descriptor becomes a record when first looked up. Listing a prototype's names makes none of
    // its members.
    function captureMembers(o) {
        var table = makeRecord(null), names = getOwnNames(o);
        for (var i = 0; i < names.length; i++)
            if (takenNames[names[i]] === true)
                table[names[i]] = getOwnDesc(o, names[i]);
        weakSet(engineMembers, o, table);
    }
    // Member `name` of a captured table as a record without a prototype (a descriptor's missing
    // "get" would be looked up on Object.prototype): g getter, s setter, v value, a whether it is
    // an accessor. Undefined when the table has no such member.
    function tableMember(table, name) {
        if (!hasOwnProp(table, name))
            return undefined;
        var d = table[name];
        if (getProto(d) === null)
            return d;
        var m = makeRecord(null);
        m.a = hasOwnProp(d, 'get') || hasOwnProp(d, 'set');
        m.g = m.a ? d.get : undefined;
        m.s = m.a ? d.set : undefined;
        m.v = m.a ? undefined : d.value;
        table[name] = m;
        return m;
    }
    (function () {
        // The interfaces whose members the runtime and C++ use (the taken ones); the rule and document
        // interfaces and the element interfaces that others derive from only as links of the
        // chain (their own members are no one's business here, and taking every member of every
        // interface costs tens of milliseconds per document). The prototypes of the other element
        // interfaces are taken when an element of theirs is first used (elementLink below): the
        // engine makes an interface's constructor and prototype when a script first names it,
        // and making all of them here cost about half of the runtime's set-up. Named here, not
        // found among the window's 660 own names: listing and matching those cost a fifth of it.
        var whole = ['Node', 'Document', 'HTMLDocument', 'DocumentFragment', 'DocumentType', 'CharacterData', 'Text',
                     'Comment', 'CDATASection', 'ProcessingInstruction', 'Attr', 'Range', 'Selection', 'DOMSelection',
                     'StyleSheet', 'CSSStyleSheet', 'CSSRuleList', 'CSSRule', 'CSSStyleRule', 'CSSMediaRule',
                     'CSSStyleDeclaration', 'NodeList', 'HTMLCollection', 'ClientRect', 'ClientRectList', 'DOMRect',
                     'DOMRectList', 'DOMImplementation', 'EventTarget', 'Element', 'HTMLElement', 'HTMLStyleElement',
                     'HTMLLinkElement', 'HTMLImageElement', 'SVGElement', 'Window'];
        var linked = ['CSSCharsetRule', 'CSSFontFaceRule', 'CSSImportRule', 'CSSKeyframeRule', 'CSSKeyframesRule',
                      'CSSPageRule', 'CSSSupportsRule', 'CSSNamespaceRule', 'CSSViewportRule', 'WebKitCSSRegionRule',
                      'WebKitCSSViewportRule', 'XMLDocument', 'SVGDocument', 'HTMLMediaElement',
                      'HTMLTableCellElement', 'SVGAnimationElement', 'SVGComponentTransferFunctionElement',
                      'SVGGradientElement', 'SVGGraphicsElement', 'SVGTextContentElement', 'SVGTextPositioningElement'];
        var windowMembers = makeRecord(null);
        function take(name, all) {
            var d = getOwnDesc(window, name);
            if (!d)
                return;
            windowMembers[name] = d;
            var C = hasOwnProp(d, 'get') ? null : d.value;
            if (hasOwnProp(d, 'get'))
                try { C = window[name]; } catch (e) { }
            var first = typeof C === 'function' || (C && typeof C === 'object') ? C.prototype : null;
            for (var p = first; p && typeof p === 'object' && p !== ObjectProto && weakGet(engineMembers, p) === undefined; p = getProto(p)) {
                if (p === first && !all)
                    weakSet(engineMembers, p, makeRecord(null));
                else
                    captureMembers(p);
                weakSet(engineParents, p, getProto(p));
            }
        }
        for (var i = 0; i < whole.length; i++)
            take(whole[i], true);
        for (i = 0; i < linked.length; i++)
            take(linked[i], false);
        var own = ['getSelection', 'getComputedStyle', 'document', 'pageXOffset', 'pageYOffset'];
        for (i = 0; i < own.length; i++) {
            var d = getOwnDesc(window, own[i]);
            if (d)
                windowMembers[own[i]] = d;
        }
        weakSet(engineMembers, window, windowMembers);
    })();
    // The prototype `p` of element `o` as a link of the chain (no members of its own, its parent
    // as it is now), on first use: only when an element of the same name and namespace that the
    // engine makes now, in a document of the runtime's own, has that very prototype (a page can
    // neither replace it nor make the engine give its elements another), and only when its parent
    // is one taken at injection (a page may have changed the parent: one of its own is refused,
    // and no page code runs on the way). False when `p` is not taken.
    var createElNS = uncurry(Document.prototype.createElementNS), ownImplementation = implementationOf(document);
    var ownDocument = null;
    function elementLink(o, p) {
        try {
            if (nodeTypeOf(o) !== 1)
                return false;
            if (!ownDocument)
                ownDocument = createHTMLDocument(ownImplementation, '');
            if (getProto(createElNS(ownDocument, namespaceOf(o), localNameOf(o))) !== p)
                return false;
            var parent = getProto(p);
            if (!parent || weakGet(engineMembers, parent) === undefined)
                return false;
            weakSet(engineMembers, p, makeRecord(null));
            weakSet(engineParents, p, parent);
            return true;
        } catch (e) {
            return false;
        }
    }
    // The engine's descriptor of member `name` of `o`; undefined when `o` is no DOM object of
    // this window (or the page gave it a prototype of its own) or its interfaces have no such member.
    // The members found along a captured prototype's chain are kept per prototype (the chain as
    // captured does not change): a member costs two look-ups, not two per link.
    var chainFound = new WeakMapC();
    function engineMember(o, name) {
        var table = weakGet(engineMembers, o), d;
        if (table !== undefined && (d = tableMember(table, name)) !== undefined)
            return d;
        var p = getProto(o);
        if (!p)
            return undefined;
        var found = weakGet(chainFound, p);
        if (found === undefined) {
            if (weakGet(engineMembers, p) === undefined && !elementLink(o, p))
                return undefined;
            found = new MapC();
            weakSet(chainFound, p, found);
        }
        d = mapGet(found, name);
        if (d === undefined) {
            d = chainMember(p, name);
            if (d === undefined && untakenMember(p, name))
                d = false;
            // Names come from C++; a bound all the same.
            if (mapSize(found) < 512)
                mapSet(found, name, d === undefined ? null : d);
        }
        if (d === false)
            throw new TypeErrorC('the runtime does not take member ' + toStr(name) + ' of DOM objects');
        return d === null ? undefined : d;
    }
    // Whether `name` is a member the runtime did not take that a prototype of p's chain holds
    // (as the prototypes are now: it only decides whether asking for it is an error, never what
    // is read).
    function untakenMember(p, name) {
        if (takenNames[name] === true)
            return false;
        for (var depth = 0; p && depth < 32; depth++) {
            if (weakGet(engineMembers, p) === undefined)
                return false;
            if (hasOwnProp(p, name))
                return true;
            p = weakGet(engineParents, p);
        }
        return false;
    }
    function chainMember(p, name) {
        for (var depth = 0; p && depth < 32; depth++) {
            var table = weakGet(engineMembers, p), d;
            if (table === undefined)
                return undefined;
            if ((d = tableMember(table, name)) !== undefined)
                return d;
            p = weakGet(engineParents, p);
        }
        return undefined;
    }
    function isEngineObject(o) {
        var p = getProto(o);
        return weakGet(engineMembers, p) !== undefined || elementLink(o, p);
    }

    function hasOwn(o, k) { return hasOwnProp(o, k); }
    // Own data properties: a setter a page puts on a prototype is never called.
    // The descriptor has no prototype: a page's Object.prototype.get or .set would otherwise turn
    // it into an accessor descriptor, and every definition would throw.
    var dataDesc = Object.create(null);
    dataDesc.writable = dataDesc.enumerable = dataDesc.configurable = true;
    function defData(o, k, v) {
        dataDesc.value = v;
        try { defProp(o, k, dataDesc); } finally { dataDesc.value = undefined; }
    }
    function push(a, v) { defData(a, a.length, v); }
    // Arrays made by built-ins may be filled through a page's setters on Array.prototype: the
    // runtime makes its own.
    // DOM lists are read through the engine's own length and item.
    function slice(list) {
        var a = [], i;
        if (isArray(list)) {
            for (i = 0; i < list.length; i++)
                push(a, list[i]);
            return a;
        }
        for (var n = gm(list, 'length'), j = 0; j < n; j++)
            push(a, cm(list, 'item', [j]));
        return a;
    }
    function keys(o) { var a = []; for (var k in o) if (hasOwn(o, k)) push(a, k); return a; }
    function concat(a, b) { var c = []; for (var i = 0; i < a.length; i++) push(c, a[i]); for (i = 0; i < b.length; i++) push(c, b[i]); return c; }
    // The part of `text` before the first `sep` (all of it when there is none).
    function before(text, sep) { var at = strIndexOf(text, sep); return at < 0 ? text : substring(text, 0, at); }
    function replaceAll(text, what, by) {
        var o = '', from = 0, at;
        while ((at = strIndexOf(text, what, from)) >= 0) {
            o += substring(text, from, at) + by;
            from = at + what.length;
        }
        return o + substring(text, from);
    }
    function unshift(a, v) { var b = [v]; for (var i = 0; i < a.length; i++) push(b, a[i]); return b; }
    function setKey(o, k, v) { defData(o, k, v); }
    function tag(el) { var t = el && typeof el === 'object' ? gm(el, 'tagName') : null; return typeof t === 'string' ? lower(t) : ''; }

    // Rules as C++ wrote them: the engine writes rules back in its own words (a quoted content
    // string unquoted, relative URLs made absolute, quoted family names unquoted), so the text
    // C++ gave is kept beside each rule it added: [selector, declarations, whole text, the
    // engine's text then]. It stands for the rule while the engine's text is still the same.
    var authored = new WeakMapC();
    function authorParts(r) {
        var a = weakGet(authored, r);
        return a && a[3] === ruleTextOf(r) ? a : null;
    }
    function ruleText(r) {
        var a = authorParts(r);
        return a ? a[2] : ruleTextOf(r);
    }
    // The engine's texts of the rules of `text` parsed afresh against the document's base URL.
    function parsedRuleTexts(doc, text) {
        try {
            var d = createHTMLDocument(implementationOf(doc), '');
            var b = createEl(d, 'base');
            setAttr(b, 'href', toStr(gm(doc, 'baseURI')));
            appendNode(gm(d, 'head'), b);
            var st = createEl(d, 'style');
            sm(st, 'textContent', text);
            appendNode(gm(d, 'head'), st);
            var sheet = gm(st, 'sheet');
            if (!sheet)
                return null;
            var out = [], rules = rulesOf(sheet);
            for (var i = 0; i < rules.length; i++)
                push(out, ruleTextOf(rules[i]));
            return out;
        } catch (e) { return null; }
    }
    // The engine's texts of a style element's rules as its text gives them, by element: [text,
    // base URL, rule texts]. Kept when the runtime writes the text (the sheet then is the text's)
    // and when a text is parsed, so a page is not parsed again in a new document each time it is
    // serialised. A changed text or base URL is parsed afresh.
    var parsedOf = new WeakMapC();
    function rememberParsed(el) {
        var sheet = el ? gm(el, 'sheet') : null;
        if (!sheet)
            return;
        var texts = [], rules = rulesOf(sheet);
        for (var i = 0; i < rules.length; i++)
            push(texts, ruleTextOf(rules[i]));
        weakSet(parsedOf, el, [gm(el, 'textContent'), gm(ownerDocumentOf(el), 'baseURI'), texts]);
    }
    function parsedRuleTextsOf(el) {
        var text = gm(el, 'textContent'), base = gm(ownerDocumentOf(el), 'baseURI'), m = weakGet(parsedOf, el);
        if (m && m[0] === text && m[1] === base)
            return m[2];
        var p = parsedRuleTexts(ownerDocumentOf(el), text);
        if (p)
            weakSet(parsedOf, el, [text, base, p]);
        return p;
    }
    // Whether a style element's rules are still those of its text (nothing added, removed or
    // changed through the style objects): then its text is the author's and stays as it is.
    function sheetIsItsText(el) {
        var sheet = gm(el, 'sheet'), p = sheet ? parsedRuleTextsOf(el) : null, rules = rulesOf(sheet);
        if (!p || p.length !== rules.length)
            return false;
        for (var i = 0; i < p.length; i++)
            if (p[i] !== ruleTextOf(rules[i]))
                return false;
        return true;
    }

    // The top-level rule texts of a style sheet's text, as written: each at-rule without a block
    // ends at its ";", every other rule at the "}" closing its block; strings, comments and
    // escapes are skipped over. null when the text ends inside a rule.
    function topLevelRuleTexts(text) {
        var out = [], i = 0, len = text.length, start = -1, depth = 0, c;
        while (i < len) {
            c = text[i];
            if (c === '/' && text[i + 1] === '*') {
                var end = strIndexOf(text, '*/', i + 2);
                i = end < 0 ? len : end + 2;
                continue;
            }
            if (start < 0) {
                if (c === ' ' || c === '\n' || c === '\t' || c === '\r' || c === '\f') { i++; continue; }
                if (substring(text, i, i + 4) === '<!--') { i += 4; continue; }
                if (substring(text, i, i + 3) === '-->') { i += 3; continue; }
                start = i;
            }
            if (c === '\\') { i += 2; continue; }
            if (c === '"' || c === "'") {
                for (i++; i < len && text[i] !== c && text[i] !== '\n'; i++)
                    if (text[i] === '\\')
                        i++;
                i++;
                continue;
            }
            if (c === '{')
                depth++;
            else if (c === '}' || (c === ';' && depth === 0)) {
                if (c === '}')
                    depth--;
                if (depth <= 0) {
                    push(out, substring(text, start, i + 1));
                    start = -1;
                    depth = 0;
                }
            }
            i++;
        }
        return start < 0 ? out : null;
    }
    // Before the runtime changes a page's own style sheet, the rules it holds as its text are
    // kept as their author wrote them (the engine's text of a rule may lose a declaration, e.g.
    // a single-quoted content string), as for rules the runtime adds. Only when the sheet is
    // still its text and the text splits into exactly its rules.
    var adoptedText = new WeakMapC();
    function adoptOwnRuleTexts(sheet) {
        var el = sheet ? gm(sheet, 'ownerNode') : null;
        if (!el || tag(el) !== 'style')
            return;
        var text = gm(el, 'textContent');
        if (weakGet(adoptedText, el) === text)
            return;
        weakSet(adoptedText, el, text);
        if (!sheetIsItsText(el))
            return;
        var pieces = topLevelRuleTexts(text), rules = rulesOf(sheet);
        if (!pieces || pieces.length !== rules.length)
            return;
        for (var i = 0; i < pieces.length; i++) {
            var r = rules[i], piece = pieces[i], at = piece[0] === '@';
            if (at !== (ruleTypeOf(r) !== 1))
                return;
        }
        for (i = 0; i < pieces.length; i++) {
            r = rules[i];
            piece = pieces[i];
            if (authorParts(r))
                continue;
            var brace = strIndexOf(piece, '{');
            if (ruleTypeOf(r) === 1 && brace > 0 && piece[piece.length - 1] === '}') {
                var declarations = trim(substring(piece, brace + 1, piece.length - 1));
                if (declarations && declarations[declarations.length - 1] !== ';')
                    declarations += ';';
                weakSet(authored, r, [trim(substring(piece, 0, brace)), declarations, piece, ruleTextOf(r)]);
            } else {
                weakSet(authored, r, [null, null, piece, ruleTextOf(r)]);
            }
        }
    }

    // Handle registry: ids never repeat across documents (the generation is the high part).
    var objs = new MapC();
    var ids = new MapC();
    var next = GEN * 4294967296 + 1;
    var errs = [];

    // JSON text of an answer: strings, finite numbers, booleans, null, arrays and plain objects.
    // A string is quoted by the engine's own JSON writer (taken before any page script ran): for
    // a string it calls nothing a page can replace, and it is many times faster than a loop of
    // calls per character.
    function quote(text) { return stringify(toStr(text)); }
    function ser(v) {
        if (v === null || v === undefined)
            return 'null';
        var t = typeof v;
        if (t === 'string')
            return quote(v);
        if (t === 'number')
            return finite(v) ? '' + v : 'null';
        if (t === 'boolean')
            return v ? 'true' : 'false';
        var i, o;
        if (isArray(v)) {
            o = '[';
            for (i = 0; i < v.length; i++)
                o += (i ? ',' : '') + ser(v[i]);
            return o + ']';
        }
        var k = keys(v);
        o = '{';
        for (i = 0; i < k.length; i++)
            o += (i ? ',' : '') + quote(k[i]) + ':' + ser(v[k[i]]);
        return o + '}';
    }

    function hid(o) {
        var id = mapGet(ids, o);
        if (id === undefined) {
            id = next++;
            mapSet(ids, o, id);
            mapSet(objs, id, o);
        }
        return id;
    }
    function n(id) {
        var o = mapGet(objs, id);
        return o === undefined ? null : o;
    }
    // Elements C++ asked for ahead of this call, under the ids it gave them.
    function make(list) {
        for (var i = 0; list && i < list.length; i++) {
            var m = list[i], el = null;
            try { el = ops.makeElement(inp(m[1], []), m[2], m[3]); } catch (e) { fail(e); }
            if (el && typeof m[0] === 'number' && mapGet(objs, m[0]) === undefined && mapGet(ids, el) === undefined) {
                mapSet(ids, el, m[0]);
                mapSet(objs, m[0], el);
            }
        }
    }
    // Appends C++ asked for among those elements, in order; one the DOM refuses (a cycle) moves
    // nothing, as the element API does.
    function appendMade(list) {
        for (var i = 0; list && i < list.length; i++) {
            var p = n(list[i][0]), ch = n(list[i][1]);
            if (p && ch)
                try { appendNode(p, ch); } catch (e) { }
        }
    }
    function release(list) {
        for (var i = 0; i < list.length; i++) {
            var o = mapGet(objs, list[i]);
            if (o !== undefined) {
                mapDelete(objs, list[i]);
                mapDelete(ids, o);
            }
        }
    }

    // What a DOM object is, asked of the engine's own getters taken at injection: they check the
    // object's kind themselves (and throw for anything else), also for objects of other frames'
    // documents, whatever a page has put on prototypes or instances.
    function brand(getter, v, type) { try { return typeof getter(v) === type; } catch (e) { return false; } }
    function isNode(v) { return brand(nodeTypeOf, v, 'number'); }
    // Other kinds by the engine's members their prototypes had at injection (no getter is called
    // on an object of another kind: not every engine getter checks its receiver).
    function hasMembers(v, a, b, c) {
        return engineMember(v, a) !== undefined && engineMember(v, b) !== undefined && (!c || engineMember(v, c) !== undefined);
    }
    function isRange(v) { return hasMembers(v, 'startContainer', 'collapse', 'commonAncestorContainer'); }
    function isStyleDecl(v) { return hasMembers(v, 'getPropertyValue', 'setProperty', 'cssText'); }
    function isRule(v) { return hasMembers(v, 'type', 'cssText', 'parentStyleSheet'); }
    function isSheet(v) { return hasMembers(v, 'insertRule', 'cssRules'); }
    function isRect(v) {
        var t = toTag(v);
        return t === '[object ClientRect]' || t === '[object DOMRect]';
    }
    function isList(v) { return isEngineObject(v) && typeof gm(v, 'length') === 'number' && typeof gm(v, 'item') === 'function'; }
    function rect(r) { return { x: gm(r, 'left'), y: gm(r, 'top'), width: gm(r, 'width'), height: gm(r, 'height') }; }

    // What the objects whose prototype is `p` are by the engine's members captured at injection
    // along p's chain (see engineMember): 'node' (to be confirmed by the engine's node getter),
    // 'range', 'style', 'rule', 'sheet' or '' (none of these); undefined for a prototype the
    // runtime did not capture (the page's own, another frame's). Kept per prototype: the chain
    // does not change, and asking the node getter about a range or a selection throws, which
    // costs more than a call.
    var protoKinds = new WeakMapC();
    function chainHas(p, a, b, c) {
        return chainMember(p, a) !== undefined && chainMember(p, b) !== undefined && (!c || chainMember(p, c) !== undefined);
    }
    function protoKind(p) {
        var k = weakGet(protoKinds, p);
        if (k !== undefined || weakGet(engineMembers, p) === undefined)
            return k;
        k = chainMember(p, 'nodeType') !== undefined ? 'node'
            : chainHas(p, 'startContainer', 'collapse', 'commonAncestorContainer') ? 'range'
            : chainHas(p, 'getPropertyValue', 'setProperty', 'cssText') ? 'style'
            : chainHas(p, 'type', 'cssText', 'parentStyleSheet') ? 'rule'
            : chainHas(p, 'insertRule', 'cssRules') ? 'sheet' : '';
        weakSet(protoKinds, p, k);
        return k;
    }
    function handleText(v, kind, type) {
        return '{"$h":' + hid(v) + ',"k":"' + kind + '","t":' + ser(type) + '}';
    }
    // A value as the C++ side reads it, as JSON text (one pass, no values made on the way): DOM
    // objects as handles {$h, k: kind, t: node or rule type}, rectangles as {x, y, width,
    // height}, arrays, DOM lists and plain objects item by item. The cheap cases go first.
    function outText(v) {
        if (v === undefined || v === null)
            return 'null';
        var t = typeof v;
        if (t === 'string')
            return quote(v);
        if (t === 'number')
            return finite(v) ? '' + v : 'null';
        if (t === 'boolean')
            return v ? 'true' : 'false';
        if (t !== 'object')
            return 'null';
        var i, o;
        if (isArray(v)) {
            o = '[';
            for (i = 0; i < v.length; i++)
                o += (i ? ',' : '') + outText(v[i]);
            return o + ']';
        }
        if (v === window)
            return handleText(v, 'window', 0);
        // Plain objects (the runtime's own answers) are no DOM objects by any of the tests below.
        var p = getProto(v);
        if (p === ObjectProto || p === null) {
            var k = keys(v);
            o = '{';
            for (i = 0; i < k.length; i++)
                o += (i ? ',' : '') + quote(k[i]) + ':' + outText(v[k[i]]);
            return o + '}';
        }
        var kind = protoKind(p);
        if ((kind === undefined || kind === 'node') && isNode(v))
            return handleText(v, 'node', nodeTypeOf(v));
        if (kind === undefined || kind === 'node') {
            // An object of a prototype of the page's own, or posing as a node.
            if (isRange(v))
                return handleText(v, 'range', 0);
            if (isStyleDecl(v))
                return handleText(v, 'style', 0);
            if (isRule(v))
                return handleText(v, 'rule', ruleTypeOf(v));
            if (isSheet(v))
                return handleText(v, 'sheet', 0);
        } else if (kind) {
            return handleText(v, kind, kind === 'rule' ? ruleTypeOf(v) : 0);
        }
        if (isRect(v))
            return ser(rect(v));
        if (isList(v)) {
            o = '[';
            for (i = 0; i < gm(v, 'length'); i++)
                o += (i ? ',' : '') + outText(cm(v, 'item', [i]));
            return o + ']';
        }
        return handleText(v, 'object', 0);
    }

    function fail(e) {
        try { push(errs, toStr(e && e.message ? e.message : e)); } catch (f) { push(errs, 'exception'); }
        return null;
    }

    // Steps of a call. A null target or a missing method answers null instead of failing the
    // whole evaluation; exceptions are collected and reported with the result.
    function c(t, m, a) {
        if (t === null || t === undefined)
            return null;
        try {
            var f = gm(t, m);
            return typeof f === 'function' ? rApply(f, t, a) : null;
        } catch (e) { return fail(e); }
    }
    function g(t, p) {
        if (t === null || t === undefined)
            return null;
        try { return gm(t, p); } catch (e) { return fail(e); }
    }
    function s(t, p, v) {
        if (t === null || t === undefined || typeof t !== 'object')
            return false;
        try { sm(t, p, v); return true; } catch (e) { fail(e); return false; }
    }
    // Request values: {$h: id} is a handle, {$r: i} the result of step i of the same request.
    // The request's arrays and objects are the parser's, reachable by no page script, and every
    // index and key is an own data property there: they are changed in place (writing an own data
    // property calls no setter of a prototype), only where a handle or a result goes in.
    function inp(v, r) {
        if (v === null || typeof v !== 'object')
            return v;
        var i, x;
        if (isArray(v)) {
            for (i = 0; i < v.length; i++) {
                x = inp(v[i], r);
                if (x !== v[i])
                    v[i] = x;
            }
            return v;
        }
        if (hasOwn(v, '$h'))
            return n(v.$h);
        if (hasOwn(v, '$r'))
            return hasOwn(r, v.$r) ? r[v.$r] : null;
        var k = keys(v);
        for (i = 0; i < k.length; i++) {
            x = inp(v[k[i]], r);
            if (x !== v[k[i]])
                v[k[i]] = x;
        }
        return v;
    }
    // One request: {tok: token, mk: [elements to make], ap: [[parent, child] appends among them],
    // rel: [handles to release],
    // steps: [[kind, target, name, args], ...]},
    // kinds "c" call, "g" get, "s" set, "o" runtime operation. Answers {tok, v: [results], e: [errors]}.
    // The channel hands out each request once, so a page calling x() itself (or again from inside
    // a call) gets nothing and answers nothing. x() is the entry point of the evaluation that
    // reaches a new window; the signal hands the request to xs(), which no page script reaches.
    function x(live) {
        // Emitted to the runtimes of every window the frame has had: only the live one asks.
        if (typeof live === 'number' && live !== GEN)
            return;
        var text = take(N, GEN);
        if (typeof text !== 'string' || !text)
            return;
        answerRequest(text);
    }
    function xs(live, text) {
        if (live === GEN && typeof text === 'string' && text)
            answerRequest(text);
    }
    function answerRequest(text) {
        var req, answer, r = [];
        errs = [];
        try {
            req = parse(text);
            // Made first: a handle C++ dropped before the call is released in the same call.
            make(req.mk);
            appendMade(req.ap);
            release(req.rel);
            var steps = req.steps;
            for (var i = 0; i < steps.length; i++) {
                var st = steps[i], t = inp(st[1], r), a = inp(st[3], r), v;
                switch (st[0]) {
                case 'c': v = c(t, st[2], a); break;
                case 'g': v = g(t, st[2]); break;
                case 's': v = s(t, st[2], a[0]); break;
                case 'o': v = runOp(st[2], a); break;
                default: v = null;
                }
                push(r, v);
            }
            answer = '{"tok":' + quote(req.tok) + ',"v":' + outText(r);
        } catch (e) {
            fail(e);
            answer = null;
        }
        if (answer === null) {
            try { answer = '{"tok":' + (req ? ser(req.tok) : 'null') + ',"v":null'; } catch (e) { answer = '{"tok":null,"v":null'; }
        }
        if (errs.length)
            answer += ',"e":' + ser(errs);
        put(N, answer + '}');
    }
    // A runtime operation: an own function of `ops` (a plain object no page script reaches).
    function runOp(name, a) {
        var f = typeof name === 'string' && hasOwn(ops, name) ? ops[name] : null;
        if (typeof f !== 'function')
            return null;
        try { return rApply(f, ops, a); } catch (e) { return fail(e); }
    }

    // ---- watching edited containers (editReadback) ----
    // What changed in a container between two read-backs: an observer per container (the last
    // few read back) notes the text nodes whose text changed and whether anything else did (nodes
    // added or removed, attributes). Records delivered to the callback and those still pending
    // are both counted.
    var MutationObserverC = typeof MutationObserver === 'function' ? MutationObserver : null;
    var moObserve = MutationObserverC ? uncurry(MutationObserverC.prototype.observe) : null;
    var moTake = MutationObserverC ? uncurry(MutationObserverC.prototype.takeRecords) : null;
    var moDisconnect = MutationObserverC ? uncurry(MutationObserverC.prototype.disconnect) : null;
    var MutationRecordC = typeof MutationRecord === 'function' || typeof MutationRecord === 'object' ? MutationRecord : null;
    var recTypeOf = MutationRecordC ? protoGetter(MutationRecordC.prototype, 'type') : null;
    var recTargetOf = MutationRecordC ? protoGetter(MutationRecordC.prototype, 'target') : null;
    // Beyond this many changed texts the next read-back reads the whole container.
    var watchedContainers = [], kMaxWatched = 4, kMaxWatchedTexts = 64, watchVersion = 0;
    function noteRecords(w, records) {
        for (var i = 0; i < records.length && !w.structure; i++) {
            if (recTypeOf(records[i]) !== 'characterData') {
                w.structure = true;
                break;
            }
            var target = recTargetOf(records[i]);
            if (indexOf(w.texts, target) < 0)
                push(w.texts, target);
            if (w.texts.length > kMaxWatchedTexts)
                w.structure = true;
        }
    }
    // The watch of `el`: { el, texts: [text nodes changed], structure: anything else changed,
    // clean: no adjacent text nodes as of the last read-back }; null where the engine has no observer.
    function watchOf(el) {
        if (!MutationObserverC || !recTypeOf || !recTargetOf)
            return null;
        for (var i = 0; i < watchedContainers.length; i++)
            if (watchedContainers[i].el === el)
                return watchedContainers[i];
        var w = { el: el, texts: [], structure: true, clean: false, obs: null, version: -1 };
        w.obs = new MutationObserverC(function (records) { noteRecords(w, records); });
        // Options without a prototype: the engine reads nothing a page put on Object.prototype.
        var options = makeRecord(null);
        defData(options, 'childList', true);
        defData(options, 'subtree', true);
        defData(options, 'characterData', true);
        defData(options, 'attributes', true);
        moObserve(w.obs, el, options);
        push(watchedContainers, w);
        if (watchedContainers.length > kMaxWatched) {
            moDisconnect(watchedContainers[0].obs);
            var kept = [];
            for (i = 1; i < watchedContainers.length; i++)
                push(kept, watchedContainers[i]);
            watchedContainers = kept;
        }
        return w;
    }
    // The watch's changes so far (pending records included).
    function watchChanges(w) {
        noteRecords(w, moTake(w.obs));
        return w;
    }
    // Forgets what changed up to now: what a read-back read (normalized) is the next one's baseline.
    function watchSettled(w) {
        moTake(w.obs);
        w.texts = [];
        w.structure = false;
        w.clean = true;
    }

    // ---- pouring into the flow view's text element (flowLayBox) ----
    var removeChildOf = uncurry(Node.prototype.removeChild), insertNode = uncurry(Node.prototype.insertBefore);
    var childNodesOf = nodeGetter(Node.prototype, 'childNodes');
    var firstChildOf = nodeGetter(Node.prototype, 'firstChild'), nextSiblingOf = nodeGetter(Node.prototype, 'nextSibling');
    var dataOf = protoGetter(CharacterData.prototype, 'data');
    var lastChildOf = nodeGetter(Node.prototype, 'lastChild'), previousSiblingOf = nodeGetter(Node.prototype, 'previousSibling');
    // Calls f with every text node below p, in document order.
    function eachTextNodeBelow(p, f) {
        for (var c = firstChildOf(p); c; c = nextSiblingOf(c)) {
            if (nodeTypeOf(c) === 3)
                f(c);
            else
                eachTextNodeBelow(c, f);
        }
    }
    // The paragraph an empty line is (a div opening with the line break that gives it its
    // height, its text only the line feed, which has no boxes of its own) when `node` is that
    // line feed's text node or an element around it, below `top`; null otherwise.
    function flowEmptyLineOf(node, top) {
        for (var n = node; n && n !== top; n = parentOf(n)) {
            if (nodeTypeOf(n) !== 1 || tag(n) !== 'div')
                continue;
            var b = firstChildOf(n), t = ops.lastText(n);
            return b && nodeTypeOf(b) === 1 && tag(b) === 'br' && t && trim(dataOf(t)) === '' ? n : null;
        }
        return null;
    }
    // The client rectangles that stand for text node t's line boxes, read through `range`. An
    // empty line's line feed has none: `top` given, its paragraph's stand for it (one line).
    function flowTextRects(range, t, top) {
        selectNodeContentsOf(range, t);
        var rs = rangeRectsOf(range);
        if (top === undefined || rectCountOf(rs) > 0)
            return rs;
        var p = flowEmptyLineOf(t, top);
        return p && ops.lastText(p) === t ? cm(p, 'getClientRects', []) : rs;
    }
    // The top-level nodes of a poured text element that a fit's lines lie in, { from, to, kids }:
    // from the one before the first that reaches below `bottom` (the box's) to the one after the
    // first that begins below it. Found by bisection on the nodes' boxes, which stack down the
    // element; null when it holds few nodes, or a bisection meets anything but an element.
    var nodeAt = uncurry(NodeList.prototype.item), boundsOf = uncurry(Element.prototype.getBoundingClientRect);
    function flowMeasureWindow(el, bottom) {
        var list = childNodesOf(el), n = list ? childCountOf(list) : 0;
        if (n < 16)
            return null;
        function first(below) {
            var lo = 0, hi = n;
            while (lo < hi) {
                var mid = (lo + hi) >> 1, c = nodeAt(list, mid);
                if (nodeTypeOf(c) !== 1)
                    return -1;
                if (below(boundsOf(c)))
                    hi = mid;
                else
                    lo = mid + 1;
            }
            return lo;
        }
        var a = first(function (r) { return r.bottom > bottom; });
        var z = a < 0 ? -1 : first(function (r) { return r.top > bottom; });
        return a < 0 || z < 0 ? null : { from: max(0, a - 2), to: min(n - 1, z + 2), kids: n };
    }
    // A measurement reads the rectangles of every text node of a box: the engine's own methods,
    // taken at injection, spare each call the member look-up (cm) that most of its cost was.
    var selectNodeContentsOf = uncurry(Range.prototype.selectNodeContents), rangeRectsOf = uncurry(Range.prototype.getClientRects);
    var localNameOf = nodeGetter(Node.prototype, 'localName'), namespaceOf = nodeGetter(Node.prototype, 'namespaceURI');
    var childCountOf = protoGetter(NodeList.prototype, 'length'), defaultViewOf = protoGetter(Document.prototype, 'defaultView');
    var XHTML = 'http://www.w3.org/1999/xhtml';
    var attributesOf = protoGetter(Element.prototype, 'attributes'), attrCountOf = protoGetter(NamedNodeMap.prototype, 'length');
    var attrAt = uncurry(NamedNodeMap.prototype.item), attrNameOf = protoGetter(Attr.prototype, 'name');
    var attrValueOf = protoGetter(Attr.prototype, 'value'), declCountOf = protoGetter(CSSStyleDeclaration.prototype, 'length');
    // The asked attribute names by the name getAttribute matches: as given, and lower-cased for
    // HTML elements (ops.textSnapshot).
    function snapshotAsked(attrs) {
        var asked = [new MapC(), new MapC()], i, k, name;
        for (i = 0; attrs && i < attrs.length; i++)
            for (k = 0; k < 2; k++) {
                name = toStr(attrs[i]);
                var key = k ? lower(name) : name, names = mapGet(asked[k], key);
                if (!names)
                    mapSet(asked[k], key, names = []);
                push(names, name);
            }
        return asked;
    }
    // One entry of the text snapshot (ops.textSnapshot); nothing of it is looked up on the page's objects.
    // `attrs` maps the asked names as getAttribute matches them ([names as given, lower-cased for
    // HTML elements]): the element's few attributes are looked up, not every asked name.
    function snapshotEntry(node, attrs, props, computed) {
        var type = nodeTypeOf(node);
        if (type === 3 || type === 4)
            return [3, toStr(dataOf(node))];
        if (type !== 1)
            return [8];
        var a = {}, st = {}, i, v, cf = null, html = namespaceOf(node) === XHTML;
        var list = attributesOf(node), count = list ? attrCountOf(list) : 0;
        for (i = 0; i < count; i++) {
            var at = attrAt(list, i), asked = at ? mapGet(attrs[html ? 1 : 0], toStr(attrNameOf(at))) : undefined;
            // The first attribute of a name, as getAttribute answers.
            for (var j = 0; asked && j < asked.length; j++)
                if (!hasOwn(a, asked[j]))
                    setKey(a, asked[j], toStr(attrValueOf(at)));
        }
        var decl = null;
        try { decl = styleOf(node); } catch (e) { }
        // An empty declaration has no value of any property (shorthands included).
        if (decl && declCountOf(decl) > 0)
            for (i = 0; i < props.length; i++) {
                v = cssValue(decl, props[i]);
                if (v)
                    setKey(st, props[i], toStr(v));
            }
        if (computed) {
            var view = defaultViewOf(ownerDocumentOf(node)), cs = view ? computedOf(view, node, null) : null;
            if (cs)
                cf = [toStr(cssValue(cs, 'font-family')), toStr(cssValue(cs, 'font-weight')), toStr(cssValue(cs, 'font-style'))];
        }
        return [1, lower(toStr(localNameOf(node) || '')), namespaceOf(node) === XHTML ? 1 : 0,
                childCountOf(childNodesOf(node)), a, st, cf];
    }
    var replaceData = uncurry(CharacterData.prototype.replaceData);
    var textLengthOf = protoGetter(CharacterData.prototype, 'length'), parentElementOf = nodeGetter(Node.prototype, 'parentElement');
    var cloneNodeOf = uncurry(Node.prototype.cloneNode), normalizeOf = uncurry(Node.prototype.normalize);
    var containsOf = uncurry(Node.prototype.contains), itemOf = uncurry(NodeList.prototype.item);
    var ruleTypeOf = protoGetter(CSSRule.prototype, 'type'), ruleTextOf = protoGetter(CSSRule.prototype, 'cssText');
    var sheetRulesOf = protoGetter(CSSStyleSheet.prototype, 'cssRules');
    var ruleCountOf = protoGetter(CSSRuleList.prototype, 'length'), ruleAt = uncurry(CSSRuleList.prototype.item);
    var ImageC = Image, HTMLDocumentC = HTMLDocument;
    var RectListC = typeof ClientRectList === 'function' || typeof ClientRectList === 'object' ? ClientRectList : DOMRectList;
    var rectCountOf = protoGetter(RectListC.prototype, 'length'), rectAt = uncurry(RectListC.prototype.item);
    // The index of `child` in a node list; -1 when it is not there.
    function nodeIndex(list, child) {
        for (var i = 0, n = childCountOf(list); i < n; i++)
            if (itemOf(list, i) === child)
                return i;
        return -1;
    }
    // The rules of a sheet as an array of the runtime's own (empty without a sheet).
    function rulesOf(sheet) {
        var list = sheet && typeof sheet === 'object' && isSheet(sheet) ? sheetRulesOf(sheet) : null, a = [];
        for (var i = 0, n = list ? ruleCountOf(list) : 0; i < n; i++)
            push(a, ruleAt(list, i));
        return a;
    }
    // A method of a DOM object called when it has one; `otherwise` when not.
    function cmOr(t, m, a, otherwise) {
        var f = t ? gm(t, m) : undefined;
        return typeof f === 'function' ? rApply(f, t, a) : otherwise;
    }
    function computedStyleOf(el) {
        var view = defaultViewOf(ownerDocumentOf(el));
        return view ? computedOf(view, el, null) : null;
    }
    // Edits the text of `node` as `edit` says: [offset in its text, old text, new text, text just
    // before, text just after], all inside one text node. False, changing nothing, when the node's
    // text there is not what the edit expects.
    function editText(node, edit) {
        var at = edit[0], was = toStr(edit[1]), now = toStr(edit[2]), before = toStr(edit[3]), after = toStr(edit[4]);
        if (!(at > 0) || !before.length || !after.length)
            return false;
        var start = 0, stack = [], c = firstChildOf(node);
        while (c || stack.length) {
            if (!c) {
                c = stack[stack.length - 1];
                stack.length = stack.length - 1;
                c = nextSiblingOf(c);
                continue;
            }
            var type = nodeTypeOf(c);
            if (type === 3) {
                var data = dataOf(c), local = at - start;
                if (local > 0 && local + was.length < data.length) {
                    if (substring(data, local - before.length, local) !== before || substring(data, local, local + was.length) !== was ||
                        substring(data, local + was.length, local + was.length + after.length) !== after || local < before.length)
                        return false;
                    replaceData(c, local, was.length, now);
                    return true;
                }
                start += data.length;
                if (start > at)
                    return false;
            } else if (type === 1) {
                var inner = firstChildOf(c);
                if (inner) {
                    push(stack, c);
                    c = inner;
                    continue;
                }
            }
            c = nextSiblingOf(c);
        }
        return false;
    }
    // The nodes the last pouring made in a text element, and the box's text last sent with it.
    var flowPoured = null, flowText = null;
    // Pours a chunk into the text element: its whole HTML, or [a, b, html, n]: the first a and the
    // last b nodes of the last pouring kept and the nodes of `html` (the top-level elements between)
    // put between them, n in all; or [a, b, null, n, edit]: node a's text edited (editText). While
    // typing one paragraph changes: the engine lays out only that one again; the nodes are those a
    // whole setting makes, since top-level elements parse alone alike (and a run of plain text
    // parses to one text node, so an edit inside it gives the node the new HTML would). Answers false, changing nothing, when the element no longer holds the last pouring.
    function pourInto(el, chunk) {
        var last = flowPoured, k;
        flowPoured = null;
        if (typeof chunk === 'string') {
            setInnerHTML(el, chunk);
            flowPoured = { el: el, nodes: slice(childNodesOf(el)) };
            return true;
        }
        if (!isArray(chunk) || !last || last.el !== el)
            return false;
        var a = chunk[0], b = chunk[1], n = chunk[3], m = last.nodes.length, kids = childNodesOf(el);
        if (!(a >= 0 && b >= 0 && a + b <= m && a + b <= n) || kids.length !== m)
            return false;
        for (k = 0; k < m; k++)
            if (kids[k] !== last.nodes[k])
                return false;
        // Only the text of one node changed: the engine lays out the lines from that one on.
        if (chunk.length > 4) {
            if (!isArray(chunk[4]) || n !== m || n - a - b !== 1 || !editText(last.nodes[a], chunk[4]))
                return false;
            flowPoured = last;
            return true;
        }
        var holder = createEl(el.ownerDocument, 'div');
        setInnerHTML(holder, toStr(chunk[2]));
        var made = slice(childNodesOf(holder));
        if (made.length !== n - a - b)
            return false;
        var ref = b > 0 ? last.nodes[m - b] : null, nodes = [];
        for (k = a; k < m - b; k++)
            removeChildOf(el, last.nodes[k]);
        for (k = 0; k < made.length; k++)
            insertNode(el, made[k], ref);
        for (k = 0; k < a; k++)
            push(nodes, last.nodes[k]);
        for (k = 0; k < made.length; k++)
            push(nodes, made[k]);
        for (k = m - b; k < m; k++)
            push(nodes, last.nodes[k]);
        flowPoured = { el: el, nodes: nodes };
        return true;
    }
    // The box's text sent whole or as [a, b, text]: the first a and last b characters of the last
    // one kept around `text`; null when there is no last one.
    function flowTextOf(sent) {
        if (sent === undefined || sent === null)
            return '';
        if (typeof sent === 'string')
            return sent;
        if (!isArray(sent) || typeof flowText !== 'string' || !(sent[0] >= 0 && sent[1] >= 0 && sent[0] + sent[1] <= flowText.length))
            return null;
        return substring(flowText, 0, sent[0]) + toStr(sent[2]) + substring(flowText, flowText.length - sent[1]);
    }

    // Operations that need several steps or a loop inside the page.
    // Members of objects inside operations and of the steps C++ asks for: of DOM objects the
    // engine's own (engineMember), of anything else (the runtime's and the request's own arrays
    // and objects, strings) own properties only.
    function gm(t, p) {
        if (t === null || t === undefined)
            return undefined;
        if (typeof t === 'string')
            return p === 'length' ? t.length : undefined;
        if (typeof t !== 'object' && typeof t !== 'function')
            return undefined;
        var d = engineMember(t, p);
        if (d !== undefined)
            return d.a ? (d.g ? rApply(d.g, t, []) : undefined) : d.v;
        return hasOwn(t, p) ? t[p] : undefined;
    }
    function sm(t, p, v) {
        var d = typeof t === 'object' && t !== null ? engineMember(t, p) : undefined;
        if (d !== undefined && d.s)
            rApply(d.s, t, [v]);
        else if (d !== undefined && d.a)
            throw new TypeErrorC('read-only member ' + toStr(p));
        else
            defData(t, p, v);
        return v;
    }
    function cm(t, m, a) {
        var f = gm(t, m);
        if (typeof f !== 'function')
            throw new TypeErrorC('no method ' + toStr(m));
        return rApply(f, t, a || []);
    }
    var ops = {
        // Nothing: a call that only carries the releases of handles C++ dropped.
        released: function () { return true; },
        document: function () { return document; },
        // The root of `doc` (of the window's document without one).
        documentElement: function (doc) { return rootOf(doc || document); },
        // Elements to and from the engine's C++ element API (through the channel).
        toNative: function (el) {
            if (!el || nodeTypeOf(el) !== 1)
                return false;
            putElement(N, el);
            return true;
        },
        fromNative: function () {
            var a = [], n = elementCount(N);
            for (var i = 0; i < n; i++)
                push(a, elementAt(N, i));
            return a;
        },
        handleCount: function () { return mapSize(objs); },
        window: function () { return window; },
        // The subtree of `root` for the text parser (src/web/VTLDOMTextSnapshot), as a flat
        // pre-order list, read through the engine's getters taken at injection:
        // [3, text] | [8] | [1, tag, isHTML, childCount, {attr: value}, {property: value}, computedFont].
        // With `computed` 'root' the computed font is the root's alone.
        textSnapshot: function (root, attrs, props, computed) {
            if (!root || !isNode(root) || nodeTypeOf(root) !== 1)
                return null;
            props = props || [];
            var asked = snapshotAsked(attrs);
            var list = [], stack = [root], rootOnly = computed === 'root';
            while (stack.length) {
                var node = stack[stack.length - 1];
                stack.length = stack.length - 1;
                push(list, snapshotEntry(node, asked, props, rootOnly ? node === root : !!computed));
                if (nodeTypeOf(node) === 1)
                    for (var c = lastChildOf(node); c; c = previousSiblingOf(c))
                        push(stack, c);
            }
            return list;
        },
        childAt: function (node, i) { var k = node ? childNodesOf(node) : null; return k ? itemOf(k, i) || null : null; },
        childCount: function (node) { var k = node ? childNodesOf(node) : null; return k ? childCountOf(k) : 0; },
        childNodes: function (node) { var k = node ? childNodesOf(node) : null; return k ? slice(k) : []; },
        qsa: function (node, sel) { var found = cmOr(node, 'querySelectorAll', [sel], null); return found ? slice(found) : []; },
        tagName: function (el) { return el && gm(el, 'tagName') ? tag(el) : null; },
        style: function (el, name) { var st = el ? gm(el, 'style') : null; return st ? cssValue(st, name) : null; },
        stylePriority: function (el, name) { var st = el ? gm(el, 'style') : null; return st ? cm(st, 'getPropertyPriority', [name]) : null; },
        setStyle: function (el, name, value, priority) {
            var st = el ? gm(el, 'style') : null;
            if (st)
                cssSet(st, name, value, priority || '');
            return true;
        },
        removeStyle: function (el, name) { var st = el ? gm(el, 'style') : null; return st ? cm(st, 'removeProperty', [name]) : null; },
        computedStyle: function (el, name) {
            if (!el || nodeTypeOf(el) !== 1)
                return null;
            var cs = computedStyleOf(el);
            return cs ? cssValue(cs, name) : null;
        },
        rects: function (target) { return cmOr(target, 'getClientRects', [], []); },
        boundingRect: function (el) { return cmOr(el, 'getBoundingClientRect', [], null); },
        doctypeName: function (doc) { var type = doc ? doctypeOf(doc) : null; return type ? doctypeNameOf(type) : null; },
        elementFromPoint: function (doc, x, y) { return cmOr(doc, 'elementFromPoint', [x, y], null); },
        // Client rectangles of the range between two boundaries: the line boxes of its text.
        lineBoxRects: function (sc, so, ec, eo) {
            if (!sc || !ec)
                return null;
            var r = cm(gm(sc, 'ownerDocument') || sc, 'createRange', []);
            cm(r, 'setStart', [sc, so]);
            cm(r, 'setEnd', [ec, eo]);
            return cm(r, 'getClientRects', []);
        },
        // Style elements under `root` (the root too) with the current text of every rule.
        styleRuleTexts: function (root) {
            var list = [];
            if (!root)
                return list;
            var els = [];
            if (nodeTypeOf(root) === 1 && tag(root) === 'style')
                push(els, root);
            var styles = cmOr(root, 'getElementsByTagName', ['style'], null);
            if (styles)
                els = concat(els, slice(styles));
            for (var i = 0; i < els.length; i++) {
                var sheet = gm(els[i], 'sheet'), texts = [];
                // Without a sheet (a type the engine does not parse) nothing can have changed its
                // rules: its text stays.
                if (!sheet || sheetIsItsText(els[i])) {
                    push(list, [els[i], [gm(els[i], 'textContent')], true]);
                    continue;
                }
                var rules = rulesOf(sheet);
                for (var j = 0; j < rules.length; j++)
                    push(texts, ruleText(rules[j]));
                push(list, [els[i], texts, false]);
            }
            return list;
        },
        // Makes every style element's text its current rules (joined with newlines); an element
        // whose rules are still those of its text keeps its text.
        refreshStyleTexts: function (root) {
            var list = ops.styleRuleTexts(root);
            for (var i = 0; i < list.length; i++)
                if (!list[i][2]) {
                    sm(list[i][0], 'textContent', replaceAll(join(list[i][1], '\n'), '<', '\\3c '));  // raw text: no "</style" in it
                    rememberParsed(list[i][0]);
                }
            return list.length;
        },
        setTextContents: function (pairs) {
            for (var i = 0; i < pairs.length; i++)
                if (pairs[i][0]) {
                    sm(pairs[i][0], 'textContent', pairs[i][1]);
                    rememberParsed(pairs[i][0]);
                }
            return true;
        },
        // ---- CSS helpers of VTLCSS ----
        styleText: function (el) { var st = el ? gm(el, 'style') : null; return st ? styleText(st) : null; },
        computedStyleObject: function (el) {
            return el && nodeTypeOf(el) === 1 ? computedStyleOf(el) : null;
        },
        splitFont: function (doc, value) {
            var scratch = createEl(doc, 'div'), st = gm(scratch, 'style');
            sm(st, 'cssText', 'font: ' + toStr(value));
            var out = {}, names = ['font-size', 'font-weight', 'font-family'];
            for (var i = 0; i < names.length; i++) {
                var v = cssValue(st, names[i]);
                if (v !== null && v !== undefined && v !== '')
                    setKey(out, names[i], v);
            }
            return out;
        },
        // ---- frames and z-order of VTLCSSElementFrames ----
        pageRect: function (el) {
            var r = cmOr(el, 'getBoundingClientRect', [], null), w = r ? defaultViewOf(ownerDocumentOf(el)) : null;
            if (!r)
                return null;
            var sx = w ? gm(w, 'pageXOffset') : 0, sy = w ? gm(w, 'pageYOffset') : 0;
            return { x: gm(r, 'left') + sx, y: gm(r, 'top') + sy, width: gm(r, 'width'), height: gm(r, 'height') };
        },
        // [div, box type text, computed style, computed z-index] of the typed divs under root.
        typedDivs: function (root, attr) {
            var list = [];
            var divs = cmOr(root, 'querySelectorAll', ['div[' + toStr(attr) + ']'], null);
            for (var i = 0, n = divs ? childCountOf(divs) : 0; i < n; i++) {
                var div = itemOf(divs, i), cs = computedStyleOf(div);
                push(list, [div, getAttr(div, attr), cs, cs ? cssValue(cs, 'z-index') : '']);
            }
            return list;
        },
        // ---- text positions of VTLDOMText: characters are the UTF-16 units of text nodes ----
        textLen: function (node) {
            if (!node)
                return 0;
            var n = 0;
            for (var c = firstChildOf(node); c; c = nextSiblingOf(c))
                n += nodeTypeOf(c) === 3 ? textLengthOf(c) : ops.textLen(c);
            return n;
        },
        firstText: function (node) {
            for (var c = node ? firstChildOf(node) : null; c; c = nextSiblingOf(c)) {
                if (nodeTypeOf(c) === 3)
                    return c;
                var f = ops.firstText(c);
                if (f)
                    return f;
            }
            return null;
        },
        lastText: function (node) {
            for (var c = node ? lastChildOf(node) : null; c; c = previousSiblingOf(c)) {
                if (nodeTypeOf(c) === 3)
                    return c;
                var f = ops.lastText(c);
                if (f)
                    return f;
            }
            return null;
        },
        firstTextAfter: function (node) {
            if (!node)
                return null;
            var f = ops.firstText(node);
            for (var cur = node; !f && cur; cur = parentOf(cur))
                for (var s = nextSiblingOf(cur); s && !f; s = nextSiblingOf(s))
                    f = nodeTypeOf(s) === 3 ? s : ops.firstText(s);
            return f;
        },
        // [characters before the node, child-index path] within the container; null when none.
        textPos: function (node, container) {
            if (!node || !container || node === container)
                return null;
            var target = node;
            if (nodeTypeOf(node) !== 3 && firstChildOf(node)) {
                target = ops.firstText(node);
                if (!target) {
                    target = node;
                    while (lastChildOf(target))
                        target = lastChildOf(target);
                }
            }
            var count = 0, found = false;
            function walk(parent) {
                var path = null;
                for (var i = 0, c = firstChildOf(parent); c && !found; c = nextSiblingOf(c), i++) {
                    if (c === target) {
                        found = true;
                        return [i];
                    }
                    if (nodeTypeOf(c) === 3) {
                        count += textLengthOf(c);
                    } else {
                        var inner = walk(c);
                        if (found)
                            return concat([i], inner);
                    }
                }
                return path;
            }
            var p = walk(container);
            return [count, found ? p : []];
        },
        // [characters, path] of a DOM boundary. An element container's offset counts the text of
        // its first children (a child count is no character count).
        boundaryIndex: function (container, node, offset) {
            if (!node)
                return [0, []];
            var base = node === container ? [0, []] : (ops.textPos(node, container) || [0, []]);
            if (nodeTypeOf(node) === 3)
                return [base[0] + offset, base[1]];
            var before = 0;
            for (var i = 0, c = firstChildOf(node); c && i < offset; c = nextSiblingOf(c), i++)
                before += nodeTypeOf(c) === 3 ? textLengthOf(c) : ops.textLen(c);
            return [base[0] + before, base[1]];
        },
        textRangeForDOMRange: function (range, container) {
            if (!range || !container)
                return null;
            return [ops.boundaryIndex(container, gm(range, 'startContainer'), gm(range, 'startOffset')),
                    ops.boundaryIndex(container, gm(range, 'endContainer'), gm(range, 'endOffset'))];
        },
        rangeForTextRange: function (doc, container, L, E, sp, ep) {
            var r = cm(doc, 'createRange', []), count = 0, sDone = false, eDone = false;
            sp = sp || [];
            ep = ep || [];
            function candidate(c, X, path, st, d, cnt, n) {
                var lastStep = d === path.length - 1 && st === 'on';
                if (!(lastStep || X < cnt + n || (st === 'after' && X === cnt + n)))
                    return -1;
                if (nodeTypeOf(c) === 3) {
                    var off = X - min(cnt, X);
                    return off > textLengthOf(c) ? -1 : off;
                }
                return ops.firstText(c) ? -1 : 0;
            }
            function visit(node, d, ps, pe) {
                var kids = childNodesOf(node), kidCount = childCountOf(kids);
                var sEntry = sp.length > d && sp[d] < kidCount, eEntry = ep.length > d && ep[d] < kidCount;
                for (var i = 0; i < kidCount && !(sDone && eDone); i++) {
                    var c = itemOf(kids, i);
                    var ss = ps === 'before' ? 'before' : (ps === 'after' || !sEntry ? 'after' : (i === sp[d] ? 'on' : (i < sp[d] ? 'before' : 'after')));
                    var es = pe === 'before' ? 'before' : (pe === 'after' || !eEntry ? 'after' : (i === ep[d] ? 'on' : (i < ep[d] ? 'before' : 'after')));
                    var n = nodeTypeOf(c) === 3 ? textLengthOf(c) : 0;
                    if (!sDone) {
                        var so = candidate(c, L, sp, ss, d, count, n);
                        if (so >= 0) {
                            cm(r, 'setStart', [c, so]);
                            sDone = true;
                        }
                    }
                    if (sDone && !eDone) {
                        var eo = candidate(c, E, ep, es, d, count, n);
                        if (eo >= 0) {
                            cm(r, 'setEnd', [c, eo]);
                            eDone = true;
                        }
                    }
                    count += n;
                    if (sDone && eDone)
                        return;
                    if (nodeTypeOf(c) !== 3)
                        visit(c, d + 1, ss, es);
                }
            }
            visit(container, 0, 'on', 'on');
            if (!(sDone && eDone) && L === 0 && E === 0) {
                cm(r, 'setStart', [container, 0]);
                cm(r, 'setEnd', [container, 0]);
            }
            return r;
        },
        rangeForChars: function (container, loc, len) {
            if (!container || !ownerDocumentOf(container) || loc < 0)
                return null;
            var T = ops.textLen(container);
            if (!(loc < T))
                return null;
            if (loc + len > T)
                len = T - loc;
            var E = loc + len, c = 0, sDone = false, eDone = false, r = cm(ownerDocumentOf(container), 'createRange', []);
            (function walk(node) {
                for (var k = firstChildOf(node); k && !(sDone && eDone); k = nextSiblingOf(k)) {
                    var n = nodeTypeOf(k) === 3 ? textLengthOf(k) : 0;
                    if (!sDone && c + n >= loc) {
                        cm(r, 'setStart', [k, loc - min(c, loc)]);
                        sDone = true;
                    }
                    if (sDone && !eDone && c + n >= E) {
                        cm(r, 'setEnd', [k, E - min(c, E)]);
                        eDone = true;
                    }
                    c += n;
                    if (nodeTypeOf(k) !== 3 && !(sDone && eDone))
                        walk(k);
                }
            })(container);
            if (!(sDone && eDone) && loc === 0 && len === 0) {
                cm(r, 'setStart', [container, 0]);
                cm(r, 'setEnd', [container, 0]);
            }
            return r;
        },
        // ---- the selection as the editing reads and sets it (VTLEditingWebView::selectionFacts) ----
        // What a step of the text editing asks about a range, in one call: `range` (null: the
        // document's selection, its first range), its boundaries and the outermost element marked
        // editable holding its start; with o.ed whether its start is editable; with o.pos the text
        // positions in that element and the paragraph elements (divs carrying o.para) of its ends;
        // with o.text the start text node's length, its first o.text characters, and whether it is
        // the element's last; with o.cmp whether the range equals that one (then with
        // o.clone a copy of the range when it does not).
        selectionFacts: function (doc, range, o) {
            doc = doc || document;
            var f = {}, r = range, cmp = gm(o, 'cmp') || null;
            if (!r) {
                var sel = doc ? cmOr(doc, 'getSelection', [], null) : null;
                r = sel && gm(sel, 'rangeCount') > 0 ? cm(sel, 'getRangeAt', [0]) : null;
            }
            if (!r) {
                setKey(f, 'eq', !cmp);
                return f;
            }
            var sc = gm(r, 'startContainer'), ec = gm(r, 'endContainer'), so = gm(r, 'startOffset'), eo = gm(r, 'endOffset');
            setKey(f, 'r', r);
            setKey(f, 'c', gm(r, 'collapsed'));
            setKey(f, 'sc', sc);
            setKey(f, 'so', so);
            setKey(f, 'ec', ec);
            setKey(f, 'eo', eo);
            var el = nodeTypeOf(sc) === 1 ? sc : parentElementOf(sc), host = null, para = gm(o, 'para');
            // The engine brings its style up to date to answer (after an edit, a recalculation).
            if (gm(o, 'ed'))
                setKey(f, 'ed', !!(el && gm(el, 'isContentEditable')));
            // The host as the attributes mark it; an element marked otherwise ends the search.
            for (var h = el; h; h = parentElementOf(h)) {
                var v = getAttr(h, 'contenteditable');
                if (v === null || v === undefined)
                    continue;
                v = lower(toStr(v));
                if (v !== '' && v !== 'true' && v !== 'plaintext-only')
                    break;
                host = h;
            }
            if (host) {
                var hp = parentElementOf(host);
                setKey(f, 'h', host);
                setKey(f, 'hid', getAttr(host, 'id'));
                setKey(f, 'hpid', hp ? getAttr(hp, 'id') : null);
                if (gm(o, 'pos'))
                    setKey(f, 't', [ops.boundaryIndex(host, sc, so), ops.boundaryIndex(host, ec, eo)]);
            }
            function paragraphOf(node) {
                for (var p = node && nodeTypeOf(node) === 1 ? node : parentElementOf(node); p; p = parentElementOf(p))
                    if (tag(p) === 'div' && cm(p, 'hasAttribute', [toStr(para)]))
                        return p;
                return null;
            }
            if (gm(o, 'pos') && para) {
                var sp = paragraphOf(sc), ep = sc === ec ? sp : paragraphOf(ec);
                setKey(f, 'sp', sp);
                setKey(f, 'spid', sp ? getAttr(sp, 'id') : null);
                if (ep !== sp) {
                    setKey(f, 'ep', ep);
                    setKey(f, 'epid', ep ? getAttr(ep, 'id') : null);
                }
            }
            var textLimit = gm(o, 'text');
            if (textLimit && nodeTypeOf(sc) === 3) {
                setKey(f, 'sln', textLengthOf(sc));
                setKey(f, 'st', textLengthOf(sc) <= textLimit ? dataOf(sc) : substring(dataOf(sc), 0, textLimit));
                setKey(f, 'sl', !!host && ops.lastText(host) === sc);
            }
            if (gm(o, 'ovf'))
                setKey(f, 'ovf', !!host && ops.editBoxOverflows(host));
            var same = false;
            if (cmp) {
                // Range.START_TO_START and END_TO_END; ranges of another document compare unequal.
                try {
                    same = cm(r, 'compareBoundaryPoints', [0, cmp]) === 0 && cm(r, 'compareBoundaryPoints', [2, cmp]) === 0;
                } catch (e) {
                    same = false;
                }
                setKey(f, 'eq', same);
            }
            if (gm(o, 'clone') && !same)
                setKey(f, 'k', cm(r, 'cloneRange', []));
            return f;
        },
        // Selects `range` (null: nothing) and answers the facts of the selection the engine made of it.
        selectRangeFacts: function (doc, range, o) {
            doc = doc || document;
            var sel = doc ? cmOr(doc, 'getSelection', [], null) : null;
            if (!sel)
                return null;
            cm(sel, 'removeAllRanges', []);
            if (range)
                cm(sel, 'addRange', [range]);
            return ops.selectionFacts(doc, null, o);
        },
        // Selects the text positions [L, E] of `container` (as rangeForTextRange finds them) and
        // answers the facts; null when they name no place inside the container's document.
        selectTextFacts: function (doc, container, L, E, sp, ep, o) {
            doc = doc || ownerDocumentOf(container);
            if (!doc || !container)
                return null;
            var r = ops.rangeForTextRange(doc, container, L, E, sp, ep);
            if (!r || nodeTypeOf(gm(r, 'startContainer')) === 9)
                return null;
            return ops.selectRangeFacts(doc, r, o);
        },
        isEmptyLine: function (node) {
            if (!node)
                return false;
            var k = childNodesOf(node), n = childCountOf(k);
            if (n === 2)
                return nodeTypeOf(itemOf(k, 0)) === 1 && tag(itemOf(k, 0)) === 'br' && nodeTypeOf(itemOf(k, 1)) === 3 && dataOf(itemOf(k, 1)) === '\n';
            return n === 1 ? ops.isEmptyLine(itemOf(k, 0)) : false;
        },
        rangeAtEdge: function (container, range, atEnd) {
            if (!container || !range)
                return false;
            var node = atEnd ? gm(range, 'endContainer') : gm(range, 'startContainer'), ok;
            if (atEnd)
                ok = nodeTypeOf(node) === 3 ? textLengthOf(node) === gm(range, 'endOffset') : true;
            else
                ok = gm(range, 'startOffset') === 0;
            for (var prev = node, up = parentElementOf(node); ok && node !== container && up && up !== container; prev = up, up = parentElementOf(up))
                if ((atEnd ? lastChildOf(up) : firstChildOf(up)) !== prev)
                    ok = false;
            return ok;
        },
        // ---- style sheets of VTLCSSStyleSheet ----
        sheetOf: function (el) {
            var s = el && nodeTypeOf(el) === 1 && tag(el) === 'style' ? gm(el, 'sheet') : null;
            return s && isSheet(s) ? s : null;
        },
        // The sheet of the style element with the id; when no element has the id and `create` is
        // set, a new style element in the first head element (none without a head).
        identifierSheet: function (doc, id, create) {
            if (!doc || nodeTypeOf(doc) !== 9)
                return null;
            var found = byId(doc, toStr(id));
            // An element that holds the id already is never doubled.
            if (found || !create)
                return ops.sheetOf(found);
            var heads = cm(doc, 'getElementsByTagName', ['head']), head = gm(heads, 'length') ? cm(heads, 'item', [0]) : null;
            if (!head)
                return null;
            var el = createEl(doc, 'style');
            setAttr(el, 'type', 'text/css');
            setAttr(el, 'id', toStr(id));
            appendNode(head, el);
            return ops.sheetOf(el);
        },
        removeIdentifierSheet: function (doc, id) {
            var el = doc && nodeTypeOf(doc) === 9 ? byId(doc, toStr(id)) : null;
            if (el && parentOf(el))
                removeChildOf(parentOf(el), el);
            return !!el;
        },
        addRule: function (sheet, selector, text) {
            if (!sheet)
                return false;
            adoptOwnRuleTexts(sheet);
            var list = sheetRulesOf(sheet), at = ruleCountOf(list), declarations = trim(toStr(text));
            cm(sheet, 'addRule', [selector, text, at]);
            var r = ruleAt(list, at);
            if (r && ruleTypeOf(r) === 1) {
                if (declarations && declarations[declarations.length - 1] !== ';')
                    declarations += ';';
                weakSet(authored, r, [selector, declarations, selector + ' { ' + declarations + ' }', ruleTextOf(r)]);
            }
            return true;
        },
        // [[selector, declarations], ...] in order, as addRule each: a rule the engine refuses
        // is reported and the others still go in.
        addRules: function (sheet, rules) {
            for (var i = 0; sheet && i < rules.length; i++)
                try { ops.addRule(sheet, rules[i][0], rules[i][1]); } catch (e) { fail(e); }
            return true;
        },
        // The emitter's rules: [[selector, declarations], ...] added in order, answering per rule
        // 0 when the engine refused it, 1 when it took it as the style rule C++ wrote, and else
        // [type, declarations as kept (style rules), the engine's text (other rules)]. Only for a
        // sheet whose text is set afterwards (its rules go then): no author texts are kept.
        checkRules: function (sheet, rules) {
            // The sheet's rule list is live: taken once.
            var answers = [], list = sheet ? sheetRulesOf(sheet) : null;
            for (var i = 0; list && i < rules.length; i++) {
                var at = ruleCountOf(list), given = rules[i][1], declarations = trim(toStr(given)), r = null;
                if (declarations && declarations[declarations.length - 1] !== ';')
                    declarations += ';';
                try {
                    cm(sheet, 'addRule', [rules[i][0], given, at]);
                    r = ruleAt(list, at);
                } catch (e) { fail(e); }
                if (!r || ruleCountOf(list) !== at + 1)
                    push(answers, 0);
                else if (ruleTypeOf(r) !== 1)
                    push(answers, [ruleTypeOf(r), null, ruleTextOf(r)]);
                else
                    push(answers, declarations === given ? 1 : [1, declarations, null]);
            }
            return answers;
        },
        clearSheet: function (sheet) {
            while (sheet && ruleCountOf(sheetRulesOf(sheet)))
                cm(sheet, 'deleteRule', [0]);
            return true;
        },
        sheetRules: function (sheet) { return rulesOf(sheet); },
        ruleTexts: function (sheet) {
            var list = [], rules = rulesOf(sheet);
            for (var i = 0; i < rules.length; i++)
                push(list, ruleText(rules[i]));
            return list;
        },
        // [type, selector text, declaration text, whole text] of every rule; null for the two
        // middle ones of rules that are not style rules. Rules C++ added come as it wrote them.
        ruleParts: function (sheet) {
            var list = [], rules = rulesOf(sheet);
            for (var i = 0; i < rules.length; i++) {
                var r = rules[i], type = ruleTypeOf(r), st = type === 1, a = st ? authorParts(r) : null;
                if (a)
                    push(list, [1, a[0], a[1], a[2]]);
                else
                    push(list, [type, st ? gm(r, 'selectorText') : null, st ? styleText(gm(r, 'style')) : null, ruleTextOf(r)]);
            }
            return list;
        },
        // Deletes, last first, the rules whose text holds `text` before any "{".
        deleteRulesAffecting: function (sheet, text) {
            var found = [];
            adoptOwnRuleTexts(sheet);
            var rules = rulesOf(sheet);
            for (var i = 0; i < rules.length; i++) {
                var t = ruleTextOf(rules[i]), at = strIndexOf(t, text), brace = strIndexOf(t, '{');
                if (at >= 0 && (brace < 0 || brace >= at + text.length))
                    found = unshift(found, i);
            }
            for (var j = 0; j < found.length; j++)
                cm(sheet, 'deleteRule', [found[j]]);
            return found.length;
        },
        setPropertyInRules: function (sheet, selector, name, value) {
            var n = 0;
            var rules = rulesOf(sheet);
            for (var i = 0; i < rules.length; i++) {
                var r = rules[i];
                if (ruleTypeOf(r) === 1 && gm(r, 'selectorText') === selector) {
                    cssSet(gm(r, 'style'), name, value, '');
                    n++;
                }
            }
            return n;
        },
        sheetSetText: function (sheet, text) {
            var o = sheet ? gm(sheet, 'ownerNode') : null;
            if (!o || nodeTypeOf(o) !== 1 || tag(o) !== 'style')
                return false;
            sm(o, 'textContent', text);
            rememberParsed(o);
            return true;
        },
        // Points link elements whose href ends in a file name of `map` to the mapped URL.
        relinkSheets: function (doc, map) {
            var links = slice(cmOr(doc, 'getElementsByTagName', ['link'], [])), n = 0;
            for (var i = 0; i < links.length; i++) {
                var h = before(before(toStr(getAttr(links[i], 'href') || ''), '#'), '?');
                var name = substring(h, lastIndexOf(h, '/') + 1);
                try { name = decodeURI(name); } catch (e) { }
                if (name && hasOwn(map, name)) {
                    setAttr(links[i], 'href', toStr(map[name]));
                    n++;
                }
            }
            return n;
        },
        // ---- page scripts of VTLDOMHTMLString ----
        caretRange: function (doc, x, y) { return cmOr(doc, 'caretRangeFromPoint', [x, y], null); },
        // Loads `url`, then fades the element's background to `background` (CSS written by the
        // caller) over `duration` seconds; the transition is reset once it has run.
        crossFade: function (doc, id, url, background, duration) {
            if (!doc || nodeTypeOf(doc) !== 9 || !byId(doc, toStr(id)))
                return false;
            var img = new ImageC();
            sm(img, 'onload', function () {
                var el = byId(doc, toStr(id)), st = el ? gm(el, 'style') : null;
                if (!st)
                    return;
                var done = function () {
                    cssSet(st, '-webkit-transition-duration', '0s', '');
                    cm(el, 'removeEventListener', ['webkitTransitionEnd', done, false]);
                };
                cssSet(st, '-webkit-transition-property', 'background-image', '');
                cssSet(st, '-webkit-transition-duration', toStr(duration) + 's', '');
                cm(el, 'addEventListener', ['webkitTransitionEnd', done, false]);
                cssSet(st, 'background-image', toStr(background), '');
            });
            sm(img, 'src', toStr(url));
            return true;
        },
        // ---- text flow of the text boxes (src/text/VTLContentTextFlowMeasure) ----
        // Line boxes of a node: the client rectangles of its text nodes' contents, in document
        // order. Every read of the flow goes through here: a line is recognised later by equality
        // with one of these rectangles.
        // `byNode` (a Map), when given, takes the [first, end) indexes of each text node's boxes in
        // the list, for reads of the same layout that would ask again.
        // `top`, when given, counts empty lines below it (see flowTextRects).
        flowLineBoxes: function (node, byNode, top) {
            var list = [];
            if (!node)
                return list;
            var r = cm(gm(node, 'ownerDocument') || node, 'createRange', []);
            function add(t) {
                var rs = flowTextRects(r, t, top), from = list.length;
                for (var i = 0, n = rectCountOf(rs); i < n; i++)
                    push(list, rectAt(rs, i));
                if (byNode)
                    mapSet(byNode, t, [from, list.length]);
            }
            if (nodeTypeOf(node) === 3) {
                add(node);
                return list;
            }
            eachTextNodeBelow(node, add);
            return list;
        },
        // Measures the text element of one box laid out alone in the flow view. `o`: mode "fit"
        // (the break after the last line inside the element) or "breaks" (the break at the end of
        // every visual line); fx, fw: the frame's x and width to probe in (null: the element's);
        // text: the asset's text from the box's start, at least one character past the poured text;
        // tries: the most caret probes for one break; next: false when "fit" need not find the end
        // of the line after the break. Positions are characters from the element's
        // start; null where none was found. "fit" answers { lines, last, end, next }: last < 0 when
        // no line fits, last === lines - 1 when all do (the counts of a long pouring read near the
        // box's bottom stand for more fragments, see measureWithin).
        flowMeasure: function (el, o) {
            if (!el || !el.getBoundingClientRect)
                return null;
            var doc = gm(el, 'ownerDocument'), b = cm(el, 'getBoundingClientRect', []);
            var F = { x: b.left, y: b.top, w: b.width, h: b.height };
            var fx = typeof o.fx === 'number' ? o.fx : F.x, fw = typeof o.fw === 'number' ? o.fw : F.w;
            // A long pouring is read only near the box's bottom (flowMeasureWindow); when that does
            // not hold the answer, every line is read.
            var answer = o.mode === 'breaks' ? undefined : measureWithin(flowMeasureWindow(el, F.y + F.h));
            return answer !== undefined ? answer : measureWithin(null);
            // `win`: the top-level nodes of the text element whose lines are read ({ from, to, kids }),
            // null for all of them. Answers undefined when the window does not hold the answer.
            function measureWithin(win) {
                var edge = false;
                // The line boxes (flowLineBoxes' list, the fragments of every text node in document
                // order) are read lazily: each text node's rectangle list is taken once, its length
                // giving every fragment's index, and a fragment's numbers are read once, when a step
                // below looks at it. The bisection and the probes look at a few lines near the box's
                // bottom; reading every line cost more than all the rest of the measurement.
                var lists = [], firsts = [], spanOf = new MapC(), count = 0, read = new MapC(), lines = new MapC(), i;
                // The fit counts empty paragraphs as the lines they are; the breaks of every line leave
                // them out, as the release output expects.
                var emptyTop = o.mode === 'breaks' ? undefined : el;
                (function () {
                    var r = cm(doc || el, 'createRange', []);
                    function add(t) {
                        var rs = flowTextRects(r, t, emptyTop), n = rectCountOf(rs);
                        push(lists, rs);
                        push(firsts, count);
                        mapSet(spanOf, t, [count, count + n]);
                        count += n;
                    }
                    if (!win) {
                        eachTextNodeBelow(el, add);
                        return;
                    }
                    for (var k = win.from, kids = childNodesOf(el); k <= win.to; k++) {
                        var c = nodeAt(kids, k);
                        if (nodeTypeOf(c) === 3)
                            add(c);
                        else
                            eachTextNodeBelow(c, add);
                    }
                })();
                // Fragment i: { left, top, width, height, bottom } as its client rectangle had them.
                function V(i) {
                    var v = mapGet(read, i);
                    if (v !== undefined)
                        return v;
                    var lo = 0, hi = firsts.length - 1;
                    while (lo < hi) {
                        var mid = (lo + hi + 1) >> 1;
                        if (firsts[mid] <= i)
                            lo = mid;
                        else
                            hi = mid - 1;
                    }
                    // Lists without fragments share their index with the next one.
                    while (lo > 0 && i >= firsts[lo] + rectCountOf(lists[lo]))
                        lo--;
                    var c = rectAt(lists[lo], i - firsts[lo]);
                    v = { left: c.left, top: c.top, width: c.width, height: c.height, bottom: c.bottom };
                    mapSet(read, i, v);
                    return v;
                }
                // Whether fragment i starts a visual line (else it continues the one of fragment i - 1).
                function startsLine(i) {
                    if (i === 0)
                        return true;
                    var v = V(i), p = V(i - 1);
                    var lower = v.top > p.top && v.bottom > p.bottom;
                    return !(!lower && p.left < v.left && v.left <= p.left + p.width);
                }
                // Fragment i as a line { x, y, w, h }: fragments of one visual line share the smallest
                // bottom among them; a fragment without width counts one wide.
                function L(i) {
                    var q = mapGet(lines, i);
                    if (q !== undefined)
                        return q;
                    var s = i, e = i + 1, k, bottom = 0;
                    while (!startsLine(s))
                        s--;
                    while (e < count && !startsLine(e))
                        e++;
                    // A line at an edge of the window may go on in the fragments left unread.
                    if (win && ((s === 0 && win.from > 0) || (e === count && win.to < win.kids - 1)))
                        edge = true;
                    for (k = s; k < e; k++) {
                        var v = V(k), c = { x: v.left, y: v.top, w: v.width, h: v.height };
                        bottom = k === s ? c.y + c.h : min(bottom, c.y + c.h);
                        if (c.w === 0)
                            c.w = 1.0;
                        mapSet(lines, k, c);
                    }
                    for (k = s; e - s >= 2 && k < e; k++) {
                        c = mapGet(lines, k);
                        c.h = bottom - c.y;
                    }
                    return mapGet(lines, i);
                }
                // Whether the node's line boxes hold fragment i's box, and its first box.
                function nodeHolds(node, i) {
                    var q = V(i), span = nodeTypeOf(node) === 3 ? mapGet(spanOf, node) : undefined;
                    if (span === undefined)
                        return holds(ops.flowLineBoxes(node, undefined, emptyTop), q);
                    if (span[0] <= i && i < span[1] && sameRect(q, q))
                        return true;
                    for (var k = span[0]; k < span[1]; k++)
                        if (sameRect(V(k), q))
                            return true;
                    return false;
                }
                function firstBoxOf(node) {
                    var span = nodeTypeOf(node) === 3 ? mapGet(spanOf, node) : undefined;
                    return span === undefined ? ops.flowLineBoxes(node, undefined, emptyTop)[0] : span[0] < span[1] ? V(span[0]) : undefined;
                }

                function sameRect(a, q) {
                    return a.left === q.left && a.top === q.top && a.width === q.width && a.height === q.height;
                }
                function holds(list, q) {
                    for (var k = 0; k < list.length; k++)
                        if (sameRect(list[k], q))
                            return true;
                    return false;
                }
                function outermost(node) {
                    while (parentOf(node) && nodeTypeOf(parentOf(node)) === 1 && childCountOf(childNodesOf(parentOf(node))) === 1)
                        node = parentOf(node);
                    return node;
                }
                var tries = o.tries > 0 ? o.tries : 8, text = typeof o.text === 'string' ? o.text : '';
                // The character position of the break at the end of line i.
                function breakAt(i) {
                    var q = L(i);
                    if (!text.length || q.w < 0)
                        return null;
                    var px = min(q.x + q.w, fx + fw) - 1, py = q.y + q.h * 0.5, r = null, off = [], offWas = [];
                    for (var t = 0; t < tries; t++) {
                        var cr = cm(doc, 'caretRangeFromPoint', [px, py]);
                        if (!cr)
                            break;
                        var sc = gm(cr, 'startContainer');
                        if (nodeHolds(sc, i)) {
                            // An empty paragraph: the end of its text.
                            if (nodeTypeOf(sc) === 1 && tag(sc) === 'div' && firstChildOf(sc) && tag(firstChildOf(sc)) === 'br') {
                                var lt = ops.lastText(sc);
                                if (lt) {
                                    cm(cr, 'setStart', [lt, lt.length]);
                                    cm(cr, 'collapse', [true]);
                                }
                            }
                            r = cr;
                            break;
                        }
                        var top = outermost(sc);
                        if (nodeTypeOf(top) === 3) {
                            r = cr;
                            break;
                        }
                        // The probe hit an element in the way: let the next one pass through it. The
                        // same element twice means the engine will not move on.
                        if (nodeTypeOf(top) !== 1 || !top.style || indexOf(off, top) >= 0)
                            break;
                        push(off, top);
                        push(offWas, [top.style.getPropertyValue('-webkit-user-select'), top.style.getPropertyPriority('-webkit-user-select')]);
                        top.style.setProperty('-webkit-user-select', 'none', 'important');
                        var first = firstBoxOf(sc);
                        if (py < (first ? first.top + first.height * 0.5 : 0))
                            px = fx + fw - 1;
                    }
                    // Given back as they were: the view keeps its nodes for the next pouring.
                    for (t = 0; t < off.length; t++) {
                        if (offWas[t][0])
                            off[t].style.setProperty('-webkit-user-select', offWas[t][0], offWas[t][1]);
                        else
                            off[t].style.removeProperty('-webkit-user-select');
                    }
                    if (!r)
                        return null;
                    // An empty line ends after its line feed, wherever in it the probe landed.
                    var empty = emptyTop === undefined ? null : flowEmptyLineOf(gm(r, 'startContainer'), el);
                    if (empty) {
                        var et = ops.lastText(empty);
                        cm(r, 'setStart', [et, textLengthOf(et)]);
                        cm(r, 'collapse', [true]);
                    }
                    var m = ops.boundaryIndex(el, gm(r, 'startContainer'), gm(r, 'startOffset'))[0];
                    if (gm(r, 'startContainer') === gm(r, 'endContainer') && ops.isEmptyLine(gm(r, 'startContainer')))
                        m += 1;
                    if (!(m > 0))
                        return null;
                    // White space at the break belongs to the line it ends.
                    var ch = m < text.length ? text[m] : '';
                    if (ch === ' ' || ch === '\t' || ch === '\u00a0' || ch === '\u3000' || (ch >= '\u2000' && ch <= '\u200a') || ch === '\u202f' || ch === '\u205f' || ch === '\u1680')
                        m += 1;
                    return m;
                }

                if (o.mode === 'breaks') {
                    var ends = [];
                    for (i = 0; i < count; i++)
                        if (i === count - 1 || L(i + 1).y + L(i + 1).h > L(i).y + L(i).h)
                            push(ends, breakAt(i));
                    return { lines: count, ends: ends };
                }
                var lo = 0, hi = count - 1;
                while (lo <= hi) {
                    var mid = (lo + hi) >> 1, top2 = max(F.y, L(mid).y);
                    if (fw > 0 && F.w > 0 && F.h > 0 && top2 + max(L(mid).h, 1.0) <= F.y + F.h)
                        lo = mid + 1;
                    else
                        hi = mid - 1;
                }
                // The end of the visual line after the break: the break cannot change while the text up
                // to there does not (null: not found, that line is the last one poured, or not asked
                // for: o.next false).
                var j = hi + 1;
                while (o.next !== false && j < count - 1 && !(L(j + 1).y + L(j + 1).h > L(j).y + L(j).h))
                    j++;
                // The window holds the answer when it holds a fragment that fits and one that does not,
                // the line after the break ends inside it and no line looked at reached its edges;
                // the fragments left unread count as one on either side.
                var before = 0, after = 0;
                if (win) {
                    before = win.from > 0 ? 1 : 0;
                    after = win.to < win.kids - 1 ? 1 : 0;
                    if (edge || (before && hi < 0) || (after && (hi >= count - 1 || (o.next !== false && j >= count - 1))))
                        return undefined;
                }
                var answer = { lines: count + before + after, last: hi < 0 ? hi : hi + before,
                               end: hi >= 0 && hi < count - 1 ? breakAt(hi) : null,
                               next: o.next !== false && j < count - 1 ? breakAt(j) : null };
                return edge ? undefined : answer;
            }
        },
        // The break of a box that ends inside a word, moved back until the hyphen the editor adds
        // after its last character (ins[data-synthesized-hyphen]) shares the last line with that
        // character: never a line holding the hyphen alone. Probes insert the hyphen into the laid
        // out text and take it out again (the text nodes stay the pouring's). `o`: end (the break),
        // from (the first position to try), splits (the positions from..end at which a break
        // splits a word), hyphen (its text). Answers the position (one that splits no word needs
        // no hyphen), or null when none on that line holds it.
        flowHyphenFit: function (root, textId, o) {
            var doc = root ? root.ownerDocument : null, el = doc ? byId(doc, toStr(textId)) : null;
            if (!el || !(o.end > 0) || !isArray(o.splits))
                return null;
            function charAt(p) {
                var c = 0, found = null;
                (function walk(node) {
                    for (var k = node.firstChild; k && !found; k = k.nextSibling) {
                        if (k.nodeType !== 3) {
                            walk(k);
                        } else if (p < c + k.length) {
                            found = [k, p - c];
                        } else {
                            c += k.length;
                        }
                    }
                })(el);
                return found;
            }
            function lastRect(node, a, b) {
                var r = doc.createRange();
                r.setStart(node, a);
                r.setEnd(node, b);
                var rs = r.getClientRects();
                return rs.length ? rs[rs.length - 1] : null;
            }
            function overlapping(a, b) {
                return min(a.bottom, b.bottom) - max(a.top, b.top) > min(a.height, b.height) * 0.5;
            }
            // The hyphen also ends inside the element's content box: a word that overflows by its
            // hyphen keeps it on the line here, not where the hyphen ends the element's text.
            var eb = el.getBoundingClientRect(), cs = computedOf(window, el, null);
            var right = eb.right - (parseNumber(cs.paddingRight) || 0) - (parseNumber(cs.borderRightWidth) || 0);
            var line = null;
            for (var p = o.end; p > 0 && p >= o.from; p--) {
                var at = charAt(p - 1), ch = at ? lastRect(at[0], at[1], at[1] + 1) : null;
                if (!ch)
                    return null;
                if (!line)
                    line = ch;
                else if (!overlapping(ch, line))
                    return null;
                if (indexOf(o.splits, p) < 0)
                    return p;
                var t = at[0], k = at[1] + 1, rest = k < t.length ? t.splitText(k) : null;
                var ins = createEl(doc, 'ins');
                setAttr(ins, 'data-synthesized-hyphen', '');
                ins.appendChild(doc.createTextNode(toStr(o.hyphen)));
                t.parentNode.insertBefore(ins, rest || t.nextSibling);
                var h = lastRect(ins.firstChild, 0, ins.firstChild.length), c2 = lastRect(t, k - 1, k);
                t.parentNode.removeChild(ins);
                if (rest) {
                    t.appendData(rest.data);
                    rest.parentNode.removeChild(rest);
                }
                if (h && c2 && overlapping(h, c2) && h.right <= right + 0.5 && (h.left >= c2.right - 1 || h.right <= c2.left + 1))
                    return p;
            }
            return null;
        },
        // One box laid out alone in the flow view and measured, in one call. `root` and `sheet`: the
        // view's content root and style sheet, emptied when `p.prepare` and given the box's
        // `p.nodes` and `p.rules` ([[selector, declarations], ...]) and the two inline styles of
        // the measurement (`p.textStyle`, `p.boxStyle`, appended to the elements' own). Then the
        // text element takes `p.chunks` (HTML of growing parts of the range, see pourInto) in turn
        // until its content overflows `p.limit` times the box's height; `p.measure`: the options of
        // flowMeasure (its text whole or as a change of the last, see flowTextOf), run when the
        // chunks are done. Answers { chunk: index of the last chunk poured (-1: none), more: all
        // chunks poured without overflow, nodes: the text element's top-level nodes, fit:
        // flowMeasure's answer (null when more) }, { stale: true } when a change no longer applies,
        // or null when the box's elements are missing.
        flowLayBox: function (root, sheet, p) {
            var doc = root ? gm(root, 'ownerDocument') : null;
            if (!doc)
                return null;
            // The text first: a stale request changes nothing.
            var text = p.measure ? flowTextOf(p.measure.text) : '';
            if (text === null)
                return { stale: true };
            flowText = text;
            if (p.measure)
                defData(p.measure, 'text', text);
            if (p.prepare) {
                flowPoured = null;
                ops.removeAll(root);
                ops.clearSheet(sheet);
                ops.appendChildren(root, p.nodes);
                ops.addRules(sheet, p.rules);
            }
            var el = byId(doc, toStr(p.textId)), box = byId(doc, toStr(p.boxId));
            if (!el || !box || !(el instanceof HTMLElementC) || !(box instanceof HTMLElementC))
                return null;
            if (p.prepare) {
                setAttr(el, 'style', styleText(styleOf(el)) + toStr(p.textStyle));
                setAttr(box, 'style', styleText(styleOf(box)) + toStr(p.boxStyle));
            }
            // Heights are read only where another chunk could follow: each read lays the page out.
            // The box's own height is set by its frame, not by its text: read with the first
            // chunk in, it takes the same layout as the text's height (read before, it would lay
            // out the last measurement's text once more).
            var chunk = -1, more = false, last = p.chunks.length - 1, limit = -1;
            for (var i = 0; i <= last; i++) {
                if (!pourInto(el, p.chunks[i]))
                    return { stale: true };
                chunk = i;
                if (i === last && !p.open)
                    break;
                if (limit < 0)
                    limit = p.limit * offsetHeightOf(box);
                if (scrollHeightOf(el) > limit)
                    break;
                more = i === last;
            }
            return { chunk: chunk, more: more, nodes: flowPoured ? flowPoured.nodes.length : -1,
                     fit: more ? null : ops.flowMeasure(el, p.measure) };
        },
        // ---- the HTML emitter's skeleton (VTLHTMLEmitter) ----
        // A document without a window holding the skeleton's markup: it has the window's
        // document's URL (its base for relative URLs), and nothing of it runs or loads (no
        // scripts, frames, style sheet links or images).
        // The policy's meta elements marked with `marker` (put in by the network access, as into
        // a loaded page) go, as a view removes them from a loaded page.
        skeletonDocument: function (markup, marker) {
            var doc = createHTMLDocument(implementationOf(document), '');
            openDocument(doc);
            writeDocument(doc, toStr(markup));
            closeDocument(doc);
            var marked = slice(cm(doc, 'querySelectorAll', ['meta[' + toStr(marker) + ']']));
            for (var i = 0; i < marked.length; i++)
                removeChildOf(parentOf(marked[i]), marked[i]);
            return doc;
        },
        // [style element, content root, whether the root is replaced by the fragment, a new
        // fragment, the style element's sheet] of `doc`, both elements emptied and the
        // [[property, value], ...] set on the root (on its parent when it is replaced); null when
        // either element is missing or not of its kind.
        prepareSkeleton: function (doc, styleId, rootId, replaceClass, styles) {
            if (!doc)
                return null;
            var st = byId(doc, styleId), root = byId(doc, rootId);
            if (!st || !root || !(st instanceof StyleElementC) || !(root instanceof HTMLElementC))
                return null;
            // Classes split at every white-space character.
            var cls = getAttr(root, 'class') || '', replace = false, word = '';
            for (var i = 0; i <= cls.length && !replace; i++) {
                var ch = i < cls.length ? cls[i] : ' ';
                if (ch === ' ' || ch === '\t' || ch === '\n' || ch === '\r' || ch === '\f' || ch === '\v') {
                    replace = word === replaceClass;
                    word = '';
                } else {
                    word += ch;
                }
            }
            var target = replace ? parentOf(root) : root;
            for (var j = 0; target && nodeTypeOf(target) === 1 && j < styles.length; j++)
                cssSet(styleOf(target), toStr(styles[j][0]), toStr(styles[j][1]), '');
            ops.removeAll(root);
            ops.removeAll(st);
            return [st, root, replace, createFragment(doc), ops.sheetOf(st)];
        },
        // The sheet's text into the style element and the fragment into (or in place of) the
        // root; in release the two ids go.
        finishSkeleton: function (st, root, replace, fragment, cssText, removeIds) {
            if (!st || !root || !fragment)
                return false;
            // Written under a type the engine does not parse: the rules were checked as they went
            // in, and nothing reads the sheet of a document that is only serialised. The type is
            // put back as it was (the engine leaves the element without a sheet then).
            var type = getAttr(st, 'type');
            setAttr(st, 'type', 'text/x-vantolo-unparsed');
            appendNode(st, createText(ownerDocumentOf(st), toStr(cssText)));
            if (type === null)
                removeAttr(st, 'type');
            else
                setAttr(st, 'type', type);
            if (replace) {
                var parent = parentOf(root);
                if (parent)
                    replaceNode(parent, fragment, root);
            } else {
                appendNode(root, fragment);
            }
            if (removeIds) {
                removeAttr(st, 'id');
                removeAttr(root, 'id');
            }
            return true;
        },
        // ---- tree functions of VTLDOMFunctions ----
        // A new element with [[name, value], ...] set in order (names the engine refuses are
        // passed over, as the element API does).
        makeElement: function (doc, tagName, attributes) {
            if (!doc || typeof tagName !== 'string')
                return null;
            var el = createEl(doc, tagName);
            for (var i = 0; i < attributes.length; i++)
                try { setAttr(el, toStr(attributes[i][0]), toStr(attributes[i][1])); } catch (e) { }
            return el;
        },
        // Appends the nodes in order; answers how many went in.
        appendChildren: function (parent, nodes) {
            var n = 0;
            for (var i = 0; parent && i < nodes.length; i++)
                if (nodes[i]) {
                    try {
                        appendNode(parent, nodes[i]);
                        n++;
                    } catch (e) { fail(e); }
                }
            return n;
        },
        indexOf: function (parent, child) {
            if (!parent || !child || parentOf(child) !== parent)
                return -1;
            return nodeIndex(childNodesOf(parent), child);
        },
        indexPath: function (root, node) {
            if (!node)
                return null;
            if (node === root)
                return [0];
            var path = [];
            for (;;) {
                var p = parentElementOf(node);
                path = unshift(path, p ? nodeIndex(childNodesOf(p), node) : 0);
                if (!p || p === root)
                    break;
                node = p;
            }
            path = unshift(path, 0);
            return path;
        },
        nodeAtPath: function (root, path) {
            if (!root || !path || !path.length)
                return null;
            if (path[0] !== 0)
                return root;
            var n = root;
            for (var i = 1; i < path.length; i++) {
                if (path[i] < 0 || path[i] >= childCountOf(childNodesOf(n)))
                    return null;
                n = itemOf(childNodesOf(n), path[i]);
            }
            return n;
        },
        swap: function (a, b) {
            if (!a || !b || a === b || !parentOf(a) || parentOf(a) !== parentOf(b))
                return false;
            var p = parentOf(a), kids = childNodesOf(p);
            var ia = nodeIndex(kids, a), ib = nodeIndex(kids, b);
            var i = min(ia, ib), j = max(ia, ib);
            var early = itemOf(kids, i), late = itemOf(kids, j);
            removeChildOf(p, late);
            removeChildOf(p, early);
            insertNode(p, late, itemOf(childNodesOf(p), i) || null);
            insertNode(p, early, itemOf(childNodesOf(p), j) || null);
            return true;
        },
        insertAt: function (parent, node, index) {
            if (!parent || !node)
                return null;
            var kids = childNodesOf(parent);
            return insertNode(parent, node, index >= 0 && index < childCountOf(kids) ? itemOf(kids, index) : null);
        },
        removeAll: function (node) {
            if (!node)
                return 0;
            var n = 0;
            while (firstChildOf(node)) {
                removeChildOf(node, firstChildOf(node));
                n++;
            }
            return n;
        },
        removeSiblings: function (node, stop, after) {
            if (!node)
                return false;
            for (var cur = node; cur && cur !== stop; cur = parentElementOf(cur)) {
                var p = parentOf(cur);
                if (!p)
                    break;
                if (after)
                    while (nextSiblingOf(cur)) removeChildOf(p, nextSiblingOf(cur));
                else
                    while (previousSiblingOf(cur)) removeChildOf(p, previousSiblingOf(cur));
            }
            return true;
        },
        moveChildren: function (target, source) {
            if (!target || !source || !firstChildOf(source))
                return false;
            var frag = createFragment(ownerDocumentOf(target) || target);
            while (firstChildOf(source))
                appendNode(frag, firstChildOf(source));
            appendNode(target, frag);
            return true;
        },
        innermost: function (node) {
            while (node && firstChildOf(node))
                node = firstChildOf(node);
            return node;
        },
        splitAtRange: function (node, range) {
            if (!node || !range)
                return null;
            var before = cloneNodeOf(node, true), after = cloneNodeOf(node, true);
            normalizeOf(before);
            normalizeOf(after);
            var sp = ops.indexPath(node, gm(range, 'startContainer')), ep = ops.indexPath(node, gm(range, 'endContainer'));
            var s = ops.innermost(ops.nodeAtPath(before, sp)), e = ops.innermost(ops.nodeAtPath(after, ep));
            ops.removeSiblings(s, before, true);
            ops.removeSiblings(e, after, false);
            if (s && nodeTypeOf(s) === 3)
                cm(s, 'replaceWholeText', [substring(toStr(gm(s, 'textContent')), 0, gm(range, 'startOffset'))]);
            if (e && nodeTypeOf(e) === 3)
                cm(e, 'replaceWholeText', [substring(toStr(gm(e, 'textContent')), gm(range, 'endOffset'))]);
            return [before, after];
        },
        normalizeKeeping: function (container, range) {
            if (!container)
                return false;
            if (!range) {
                normalizeOf(container);
                return true;
            }
            var b = [[gm(range, 'startContainer'), gm(range, 'startOffset')], [gm(range, 'endContainer'), gm(range, 'endOffset')]];
            for (var i = 0; i < 2; i++) {
                var n = b[i][0];
                if (n && nodeTypeOf(n) === 3 && containsOf(container, n)) {
                    while (previousSiblingOf(n) && nodeTypeOf(previousSiblingOf(n)) === 3) {
                        n = previousSiblingOf(n);
                        b[i][1] += textLengthOf(n);
                    }
                    b[i][0] = n;
                }
            }
            normalizeOf(container);
            cm(range, 'setStart', [b[0][0], b[0][1]]);
            cm(range, 'setEnd', [b[1][0], b[1][1]]);
            return true;
        },
        stripEmpty: function (root) {
            if (!root)
                return 0;
            var found = [];
            (function walk(n) {
                for (var c = firstChildOf(n); c; c = nextSiblingOf(c)) {
                    if (nodeTypeOf(c) === 3)
                        continue;
                    if (firstChildOf(c))
                        walk(c);
                    else if (!(nodeTypeOf(c) === 1 && tag(c) === 'br'))
                        push(found, c);
                }
            })(root);
            for (var i = 0; i < found.length; i++)
                if (parentElementOf(found[i]))
                    removeChildOf(parentElementOf(found[i]), found[i]);
            return found.length;
        },
        // ---- the text editing's pass from an edited container back to the model (one call a keystroke) ----
        // In the order of the general pass: the selection's text range within the container, whether
        // the box (the container's parent) overflows its inline height (o.typing), the text nodes
        // merged with the selection kept and put back, the synthesized hyphens removed (o.mark marks
        // the container, o.hyphen each hyphen), the snapshot (textSnapshot with o.attrs, o.props,
        // o.computed), and the box scrolled back to its top unless it overflows and o.keepScroll.
        // Answers [textRange, overflow, scrolled back, snapshot, facts, whole, version, untouched]:
        // with o.facts (selectionFacts options) the selection's facts read last (with
        // o.factsIfTouched only when the call merged text or removed hyphens), else null; with
        // o.whole whether the container showed all its lines as read (editShowsWhole), else null;
        // the version C++ holds the snapshot as (-1: none); whether the call left the container's
        // nodes and the selection as they were (nothing merged, no hyphen removed).
        // Whether the container's parent (the text box) is higher than its inline height says
        // (innerTextBoxExceedsFrameBounds...): the height read as C++ reads a number, made integral.
        editBoxOverflows: function (container) {
            var box = container && isNode(container) ? parentElementOf(container) : null;
            if (!box || nodeTypeOf(box) !== 1)
                return false;
            // The number of a decimal text as C++ reads one (sign, digits, a point, an exponent; nothing
            // else, no hex), NaN otherwise (the text editing's read-back of a box's inline height).
            function readbackDecimal(text) {
                var i = 0, n = text.length, digits = 0, ch;
                function isDigit(c) { return c >= '0' && c <= '9'; }
                if (i < n && (text[i] === '+' || text[i] === '-'))
                    i++;
                while (i < n && isDigit(text[i])) { i++; digits++; }
                if (i < n && text[i] === '.')
                    for (i++; i < n && isDigit(text[i]); i++)
                        digits++;
                if (!digits)
                    return NaN;
                if (i < n && (text[i] === 'e' || text[i] === 'E')) {
                    ch = i + 1 < n && (text[i + 1] === '+' || text[i + 1] === '-') ? i + 2 : i + 1;
                    if (!(ch < n && isDigit(text[ch])))
                        return NaN;
                    for (i = ch; i < n && isDigit(text[i]); i++) { }
                }
                return i === n ? parseNumber(text) : NaN;
            }
            var decl = styleOf(box), h = decl ? trim(toStr(cssValue(decl, 'height') || '')) : '';
            if (h.length >= 2 && substring(h, h.length - 2) === 'px')
                h = substring(h, 0, h.length - 2);
            var number = readbackDecimal(h), height = number >= 1 ? number - number % 1 : 0;
            return height >= 1 && height < scrollHeightOf(box);
        },
        // Whether the container shows all of its lines inside its own rectangle, as the flow
        // measures a box's lines against its text element (flowMeasure): its last line's bottom
        // at least half a pixel above the element's bottom. Read where the engine drew the box:
        // false for a transformed box or container, and while synthesized hyphens are in it.
        editShowsWhole: function (container, mark) {
            var box = parentElementOf(container), doc = ownerDocumentOf(container);
            var view = doc ? defaultViewOf(doc) : null;
            if (!box || !view || getAttr(container, toStr(mark)) !== null)
                return false;
            var boxStyle = computedOf(view, box, null), ownStyle = computedOf(view, container, null);
            if (!boxStyle || !ownStyle || toStr(cssValue(boxStyle, '-webkit-transform')) !== 'none'
                || toStr(cssValue(ownStyle, '-webkit-transform')) !== 'none')
                return false;
            var F = cm(container, 'getBoundingClientRect', []);
            if (!(F.height > 0) || !(F.width > 0))
                return false;
            // The last child that has boxes ends the last line: an element (a paragraph) with its
            // own box, text with its lowest line box.
            var r = null, bottom = null;
            for (var c = lastChildOf(container); c && bottom === null; c = previousSiblingOf(c)) {
                var type = nodeTypeOf(c), q, i, n;
                if (type === 1) {
                    q = cm(c, 'getBoundingClientRect', []);
                    if (q.height > 0 || q.width > 0)
                        bottom = q.top + max(q.height, 1.0);
                } else if (type === 3) {
                    r = r || cm(doc, 'createRange', []);
                    cm(r, 'selectNodeContents', [c]);
                    var rs = cm(r, 'getClientRects', []);
                    for (i = 0, n = rectCountOf(rs); i < n; i++) {
                        q = rectAt(rs, i);
                        bottom = max(bottom === null ? q.top : bottom, q.top + max(q.height, 1.0));
                    }
                }
            }
            return bottom !== null && bottom <= F.bottom - 0.5;
        },
        editReadback: function (container, range, o) {
            if (!container || !isNode(container) || nodeTypeOf(container) !== 1 || !o)
                return null;
            // A caret's two ends are one boundary: its walk is made once.
            var text = null;
            if (range && gm(range, 'collapsed')) {
                var caret = ops.boundaryIndex(container, gm(range, 'startContainer'), gm(range, 'startOffset'));
                text = [caret, caret];
            } else if (range) {
                text = ops.textRangeForDOMRange(range, container);
            }
            var box = parentElementOf(container), overflow = !!o.typing && ops.editBoxOverflows(container);
            var whole = o.whole ? ops.editShowsWhole(container, o.mark) : null;
            // Text nodes only change their text when no node came or went since the last read-back
            // left the container normalized: it still is, and the selection stands.
            var w = watchOf(container), unchanged = !!w && watchChanges(w).clean && !w.structure;
            if (!unchanged) {
                ops.normalizeKeeping(container, range);
                if (range) {
                    var sel = cm(ownerDocumentOf(container), 'getSelection', []);
                    if (sel) {
                        cm(sel, 'removeAllRanges', []);
                        cm(sel, 'addRange', [range]);
                    }
                }
            }
            if (getAttr(container, toStr(o.mark)) !== null) {
                unchanged = false;
                var hyphens = slice(cm(container, 'querySelectorAll', ['ins[' + toStr(o.hyphen) + ']']));
                for (var i = 0; i < hyphens.length; i++)
                    if (parentOf(hyphens[i]))
                        removeChildOf(parentOf(hyphens[i]), hyphens[i]);
            }
            // Only text changed since the snapshot C++ holds (o.held, the version the last read-back
            // answered): the changed texts go instead of a snapshot (editSnapshotDelta).
            var snapshot = unchanged && o.held === w.version ? ops.editSnapshotDelta(container, w, o) : null, scrolled = false;
            if (snapshot === null)
                snapshot = ops.textSnapshot(container, o.attrs, o.props, o.computed);
            var version = -1;
            if (w) {
                watchSettled(w);
                version = w.version = ++watchVersion;
            }
            if (box && !(overflow && o.keepScroll))
                scrolled = s(box, 'scrollTop', 0);
            // With o.facts the selection's facts as it now stands (VTLEditingWebView::takeSelectionFactsAnswer).
            var facts = o.facts && typeof o.facts === 'object' && !(o.factsIfTouched && unchanged)
                ? ops.selectionFacts(ownerDocumentOf(container), null, o.facts) : null;
            return [text, overflow, scrolled, snapshot, facts, whole, version, unchanged];
        },
        // The texts changed in a watched container as ['d', the container's snapshot entry, [[child
        // index path, text], ...]]; null when a change is not one of a text node's text, or lies
        // deeper than o.depth (the reader keeps such text flattened).
        editSnapshotDelta: function (container, w, o) {
            var edits = [], asked = snapshotAsked(o.attrs);
            for (var i = 0; i < w.texts.length; i++) {
                var t = w.texts[i], type = nodeTypeOf(t);
                if (type !== 3 && type !== 4)
                    return null;
                var reversed = [];
                for (var n = t; n !== container; n = parentOf(n)) {
                    if (!n || nodeTypeOf(n) === 9)
                        return null;  // no longer inside
                    var index = 0;
                    for (var c = previousSiblingOf(n); c; c = previousSiblingOf(c))
                        index++;
                    push(reversed, index);
                }
                if (!(reversed.length < o.depth))
                    return null;
                var path = [];
                for (var k = reversed.length - 1; k >= 0; k--)
                    push(path, reversed[k]);
                push(edits, [path, toStr(dataOf(t))]);
            }
            return ['d', snapshotEntry(container, asked, o.props || [], !!o.computed), edits];
        },
        // A text box's element filled with `html` (VTLContentTextBox::fillDOMNodeWithTextContent):
        // the selection inside an editable one kept at its text position, the synthesized hyphen
        // added (`hyphen` [mark, attr, text, true]) or its mark removed ([mark, ..., false]; null:
        // neither), the element redrawn. Answers true, or addSynthesizedHyphen's [hyphen, parent]
        // when C++ measures.
        fillKeepingSelection: function (el, html, hyphen) {
            if (!el || nodeTypeOf(el) !== 1)
                return null;
            var htmlElement = namespaceOf(el) === XHTML, doc = ownerDocumentOf(el), sel = null, selected = null, kept = null;
            if (htmlElement && lower(toStr(gm(el, 'contentEditable'))) === 'true') {
                sel = cm(doc, 'getSelection', []);
                if (sel && gm(sel, 'rangeCount') > 0)
                    selected = cm(sel, 'getRangeAt', [0]);
                if (selected && containsOf(el, gm(selected, 'startContainer')))
                    kept = ops.textRangeForDOMRange(selected, el);
            }
            if (htmlElement)
                setInnerHTML(el, toStr(html));
            // Laid out again, the box shows its first line at its top: whatever scrolled it (the
            // caret followed into overflowing text) no longer holds.
            var box = parentOf(el);
            sm(el, 'scrollTop', 0);
            if (box && nodeTypeOf(box) === 1)
                sm(box, 'scrollTop', 0);
            var answer = true;
            if (isArray(hyphen) && hyphen[3])
                answer = ops.addSynthesizedHyphen(el, hyphen[0], hyphen[1], hyphen[2]);
            else if (isArray(hyphen))
                removeAttr(el, toStr(hyphen[0]));
            if (kept) {
                var restored = ops.rangeForTextRange(doc, el, kept[0][0], kept[1][0], kept[0][1], kept[1][1]);
                cm(sel, 'removeAllRanges', []);
                if (restored)
                    cm(sel, 'addRange', [restored]);
            }
            ops.forceRedraw(el);
            return isArray(answer) ? answer : true;
        },
        // The synthesized hyphen after the last text of `el` (VTLContentTextAddLastLineFakeHyphen...):
        // el marked with `mark`, an "ins" with the attribute `attr` holding `text` appended to the
        // last text's parent. Standing alone on a line below the character before it, the hyphen
        // becomes a box of no width. Answers false (no text: the mark removed), true (done), or
        // [hyphen, parent] when a transformed element is in play: line boxes are then measured
        // unrotated, which C++ does.
        addSynthesizedHyphen: function (el, mark, attr, text) {
            if (!el || nodeTypeOf(el) !== 1)
                return null;
            var last = ops.lastText(el), parent = last ? parentOf(last) : null;
            if (!parent) {
                removeAttr(el, toStr(mark));
                return false;
            }
            setAttr(el, toStr(mark), '');
            var hyphen = createEl(ownerDocumentOf(el), 'ins');
            setAttr(hyphen, toStr(attr), '');
            sm(hyphen, 'textContent', toStr(text));
            appendNode(parent, hyphen);
            try {
                return hangHyphen(hyphen, parent);
            } catch (e) {
                return [hyphen, parent];  // appended: measured by C++
            }
            function hangHyphen(hyphen, parent) {
                for (var up = parent; up && nodeTypeOf(up) === 1; up = parentElementOf(up)) {
                    var cs = computedStyleOf(up), transform = cs ? toStr(cssValue(cs, '-webkit-transform') || '') : '';
                    if (transform && transform !== 'none')
                        return [hyphen, parent];
                }
                var length = toStr(gm(parent, 'textContent')).length, mine = cm(hyphen, 'getClientRects', []);
                var before = length >= 2 ? ops.rangeForChars(parent, length - 2, 1) : null;
                var theirs = before ? cm(before, 'getClientRects', []) : null;
                if (!rectCountOf(mine) || !theirs || !rectCountOf(theirs))
                    return true;  // not laid out
                var h = rectAt(mine, 0), c = rectAt(theirs, rectCountOf(theirs) - 1);
                var hTop = gm(h, 'top'), hHeight = gm(h, 'height'), cTop = gm(c, 'top'), cHeight = gm(c, 'height');
                if (min(hTop + hHeight, cTop + cHeight) - max(hTop, cTop) > 0.5 * min(hHeight, cHeight))
                    return true;
                var st = styleOf(hyphen);
                cssSet(st, 'display', 'inline-block', '');
                cssSet(st, 'width', '0', '');
                return true;
            }
        },
        forceRedraw: function (el) {
            var st = el ? gm(el, 'style') : null;
            if (!st)
                return false;
            var v = cssValue(st, 'display'), pr = cm(st, 'getPropertyPriority', ['display']);
            cssSet(st, 'display', v === 'block' ? 'inline' : 'block', pr);
            var h = offsetHeightOf(el);
            if (v)
                cssSet(st, 'display', v, pr);
            else
                cm(st, 'removeProperty', ['display']);
            return h;
        },
        // forceRedraw of an edited box's text element; with `toTop` its box (and the element) is
        // scrolled back to its top as well: one call where the selection moved within text the
        // flow laid out, which the engine may have scrolled to reveal a line a pixel too low.
        redrawEditBox: function (el, toTop) {
            if (toTop && el && nodeTypeOf(el) === 1) {
                var box = parentOf(el);
                sm(el, 'scrollTop', 0);
                if (box && nodeTypeOf(box) === 1)
                    sm(box, 'scrollTop', 0);
            }
            return ops.forceRedraw(el);
        },
        descendantsWithSuffix: function (doc, ids, suffix) {
            var out = {};
            for (var i = 0; doc && i < ids.length; i++) {
                var outer = byId(doc, toStr(ids[i])), inner = byId(doc, toStr(ids[i]) + toStr(suffix));
                if (outer && inner && outer !== inner && containsOf(outer, inner))
                    setKey(out, toStr(ids[i]) + toStr(suffix), inner);
            }
            return out;
        },
        fragmentFromHTML: function (doc, html) {
            if (!doc || !(doc instanceof HTMLDocumentC))
                return null;
            var r = cm(doc, 'createRange', []);
            cm(r, 'selectNodeContents', [gm(doc, 'body') || rootOf(doc)]);
            return cm(r, 'createContextualFragment', [html]);
        },
        isInstance: function (node, cls) {
            cls = toStr(cls);
            if (engineMember(window, cls) !== undefined) {
                var C = gm(window, cls);
                return !!(node && typeof C === 'function' && node instanceof C);
            }
            // An element interface taken on first use (elementLink): the element's own prototype
            // is the interface's when its constructor is the window's constructor of that name,
            // compared as they are now without calling anything of either.
            if (!node || typeof node !== 'object' || !isEngineObject(node))
                return false;
            var named = getOwnDesc(window, cls), made = getOwnDesc(getProto(node), 'constructor');
            return !!(named && made && hasOwnProp(named, 'value') && hasOwnProp(made, 'value')
                      && typeof named.value === 'function' && named.value === made.value);
        },
        // HTML of an element and whether it is its document's root with a named doctype. With
        // `native` the element goes to the channel instead and C++ takes its markup through the
        // engine's element API (no page script reaches it, and it does not cross as JSON).
        serialize: function (el, inner, native) {
            if (!el || nodeTypeOf(el) !== 1)
                return null;
            if (native) {
                // The engine's getters: a page's replacements change neither markup nor doctype.
                var owner = ownerDocumentOf(el), type = owner && rootOf(owner) === el ? doctypeOf(owner) : null;
                putElement(N, el);
                return { inner: !!inner, doctype: type && doctypeNameOf(type) ? toStr(doctypeNameOf(type)) : null };
            }
            var doc = ownerDocumentOf(el);
            var isRoot = doc && rootOf(doc) === el, type = isRoot ? doctypeOf(doc) : null;
            var doctype = type && doctypeNameOf(type) ? toStr(doctypeNameOf(type)) : null;
            return { html: gm(el, inner ? 'innerHTML' : 'outerHTML'), doctype: doctype };
        }
    };

    var R = freeze({ gen: GEN, x: x });
    defProp(window, '__vtlRT', { value: R, writable: false, configurable: false, enumerable: false });
    // C++ calls without evaluating a script, through signals made for this window alone; stray
    // runtimes of windows the frame has left stay quiet.
    var S = uncurry(N.takeSignals)(N);
    if (S)
        S.requested.connect(xs);

    // Connections the content policy stops are reported to C++ (the engine logs them nowhere we
    // see); the window's capturing listener runs before any of the page's.
    try {
        window.addEventListener('securitypolicyviolation', function (e) {
            if (e.isTrusted)
                policyRefused(N, toStr(e.effectiveDirective || e.violatedDirective || ''), toStr(e.blockedURI || ''));
        }, true);
    } catch (e) { }

    // Web views load no remote content; sockets would bypass the network access policy.
    try {
        defProp(window, 'WebSocket', { value: undefined, writable: false, configurable: false });
    } catch (e) { }
    return GEN;
})
