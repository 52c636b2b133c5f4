// The cascading menu. The first level is drawn in this frame (navig) from the
// items of velmora_menu_var.js; sub-menus open in frame space, in whatever
// page it shows. Every content page calls Go() from its onLoad handler, which
// hands the new page's document to the menu.

(function () {
  var COLORS = {
    network: ['#2563eb', '#eff6ff'], email: ['#0d9488', '#effcf9'], helpbar: ['#7c3aed', '#f5f3ff'],
    preferences: ['#16a34a', '#f0fdf4'], community: ['#d97706', '#fffbeb'], blocking: ['#dc2626', '#fef2f2']
  };
  var STYLE =
    '.vm-fly{position:absolute;z-index:2147483000;background:#fff;border-radius:8px;padding:4px 0;' +
    'box-shadow:0 10px 28px rgba(15,23,42,.22),0 1px 3px rgba(15,23,42,.12);border:1px solid #e5e7eb;' +
    'font:500 12.5px/1.2 system-ui,-apple-system,"Segoe UI",Roboto,Arial,"DejaVu Sans",sans-serif;color:#1f2937;' +
    'text-align:left;animation:vmIn .12s ease-out}' +
    '.vm-fly .vm-item{display:flex;align-items:center;box-sizing:border-box;padding:0 8px 0 10px;' +
    'border-left:3px solid transparent;cursor:pointer;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}' +
    '.vm-fly .vm-item>span:first-child{overflow:hidden;text-overflow:ellipsis}' +
    '.vm-fly .vm-item .vm-arrow{flex:none;margin-left:auto;padding-left:6px;opacity:.55;font-size:9px}' +
    '@keyframes vmIn{from{opacity:0;transform:translateX(-4px)}to{opacity:1;transform:none}}';

  var spaceDoc = null;   // the document of frame space that holds the open sub-menus
  var open = [];         // the open sub-menus, outermost first: {name, el}
  var closeTimer = null;
  var current = null;    // the first-level cell marked as the current section

  function item(name) {
    var a = window[name];
    return a && a.length >= 6 ? a : null;
  }

  // Sub-items of an item; positions left unused are skipped.
  function children(name) {
    var a = item(name), out = [];
    if (!a) return out;
    var n = parseInt(a[3], 10) || 0;
    for (var i = 1; i <= n; i++) {
      var c = item(name + '_' + i);
      if (c) out.push({ name: name + '_' + i, arr: c });
    }
    return out;
  }

  function frame(name) {
    try { return window.parent.frames[name] || null; } catch (e) { return null; }
  }

  function run(action) {
    if (!action) return;
    if (action.indexOf('javascript:') === 0) {
      (new Function(action.substring(11)))();
      return;
    }
    var f = frame(typeof DocTargetFrame == 'string' ? DocTargetFrame : 'space');
    if (f) f.location.href = action;
  }

  function cancelClose() {
    if (closeTimer) { clearTimeout(closeTimer); closeTimer = null; }
  }

  function scheduleClose() {
    cancelClose();
    closeTimer = setTimeout(function () { closeFrom(0); }, typeof DissapearDelay == 'number' ? DissapearDelay : 1000);
  }

  function closeFrom(depth) {
    while (open.length > depth) {
      var o = open.pop();
      if (o.el && o.el.parentNode) o.el.parentNode.removeChild(o.el);
    }
  }

  function ensureStyle(doc) {
    if (doc.getElementById('vm-menu-style')) return;
    var s = doc.createElement('style');
    s.id = 'vm-menu-style';
    s.appendChild(doc.createTextNode(STYLE));
    (doc.head || doc.documentElement).appendChild(s);
  }

  // Where the navig frame's top edge lies in frame space's coordinates.
  function navigToSpace() {
    try {
      var me = window.frameElement.getBoundingClientRect();
      var sp = frame('space').frameElement.getBoundingClientRect();
      return { x: me.left - sp.left, y: me.top - sp.top };
    } catch (e) {
      return { x: -106, y: 9 };
    }
  }

  // The document frame space shows now: a page that did not call Go (an
  // error page, say) still gets the sub-menus. Null for another site's page.
  function currentSpaceDoc() {
    var f = frame(typeof SecLineFrame == 'string' ? SecLineFrame : 'space');
    try {
      var d = f ? f.document : null;
      if (d !== spaceDoc) { open = []; spaceDoc = d; }
    } catch (e) {
      spaceDoc = null;
    }
    return spaceDoc;
  }

  // Opens the sub-menu of item name at (x, y) of frame space, as level depth.
  function openMenu(name, theme, x, y, depth) {
    var doc = currentSpaceDoc();
    closeFrom(depth);
    var kids = children(name);
    if (!kids.length || !doc || !doc.body) return;
    ensureStyle(doc);
    var col = COLORS[theme] || COLORS.network;
    var box = doc.createElement('div');
    box.className = 'vm-fly';
    var win = doc.defaultView || window;
    var sx = win.pageXOffset || 0, sy = win.pageYOffset || 0;
    box.style.left = (x + sx) + 'px';
    box.style.top = Math.max(sy + 4, y + sy) + 'px';
    box.onmouseover = cancelClose;
    box.onmouseout = scheduleClose;
    for (var i = 0; i < kids.length; i++) {
      (function (k) {
        var a = k.arr;
        var row = doc.createElement('div');
        row.className = 'vm-item';
        row.style.height = (parseInt(a[4], 10) || 24) + 'px';
        row.style.width = (parseInt(a[5], 10) || 115) + 'px';
        var label = doc.createElement('span');
        label.textContent = String(a[0]);
        row.appendChild(label);
        if (children(k.name).length) {
          var arrow = doc.createElement('span');
          arrow.className = 'vm-arrow';
          arrow.textContent = '\u25B6';
          row.appendChild(arrow);
        }
        row.title = String(a[0]);
        row.onmouseover = function () {
          cancelClose();
          row.style.background = col[1];
          row.style.borderLeftColor = col[0];
          row.style.color = col[0];
          var r = row.getBoundingClientRect();
          openMenu(k.name, theme, r.right - 2, r.top - 4, depth + 1);
        };
        row.onmouseout = function () {
          row.style.background = '';
          row.style.borderLeftColor = 'transparent';
          row.style.color = '';
        };
        row.onclick = function (e) {
          closeFrom(0);
          run(String(a[1]));
          if (e && e.stopPropagation) e.stopPropagation();
        };
        box.appendChild(row);
      })(kids[i]);
    }
    doc.body.appendChild(box);
    open.push({ name: name, el: box });
  }

  function mark(cell) {
    if (current) current.className = current.className.replace(/\s*\bon\b/g, '');
    current = cell;
    if (cell) cell.className += ' on';
  }

  function build() {
    var list = document.getElementById('menu-list');
    if (!list) return;
    var n = typeof NoOffFirstLineMenus == 'number' ? NoOffFirstLineMenus : 0;
    var themes = typeof MenuTheme != 'undefined' ? MenuTheme : [];
    for (var i = 1; i <= n; i++) {
      (function (idx) {
        var name = 'Menu' + idx, a = item(name);
        if (!a) return;
        var theme = themes[idx - 1] || 'network';
        var cell = document.createElement('li');
        cell.className = 'menu-cell ' + theme;
        cell.id = 'menu-' + name;
        cell.tabIndex = 0;
        cell.style.height = (parseInt(a[4], 10) || 24) + 'px';
        cell.style.width = (parseInt(a[5], 10) || 106) + 'px';
        var label = document.createElement('span');
        label.textContent = String(a[0]);
        cell.appendChild(label);
        if (children(name).length && typeof ShowArrow != 'undefined' && ShowArrow) {
          var arrow = document.createElement('img');
          arrow.className = 'arrow';
          arrow.src = (typeof Arrws != 'undefined' && Arrws[0]) || 'tri4.gif';
          arrow.alt = '';
          cell.appendChild(arrow);
        }
        cell.onmouseover = function () {
          cancelClose();
          var r = cell.getBoundingClientRect(), o = navigToSpace();
          openMenu(name, theme, o.x + r.right, o.y + r.top - 4, 0);
        };
        cell.onmouseout = scheduleClose;
        cell.onclick = function () { mark(cell); closeFrom(0); run(String(a[1])); };
        cell.onkeydown = function (e) { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); cell.onclick(); } };
        list.appendChild(cell);
        if (idx === 1) mark(cell);
      })(i);
    }
  }

  // The section whose bar frame topbar shows is the current one.
  var BARS = { 'netbar.htm': 1, 'emailbar.htm': 2, 'helpbar.htm': 3, 'prefbar.htm': 4, 'commbar.htm': 5, 'blockbar.htm': 6 };
  function markSection() {
    var bar = frame('topbar'), page = '';
    try { page = bar.location.pathname.replace(/^.*\//, ''); } catch (e) { return; }
    var cell = BARS[page] && document.getElementById('menu-Menu' + BARS[page]);
    if (cell && cell !== current) mark(cell);
  }

  // Called by every page of frame space once it has loaded.
  window.Go = function () {
    closeFrom(0);
    currentSpaceDoc();
    markSection();
    if (spaceDoc && spaceDoc.body) {
      spaceDoc.body.addEventListener('click', function () { closeFrom(0); }, false);
    }
  };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', build, false);
  else build();
  window.Go();
})();
