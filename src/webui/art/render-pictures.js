// Draws the GUI's pictures as SVG and renders each into the PNG file that the
// asset folder holds under its fixed name (browsers read the picture from its
// bytes, whatever the name's extension says). favicon.ico wraps a PNG.
//
//   cd tests/browser && npm ci && node ../../src/webui/art/render-pictures.js
//
// Needs chromium on PATH (or CHROMIUM=...) and playwright-core from
// tests/browser/node_modules.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { chromium } = require(path.join(__dirname, '../../../tests/browser/node_modules/playwright-core'));

const OUT = path.join(__dirname, '../assets');
const FONT = "font-family='DejaVu Sans, Verdana, sans-serif'";

const C = {
  network: '#2563eb', email: '#0d9488', help: '#7c3aed', pref: '#16a34a', comm: '#d97706', block: '#dc2626',
  bluecomm: '#0284c7', ink: '#1f2937', slate: '#64748b', light: '#e2e8f0', navy: '#111827', navy2: '#0f172a',
};

const svg = (w, h, body, defs = '') =>
  `<svg xmlns='http://www.w3.org/2000/svg' width='${w}' height='${h}' viewBox='0 0 ${w} ${h}'>` +
  `<defs>${defs}<filter id='sh' x='-20%' y='-20%' width='140%' height='150%'><feDropShadow dx='0' dy='1' stdDeviation='1' flood-color='#0f172a' flood-opacity='.28'/></filter></defs>${body}</svg>`;

const grad = (id, a, b, vertical = true) =>
  `<linearGradient id='${id}' x1='0' y1='0' x2='${vertical ? 0 : 1}' y2='${vertical ? 1 : 0}'><stop offset='0' stop-color='${a}'/><stop offset='1' stop-color='${b}'/></linearGradient>`;

function shade(hex, f) {
  const n = parseInt(hex.slice(1), 16);
  let r = n >> 16, g = (n >> 8) & 255, b = n & 255;
  const m = (c) => Math.round(f >= 0 ? c + (255 - c) * f : c * (1 + f));
  return '#' + [m(r), m(g), m(b)].map((c) => c.toString(16).padStart(2, '0')).join('');
}

// The mark: a hub with four nodes on a ring.
function mark(cx, cy, r) {
  const n = [0, 1, 2, 3].map((i) => {
    const a = Math.PI / 4 + (i * Math.PI) / 2;
    return [cx + r * 0.72 * Math.cos(a), cy + r * 0.72 * Math.sin(a)];
  });
  return `<circle cx='${cx}' cy='${cy}' r='${r}' fill='url(#mk)'/>` +
    `<circle cx='${cx}' cy='${cy}' r='${r * 0.72}' fill='none' stroke='#fff' stroke-opacity='.45' stroke-width='${r * 0.08}'/>` +
    n.map(([x, y]) => `<line x1='${cx}' y1='${cy}' x2='${x}' y2='${y}' stroke='#fff' stroke-width='${r * 0.1}' stroke-linecap='round'/>`).join('') +
    n.map(([x, y]) => `<circle cx='${x}' cy='${y}' r='${r * 0.16}' fill='#fff'/>`).join('') +
    `<circle cx='${cx}' cy='${cy}' r='${r * 0.24}' fill='#fff'/>`;
}
const MARKDEF = grad('mk', '#38bdf8', '#2563eb');

