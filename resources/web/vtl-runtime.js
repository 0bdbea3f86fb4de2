// Engine runtime of the web layer, injected into every document before the page's own scripts.
// The C++ side (src/web/VTLWebScriptRuntime) calls it synchronously: it hands a request to the
// native channel N, runs xs() with it through a signal of this window's own signals object (the
// first call in a document evaluates the constant script `__vtlRT.x()`, which takes the request
// from N), and reads the answer back from N. Requests and answers are JSON; DOM objects cross as numeric handles of the
// registry below. Called as `(<this function>)(channel, channel name, generation)` (VTLWebCallResourceFunction).
// Its longer parts are files of their own, each read in place of the `//#include` line naming it
// (VTLWebResourceScript): the text nodes, and the operations of editing, style sheets, measuring
// and reading back.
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

    //#include vtl-runtime-text-nodes.js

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
        //#include vtl-runtime-editing.js
        //#include vtl-runtime-stylesheets.js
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
        //#include vtl-runtime-measure.js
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
        //#include vtl-runtime-readback.js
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
