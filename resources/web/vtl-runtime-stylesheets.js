// Operations of the runtime (part of its `ops` in vtl-runtime.js, in place of the line that
// includes this file): the style sheets of a document, rule by rule.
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