// Section glyphs, white, in a 20x20 box at (x, y).
function glyph(kind, x, y) {
  const t = `transform='translate(${x} ${y})'`;
  const s = "stroke='#fff' fill='none' stroke-width='2' stroke-linecap='round' stroke-linejoin='round'";
  switch (kind) {
    case 'network':
      return `<g ${t} ${s}><circle cx='10' cy='4' r='2.4' fill='#fff'/><circle cx='3.5' cy='15.5' r='2.4' fill='#fff'/><circle cx='16.5' cy='15.5' r='2.4' fill='#fff'/><path d='M10 6.5V11M10 11L4.5 14M10 11L15.5 14'/></g>`;
    case 'email':
      return `<g ${t} ${s}><rect x='2' y='4.5' width='16' height='11' rx='2'/><path d='M2.5 5.5L10 11l7.5-5.5'/></g>`;
    case 'help':
      return `<g ${t} ${s}><circle cx='10' cy='10' r='8'/><path d='M7.6 7.6a2.5 2.5 0 1 1 3.6 2.2c-.8.4-1.2 1-1.2 1.8v.6'/><circle cx='10' cy='14.6' r='.6' fill='#fff'/></g>`;
    case 'pref':
      return `<g ${t} ${s}><path d='M3 5h8M15 5h2M3 10h2M9 10h8M3 15h9M16 15h1'/><circle cx='13' cy='5' r='2'/><circle cx='7' cy='10' r='2'/><circle cx='14' cy='15' r='2'/></g>`;
    case 'comm':
      return `<g ${t} ${s}><circle cx='7' cy='7' r='3'/><circle cx='14.5' cy='8' r='2.4'/><path d='M1.8 17c.6-3 2.7-4.6 5.2-4.6s4.6 1.6 5.2 4.6M12.6 12.6c.6-.2 1.2-.3 1.9-.3 2 0 3.6 1.3 4 4'/></g>`;
    case 'block':
      return `<g ${t} ${s}><path d='M10 2l6.5 2.6v5c0 4-2.8 6.8-6.5 8.4-3.7-1.6-6.5-4.4-6.5-8.4v-5z'/><path d='M7 7.5l6 6M13 7.5l-6 6'/></g>`;
    default:
      return '';
  }
}

// The arc beside a bar's title: a rounded tile with the section's glyph,
// on a soft curve of the section's colour.
function arc(color, kind) {
  return svg(60, 47,
    `<path d='M0 0H34C48 0 56 10 56 23.5S48 47 34 47H0Z' fill='${shade(color, 0.88)}'/>` +
    `<rect x='12' y='7.5' width='32' height='32' rx='9' fill='url(#g)' filter='url(#sh)'/>` + glyph(kind, 18, 13.5),
    grad('g', shade(color, 0.15), shade(color, -0.12)));
}

// A monitor on a stand, its screen given.
function monitor(screen, frame = '#334155') {
  return `<g filter='url(#sh)'><rect x='14' y='5' width='42' height='30' rx='3.5' fill='${frame}'/>` +
    `<rect x='17' y='8' width='36' height='23' rx='1.5' fill='url(#scr)'/>${screen}` +
    `<path d='M31 35h8l1.5 6h-11z' fill='#475569'/><rect x='24' y='41' width='22' height='3.5' rx='1.75' fill='#64748b'/></g>`;
}
const SCREEN = (a, b) => grad('scr', a, b);

