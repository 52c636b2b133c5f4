// Opens one page of the agent's GUI in headless chromium with HTTP
// credentials, waits for it to load, moves the mouse over the first element
// with a pop-up explanation and records every script error. Prints one JSON
// report on standard output: status, script errors, the host boxes drawn.
//
//   node map.js URL USER PASSWORD
'use strict';
const { launch, run } = require('./launch');

const [url, user, password] = process.argv.slice(2);

async function main() {
  const browser = await launch();
  const context = await browser.newContext({ httpCredentials: { username: user, password } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push('pageerror: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push('console: ' + m.text()); });
  const resp = await page.goto(url, { waitUntil: 'load' });
  const report = { status: resp.status(), title: await page.title() };
  report.boxes = await page.evaluate(() => document.querySelectorAll('img[width="70"][height="50"]').length);
  const tip = await page.$('[onmouseover*="dropdownmenu"]');
  if (tip) {
    await tip.hover();
    await page.waitForTimeout(100);
  }
  report.hovered = !!tip;
  report.errors = errors;
  await browser.close();
  process.stdout.write(JSON.stringify(report) + '\n');
}

run(main);
