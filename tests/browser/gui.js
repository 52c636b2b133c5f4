// Drives the agent's web GUI in headless chromium: logs in with HTTP
// credentials, opens the frameset, walks every menu entry with the mouse
// (first level in frame navig, sub-menus in frame space) and records what
// each loaded and every script error. Saves a screenshot of the main view.
// Prints one JSON report on standard output.
//
//   node gui.js URL USER PASSWORD SCREENSHOT
'use strict';
const { launch, run } = require('./launch');

const [url, user, password, shot] = process.argv.slice(2);

async function main() {
  const browser = await launch();
  const context = await browser.newContext({
    httpCredentials: { username: user, password },
    viewport: { width: 1280, height: 800 },
  });
  const page = await context.newPage();
  const report = { title: null, frames: [], entries: [], errors: [], documents: [], screenshot: shot };
  let errors = [];
  page.on('pageerror', (e) => errors.push('pageerror: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push('console: ' + m.text()); });
  page.on('response', (r) => {
    if (r.request().resourceType() === 'document') report.documents.push({ url: r.url(), status: r.status() });
  });

  const resp = await page.goto(url, { waitUntil: 'load' });
  report.status = resp.status();
  report.title = await page.title();
  const frame = (name) => page.frames().find((f) => f.name() === name);
  await page.waitForFunction(() => document.querySelectorAll('frame').length === 5);
  for (const name of ['vmlogo', 'navig', 'logo2', 'topbar', 'space']) {
    const f = frame(name);
    if (f) await f.waitForLoadState('load');
    report.frames.push({ name, url: f ? f.url() : null });
  }
  const navig = frame('navig');
  await navig.waitForSelector('.menu-cell');
  report.initialErrors = errors;
  errors = [];

  // Every item of the menu data, with its action, as the menu script sees it.
  const items = await navig.evaluate(() => {
    const out = [];
    const walk = (name, depth, path) => {
      const a = window[name];
      if (!a || a.length < 6) return;
      out.push({ name, label: String(a[0]), action: String(a[1]), depth, path: path.concat(String(a[0])) });
      const n = parseInt(a[3], 10) || 0;
      for (let i = 1; i <= n; i++) walk(name + '_' + i, depth + 1, path.concat(String(a[0])));
    };
    for (let i = 1; i <= NoOffFirstLineMenus; i++) walk('Menu' + i, 0, []);
    return out;
  });

  // Opens the way to an item: hover its first-level cell and each level's
  // row in frame space, then click the item itself.
  async function clickItem(it) {
    const top = it.name.split('_')[0];
    const cell = navig.locator('#menu-' + top);
    // Away from the menu first, so that the hover below is a new one.
    await page.mouse.move(160, 20);
    if (it.depth === 0) {
      await cell.click();
      return;
    }
    await cell.hover();
    const space = frame('space');
    for (let d = 1; d <= it.depth; d++) {
      const row = space.locator(`.vm-fly >> nth=${d - 1}`).locator('.vm-item', { hasText: d === it.depth ? it.label : it.path[d] }).first();
      await row.waitFor({ state: 'visible', timeout: 5000 });
      if (d === it.depth) await row.click();
      else await row.hover();
    }
  }

  for (const it of items) {
    const entry = { name: it.name, label: it.label, action: it.action };
    if (!it.action.startsWith('javascript:')) {
      entry.skipped = 'leads off this agent';
      report.entries.push(entry);
      continue;
    }
    errors = [];
    const before = report.documents.length;
    const nav = page.waitForEvent('framenavigated', { predicate: (f) => f.name() === 'space', timeout: 10000 });
    await clickItem(it);
    const f = await nav;
    await f.waitForLoadState('load');
    await page.waitForTimeout(150);
    entry.url = f.url();
    const docs = report.documents.slice(before).filter((d) => d.url === f.url());
    entry.status = docs.length ? docs[docs.length - 1].status : null;
    entry.title = await f.title().catch(() => null);
    entry.errors = errors;
    report.entries.push(entry);
  }

  // The main view: the network map with the network bar.
  errors = [];
  const nav = page.waitForEvent('framenavigated', { predicate: (f) => f.name() === 'space' });
  await navig.locator('#menu-Menu1').click();
  await (await nav).waitForLoadState('load');
  await page.waitForTimeout(300);
  await page.screenshot({ path: shot });
  report.errors = errors;
  await browser.close();
  process.stdout.write(JSON.stringify(report, null, 1) + '\n');
}

run(main);