function computer(name) {
  switch (name) {
    case 'pc.gif':
      return svg(70, 50, monitor(`<path d='M21 25l8-7 6 4 9-9 6 5' fill='none' stroke='#bfdbfe' stroke-width='2' stroke-linecap='round' stroke-linejoin='round'/>`) +
        `<g filter='url(#sh)'><rect x='58' y='14' width='9' height='30' rx='2' fill='#475569'/><circle cx='62.5' cy='19' r='1.3' fill='#4ade80'/><rect x='60' y='24' width='5' height='1.4' rx='.7' fill='#94a3b8'/></g>`,
        SCREEN('#3b82f6', '#1d4ed8'));
    case 'laptop.gif':
      return svg(70, 50, `<g filter='url(#sh)'><rect x='15' y='8' width='40' height='27' rx='3' fill='#334155'/><rect x='18' y='11' width='34' height='21' rx='1.5' fill='url(#scr)'/>` +
        `<path d='M8 37h54l-3.5 6H11.5z' fill='#94a3b8'/><rect x='29' y='37' width='12' height='2' rx='1' fill='#64748b'/></g>` +
        `<path d='M23 26l7-6 5 3 8-7 5 4' fill='none' stroke='#a5f3fc' stroke-width='2' stroke-linecap='round' stroke-linejoin='round'/>`,
        SCREEN('#06b6d4', '#0e7490'));
    case 'linux.gif':
      return svg(70, 50, monitor(`<text x='21' y='24' ${FONT} font-size='11' font-weight='bold' fill='#4ade80'>&gt;_</text><rect x='21' y='27' width='20' height='1.5' rx='.75' fill='#4ade80' opacity='.5'/>`, '#1f2937'),
        SCREEN('#111827', '#0b1220'));
    case 'unknown.gif':
      return svg(70, 50, monitor(`<text x='35' y='27' text-anchor='middle' ${FONT} font-size='17' font-weight='bold' fill='#e2e8f0'>?</text>`, '#64748b'),
        SCREEN('#94a3b8', '#64748b'));
    case 'msworm.gif':
      return svg(70, 50, monitor(`<g transform='translate(35 19.5)'><ellipse rx='5' ry='6.5' fill='#fecaca'/><path d='M-5 -2h-4M5 -2h4M-5 3h-4M5 3h4M-2.5 -6l-2 -3M2.5 -6l2 -3' stroke='#fecaca' stroke-width='1.5' stroke-linecap='round'/><path d='M0 -5v11' stroke='#b91c1c' stroke-width='1.2'/></g>`, '#7f1d1d'),
        SCREEN('#ef4444', '#991b1b'));
    case 'mspopmsg.gif':
      return svg(70, 50, monitor(`<rect x='22' y='11' width='26' height='17' rx='2' fill='#fff'/><rect x='22' y='11' width='26' height='4.5' rx='2' fill='#f59e0b'/><path d='M35 18.5l-4 7h8z' fill='#f59e0b'/><rect x='34.4' y='20' width='1.2' height='3' fill='#fff'/>`),
        SCREEN('#60a5fa', '#2563eb'));
    case 'iphost.gif':
      return svg(70, 50, `<g filter='url(#sh)'>` + [0, 1, 2].map((i) =>
        `<rect x='17' y='${5 + i * 13.5}' width='36' height='11.5' rx='2.5' fill='url(#srv)'/><circle cx='23' cy='${10.75 + i * 13.5}' r='1.6' fill='#4ade80'/>` +
        `<rect x='28' y='${9.75 + i * 13.5}' width='19' height='2' rx='1' fill='#94a3b8'/>`).join('') + `</g>`,
        grad('srv', '#475569', '#334155'));
    case 'ipblock.gif':
      return svg(70, 50, `<g filter='url(#sh)'><circle cx='32' cy='24' r='17' fill='url(#glb)'/>` +
        `<g fill='none' stroke='#bfdbfe' stroke-width='1.4' opacity='.85'><ellipse cx='32' cy='24' rx='7.5' ry='17'/><path d='M15 24h34M18 15h28M18 33h28'/></g></g>` +
        `<g filter='url(#sh)'><circle cx='48' cy='36' r='9' fill='#fff'/><circle cx='48' cy='36' r='7' fill='none' stroke='#dc2626' stroke-width='2.6'/><path d='M43 31l10 10' stroke='#dc2626' stroke-width='2.6'/></g>`,
        grad('glb', '#60a5fa', '#1d4ed8'));
    case 'mailbox1.gif':
      return svg(70, 50, `<g filter='url(#sh)'><path d='M20 16a9 9 0 0 1 18 0v16H20z' fill='#1e40af'/><path d='M29 7h14a9 9 0 0 1 9 9v16H38V16a9 9 0 0 0-9-9z' fill='url(#mb)'/>` +
        `<rect x='33' y='32' width='4' height='12' fill='#64748b'/><path d='M46 10v-6h7v4h-7' fill='#ef4444'/><rect x='45.2' y='4' width='1.6' height='12' fill='#475569'/></g>`,
        grad('mb', '#3b82f6', '#1e40af'));
    case 'mailbox2.gif':
      return svg(70, 50, `<g filter='url(#sh)'><rect x='17' y='13' width='34' height='24' rx='3' fill='#f1f5f9' stroke='#94a3b8'/><path d='M18 14l16 12 16-12' fill='none' stroke='#94a3b8' stroke-width='1.6'/>` +
        `<rect x='21' y='8' width='34' height='24' rx='3' fill='#fff' stroke='#0d9488' stroke-width='1.4'/><path d='M22 9.5l16 12 16-12' fill='none' stroke='#0d9488' stroke-width='1.8'/></g>` +
        `<circle cx='55' cy='10' r='6' fill='#ef4444'/><text x='55' y='13.2' text-anchor='middle' ${FONT} font-size='9' font-weight='bold' fill='#fff'>2</text>`);
    case 'rte.jpg':
      return svg(70, 50, `<g filter='url(#sh)'><path d='M22 22V6M48 22V6' stroke='#475569' stroke-width='2.6' stroke-linecap='round'/>` +
        `<rect x='10' y='21' width='50' height='17' rx='4' fill='url(#rt)'/>` +
        [0, 1, 2, 3].map((i) => `<circle cx='${19 + i * 6}' cy='29.5' r='1.7' fill='${i < 3 ? '#4ade80' : '#fbbf24'}'/>`).join('') +
        `<rect x='44' y='28' width='10' height='3' rx='1.5' fill='#94a3b8'/><path d='M10 36h50v2a4 4 0 0 1-4 4H14a4 4 0 0 1-4-4z' fill='#1e293b' opacity='.5'/></g>` +
        `<g fill='none' stroke='#60a5fa' stroke-width='1.5' stroke-linecap='round'><path d='M16 8a8 8 0 0 1 0-6' opacity='.8'/><path d='M54 8a8 8 0 0 0 0-6' opacity='.8'/></g>`,
        grad('rt', '#334155', '#1f2937'));
    case 'bcast.gif':
      return svg(70, 50, `<g filter='url(#sh)'><path d='M35 18l-8 28h16z' fill='none' stroke='#475569' stroke-width='2.4' stroke-linejoin='round'/><path d='M30 36h10M32 29h6' stroke='#475569' stroke-width='2'/><circle cx='35' cy='15' r='4' fill='#7c3aed'/></g>` +
        `<g fill='none' stroke='#8b5cf6' stroke-width='2.2' stroke-linecap='round'><path d='M27 7a11 11 0 0 0 0 16M43 7a11 11 0 0 1 0 16'/><path d='M21 2a18 18 0 0 0 0 26M49 2a18 18 0 0 1 0 26' opacity='.55'/></g>`);
    case 'lan1.gif':
      return svg(70, 110, `<path d='M35 0v110' stroke='#94a3b8' stroke-width='6'/>` +
        `<g filter='url(#sh)'><rect x='9' y='41' width='52' height='28' rx='5' fill='url(#sw)'/>` +
        [0, 1, 2, 3, 4].map((i) => `<rect x='${15 + i * 8.4}' y='52' width='6' height='5' rx='1' fill='#0f172a'/><circle cx='${18 + i * 8.4}' cy='61.5' r='1.2' fill='#4ade80'/>`).join('') +
        `<text x='35' y='49' text-anchor='middle' ${FONT} font-size='6.5' font-weight='bold' fill='#cbd5e1' letter-spacing='1'>LAN</text></g>`,
        grad('sw', '#475569', '#1e293b'));
    case 'inet1.gif':
      return svg(70, 110, cloud(35, 55, 1) + `<circle cx='35' cy='58' r='9' fill='none' stroke='#fff' stroke-width='1.6' opacity='.9'/><ellipse cx='35' cy='58' rx='4' ry='9' fill='none' stroke='#fff' stroke-width='1.3' opacity='.9'/><path d='M26 58h18' stroke='#fff' stroke-width='1.3' opacity='.9'/>`, CLOUDDEF);
    case 'inettop.gif':
      return svg(70, 110, `<rect x='8' y='62' width='54' height='48' fill='url(#cl)'/>` + cloud(35, 50, 1), CLOUDDEF);
    case 'inetmid.gif':
      return svg(70, 110, `<rect x='8' y='0' width='54' height='110' fill='url(#cl)'/>` +
        `<g fill='#fff' opacity='.18'><circle cx='22' cy='30' r='9'/><circle cx='48' cy='70' r='11'/><circle cx='30' cy='95' r='7'/></g>`, CLOUDDEF);
    case 'inetbot.gif':
      return svg(70, 110, `<rect x='8' y='0' width='54' height='50' fill='url(#cl)'/>` + cloud(35, 60, 1), CLOUDDEF);
  }
  return null;
}
const CLOUDDEF = grad('cl', '#7dd3fc', '#3b82f6', false);
function cloud(cx, cy, s) {
  return `<g filter='url(#sh)' transform='translate(${cx} ${cy}) scale(${s})'><path d='M-24 14a11 11 0 0 1 1-22 14 14 0 0 1 26-6 12 12 0 0 1 21 8 10 10 0 0 1 1 20z' fill='url(#cl)'/></g>`;
}

