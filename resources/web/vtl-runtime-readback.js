// Operations of the runtime (part of its `ops` in vtl-runtime.js, in place of the line that
// includes this file): the editing's pass from an edited container back to the model, and the
// redraws of an edited box.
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
