// Pop-up explanations for the map pages. The map routines write
//   onMouseover="dropdownmenu(this, event, tt_connct, '220px')" onMouseout="delayhidemenu()"
// where tt_* are texts the page defines; helpop(this) shows a help link's text.

var tt_hidetimer = null;

function tt_box() {
  var d = document.getElementById('dropmenudiv');
  if (!d) {
    d = document.createElement('div');
    d.id = 'dropmenudiv';
    d.onmouseover = function () { tt_clearhide(); };
    d.onmouseout = function () { delayhidemenu(); };
    document.body.appendChild(d);
  }
  return d;
}

function tt_clearhide() {
  if (tt_hidetimer) { clearTimeout(tt_hidetimer); tt_hidetimer = null; }
}

// Places the box below the element, kept inside the window.
function tt_place(d, el) {
  var r = el.getBoundingClientRect();
  var sx = window.pageXOffset || document.documentElement.scrollLeft || document.body.scrollLeft;
  var sy = window.pageYOffset || document.documentElement.scrollTop || document.body.scrollTop;
  var vw = document.documentElement.clientWidth || document.body.clientWidth;
  var vh = document.documentElement.clientHeight || document.body.clientHeight;
  var left = r.left + sx;
  var top = r.bottom + sy + 6;
  if (left + d.offsetWidth > sx + vw - 8) left = Math.max(sx + 8, sx + vw - d.offsetWidth - 8);
  if (top + d.offsetHeight > sy + vh - 8) top = Math.max(sy + 8, r.top + sy - d.offsetHeight - 6);
  d.style.left = left + 'px';
  d.style.top = top + 'px';
}

function dropdownmenu(el, e, text, width) {
  if (!el || text === undefined || text === null) return true;
  tt_clearhide();
  var d = tt_box();
  d.style.width = width ? (String(width).match(/^\d+$/) ? width + 'px' : width) : '';
  d.innerHTML = String(text);
  d.style.visibility = 'visible';
  tt_place(d, el);
  if (e && e.stopPropagation) e.stopPropagation();
  return true;
}

function delayhidemenu() {
  tt_clearhide();
  tt_hidetimer = setTimeout(function () {
    var d = document.getElementById('dropmenudiv');
    if (d) d.style.visibility = 'hidden';
  }, 250);
  return true;
}

// A help link: its data-help text (or title) in the same box, until the
// mouse moves away.
function helpop(el) {
  if (!el) return false;
  var text = el.getAttribute('data-help') || el.getAttribute('title') || '';
  if (el.getAttribute('title')) { el.setAttribute('data-help', text); el.removeAttribute('title'); }
  dropdownmenu(el, null, text, '280px');
  el.onmouseout = function () { delayhidemenu(); };
  return false;
}