function led(color) {
  return svg(8, 14, `<rect x='.5' y='.5' width='7' height='13' rx='2' fill='${color}' stroke='${shade(color, -0.3)}' stroke-width='1'/>` +
    `<rect x='2' y='2' width='2' height='5' rx='1' fill='#fff' opacity='.45'/>`);
}

function ledColor(i) {
  // green -> yellow -> red over the sixteen levels
  const stops = [[0, [34, 197, 94]], [7, [234, 179, 8]], [11, [249, 115, 22]], [15, [220, 38, 38]]];
  for (let k = 0; k < stops.length - 1; k++) {
    const [a, ca] = stops[k], [b, cb] = stops[k + 1];
    if (i >= a && i <= b) {
      const f = (i - a) / (b - a);
      return '#' + ca.map((c, j) => Math.round(c + (cb[j] - c) * f).toString(16).padStart(2, '0')).join('');
    }
  }
  return '#dc2626';
}

function face(color, mood) {
  const mouth = mood === 'happy' ? `<path d='M6 11.5q4 4 8 0' fill='none' stroke='#1f2937' stroke-width='1.6' stroke-linecap='round'/>`
    : mood === 'flat' ? `<path d='M6.5 12.5h7' stroke='#1f2937' stroke-width='1.6' stroke-linecap='round'/>`
    : `<path d='M6 14q4-4 8 0' fill='none' stroke='#1f2937' stroke-width='1.6' stroke-linecap='round'/>`;
  return svg(20, 20, `<circle cx='10' cy='10' r='9' fill='${color}' stroke='${shade(color, -0.25)}'/><circle cx='7' cy='7.5' r='1.3' fill='#1f2937'/><circle cx='13' cy='7.5' r='1.3' fill='#1f2937'/>${mouth}`);
}

function actionButton(color, inner) {
  return svg(20, 20, `<rect x='.5' y='.5' width='19' height='19' rx='5' fill='url(#b)'/>${inner}`, grad('b', shade(color, 0.12), shade(color, -0.15)));
}

function sectionButton(color, label, on) {
  const fill = on ? `url(#b)` : '#fff';
  return svg(106, 24, `<rect x='1' y='1' width='104' height='22' rx='11' fill='${fill}' stroke='${color}' stroke-width='1.5'/>` +
    `<text x='53' y='16' text-anchor='middle' ${FONT} font-size='11' font-weight='bold' fill='${on ? '#fff' : color}'>${label}</text>`,
    grad('b', shade(color, 0.1), shade(color, -0.1)));
}

function connBar(color) {
  return svg(40, 10, `<rect x='0' y='1' width='40' height='8' rx='4' fill='url(#b)'/><rect x='3' y='2.5' width='34' height='2' rx='1' fill='#fff' opacity='.35'/>`,
    grad('b', shade(color, 0.15), shade(color, -0.1)));
}

const CONN = { red: '#ef4444', orange: '#f97316', yellow: '#eab308', green: '#22c55e', ltblue: '#38bdf8', blue: '#2563eb', purple: '#9333ea', pink: '#ec4899' };

function pictures() {
  const p = {};
  p['logo_lt.gif'] = svg(106, 56, `<rect width='106' height='56' fill='${C.navy}'/>` + mark(53, 19, 12) +
    `<text x='53' y='49' text-anchor='middle' ${FONT} font-size='13' font-weight='bold' fill='#f8fafc' letter-spacing='.3'>Orvagent</text>`, MARKDEF);
  p['logo_rt.gif'] = svg(114, 47, `<rect width='114' height='47' fill='${C.navy2}'/>` +
    `<path d='M10 29h16l5-11 7 20 6-14 4 5h56' fill='none' stroke='#38bdf8' stroke-width='2' stroke-linecap='round' stroke-linejoin='round' opacity='.9'/>` +
    `<text x='12' y='16' ${FONT} font-size='9' font-weight='bold' fill='#94a3b8' letter-spacing='1.6'>LAN MONITOR</text>`);
  p['vmlogo2.gif'] = svg(32, 32, mark(16, 16, 15), MARKDEF);
  p['spacer.gif'] = svg(1, 1, '');
  p['tri4.gif'] = svg(5, 8, `<path d='M.5 .5L4.5 4 .5 7.5z' fill='#cbd5e1'/>`);
  p['menu-rounded.gif'] = svg(106, 8, `<rect width='106' height='8' fill='${C.navy}'/><rect x='0' y='4' width='106' height='4' fill='#38bdf8' opacity='.0'/>` +
    `<rect x='8' y='3' width='90' height='2' rx='1' fill='#1f2937'/>`);
  p['network-menu-arc.gif'] = arc(C.network, 'network');
  p['email-menu-arc.gif'] = arc(C.email, 'email');
  p['help-menu-arc.gif'] = arc(C.help, 'help');
  p['preferences-menu-arc.gif'] = arc(C.pref, 'pref');
  p['community-menu-arc.gif'] = arc(C.comm, 'comm');
  p['blocking-menu-arc.gif'] = arc(C.block, 'block');
  p['blue-curve.gif'] = svg(60, 47, `<path d='M0 0H34C48 0 56 10 56 23.5S48 47 34 47H0Z' fill='${shade(C.bluecomm, 0.86)}'/><path d='M0 40C20 40 30 8 56 8' fill='none' stroke='${C.bluecomm}' stroke-width='3' stroke-linecap='round'/>`);
  p['network-right-arc.gif'] = svg(30, 47, `<path d='M30 0H14C4 0 0 10 0 23.5S4 47 14 47H30Z' fill='${shade(C.network, 0.88)}'/>`);
  const sections = [['block', C.block, 'Blocking'], ['blue', C.bluecomm, 'Community'], ['comm', C.comm, 'Community'], ['email', C.email, 'Email'],
    ['help', C.help, 'Help'], ['netw', C.network, 'Network'], ['pref', C.pref, 'Preferences']];
  for (const [k, col, label] of sections) {
    p[`bn-${k}-off.gif`] = sectionButton(col, label, false);
    p[`bn-${k}-on.gif`] = sectionButton(col, label, true);
  }
  // The network bar of the map: a band, its two rounded ends, the vertical
  // connectors to each computer.
  p['horiz-anim.gif'] = svg(16, 12, `<rect x='0' y='3' width='16' height='6' fill='#94a3b8'/><rect x='0' y='4' width='16' height='1.5' fill='#fff' opacity='.35'/><circle cx='8' cy='6' r='1.2' fill='#e2e8f0'/>`);
  p['vert-anim.gif'] = svg(12, 16, `<rect x='4.5' y='0' width='3' height='16' fill='#94a3b8'/>`);
  p['left-end.gif'] = svg(12, 12, `<path d='M12 3H6a3 3 0 0 0 0 6h6z' fill='#94a3b8'/><rect x='6' y='4' width='6' height='1.5' fill='#fff' opacity='.35'/>`);
  p['right-end.gif'] = svg(12, 12, `<path d='M0 3h6a3 3 0 0 1 0 6H0z' fill='#94a3b8'/><rect x='0' y='4' width='6' height='1.5' fill='#fff' opacity='.35'/>`);
  p['node-animUP.gif'] = svg(20, 20, `<rect x='8.5' y='0' width='3' height='12' fill='#94a3b8'/><circle cx='10' cy='13' r='4.5' fill='#fff' stroke='#94a3b8' stroke-width='2'/><path d='M10 10.5v5M7.8 12.7L10 10.5l2.2 2.2' fill='none' stroke='#2563eb' stroke-width='1.4' stroke-linecap='round'/>`);
  p['node-animDOWN.gif'] = svg(20, 20, `<rect x='8.5' y='8' width='3' height='12' fill='#94a3b8'/><circle cx='10' cy='7' r='4.5' fill='#fff' stroke='#94a3b8' stroke-width='2'/><path d='M10 4.5v5M7.8 7.3L10 9.5l2.2-2.2' fill='none' stroke='#2563eb' stroke-width='1.4' stroke-linecap='round'/>`);
  p['youhere.gif'] = svg(16, 16, `<path d='M8 15s-5-4.6-5-8.3a5 5 0 0 1 10 0C13 10.4 8 15 8 15z' fill='#2563eb' stroke='#1e40af'/><circle cx='8' cy='6.6' r='2' fill='#fff'/>`);
  p['btnview.gif'] = actionButton(C.network, `<circle cx='9' cy='9' r='4.2' fill='none' stroke='#fff' stroke-width='2'/><path d='M12 12l3.5 3.5' stroke='#fff' stroke-width='2.2' stroke-linecap='round'/>`);
  p['btnkill.gif'] = actionButton(C.block, `<path d='M6.5 6.5l7 7M13.5 6.5l-7 7' stroke='#fff' stroke-width='2.4' stroke-linecap='round'/>`);
  p['btnbl.gif'] = actionButton('#991b1b', `<circle cx='10' cy='10' r='5.2' fill='none' stroke='#fff' stroke-width='2'/><path d='M6.4 13.6l7.2-7.2' stroke='#fff' stroke-width='2'/>`);
  p['greyled.gif'] = led('#cbd5e1');
  for (let i = 0; i < 16; i++) p[`led${i}.gif`] = led(ledColor(i));
  for (const n of ['unknown.gif', 'pc.gif', 'laptop.gif', 'linux.gif', 'ipblock.gif', 'mailbox1.gif', 'mailbox2.gif', 'msworm.gif',
    'mspopmsg.gif', 'rte.jpg', 'lan1.gif', 'inet1.gif', 'inetbot.gif', 'inetmid.gif', 'inettop.gif', 'iphost.gif', 'bcast.gif']) {
    p[n] = computer(n);
  }
  for (const [k, col] of Object.entries(CONN)) {
    p[`cn${k}.gif`] = connBar(col);
    p[`vc${k}.gif`] = svg(10, 10, `<rect x='.5' y='.5' width='9' height='9' rx='2.5' fill='${col}' stroke='${shade(col, -0.25)}'/>`);
  }
  p['cnkilled.gif'] = svg(40, 10, `<rect x='0' y='1' width='40' height='8' rx='4' fill='#7f1d1d'/><path d='M16.5 2.5l7 5M23.5 2.5l-7 5' stroke='#fff' stroke-width='1.6' stroke-linecap='round'/>`);
  p['cnclose.gif'] = svg(40, 10, `<rect x='0' y='1' width='40' height='8' rx='4' fill='url(#b)'/><path d='M24 5h-9M18 2.5L15 5l3 2.5' fill='none' stroke='#fff' stroke-width='1.4' stroke-linecap='round'/>`, grad('b', '#94a3b8', '#e2e8f0', false));
  p['cnidle.gif'] = svg(40, 10, `<rect x='0' y='1' width='40' height='8' rx='4' fill='#e2e8f0' stroke='#cbd5e1'/><path d='M6 5h4M14 5h4M22 5h4M30 5h4' stroke='#94a3b8' stroke-width='1.6' stroke-linecap='round'/>`);
  p['greenface.gif'] = face('#4ade80', 'happy');
  p['yellowface.gif'] = face('#facc15', 'flat');
  p['redface.gif'] = face('#f87171', 'sad');
  p['qmark.gif'] = svg(20, 20, `<circle cx='10' cy='10' r='9' fill='#e2e8f0' stroke='#94a3b8'/><text x='10' y='14.5' text-anchor='middle' ${FONT} font-size='12' font-weight='bold' fill='#475569'>?</text>`);
  p['snail.gif'] = svg(20, 20, `<path d='M2 16h14c1.5 0 2-1 2-2l-1-3-2 2' fill='#a3e635' stroke='#4d7c0f' stroke-linejoin='round'/><circle cx='8.5' cy='10' r='5.5' fill='#f59e0b' stroke='#92400e'/><path d='M8.5 10a2.2 2.2 0 1 1 2.2-2.2' fill='none' stroke='#92400e' stroke-width='1.2'/><path d='M16.5 11l.5-4M18 11.5l1.5-3.5' stroke='#4d7c0f' stroke-width='1' stroke-linecap='round'/>`);
  p['favicon.ico'] = svg(32, 32, mark(16, 16, 15), MARKDEF);
  return p;
}

// An ICO file holding one PNG image.
function ico(png, size) {
  const h = Buffer.alloc(22);
  h.writeUInt16LE(0, 0); h.writeUInt16LE(1, 2); h.writeUInt16LE(1, 4);
  h.writeUInt8(size, 6); h.writeUInt8(size, 7); h.writeUInt8(0, 8); h.writeUInt8(0, 9);
  h.writeUInt16LE(1, 10); h.writeUInt16LE(32, 12); h.writeUInt32LE(png.length, 14); h.writeUInt32LE(22, 18);
  return Buffer.concat([h, png]);
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

(async () => {
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true });
  const page = await browser.newPage();
  const all = pictures();
  let n = 0;
  for (const [name, text] of Object.entries(all)) {
    if (!text) throw new Error('no drawing for ' + name);
    const w = +/width='(\d+)'/.exec(text)[1], h = +/height='(\d+)'/.exec(text)[1];
    await page.setViewportSize({ width: Math.max(w, 1), height: Math.max(h, 1) });
    await page.setContent(`<html><body style="margin:0;background:transparent">${text}</body></html>`);
    let png = await page.screenshot({ clip: { x: 0, y: 0, width: w, height: h }, omitBackground: true });
    fs.writeFileSync(path.join(OUT, name), name.endsWith('.ico') ? ico(png, w) : png);
    n++;
  }
  await browser.close();
  console.log(`${n} pictures written to ${OUT}`);
})().catch((e) => { console.error(e); process.exit(1); });
