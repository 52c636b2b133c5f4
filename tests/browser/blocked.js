// Opens a blocked site's address in headless chromium, follows where the
// agent's redirect leads and prints one JSON report: the final address, the
// page's text and any script errors.
//
//   node blocked.js URL
'use strict';
const { launch, run } = require('./launch');

const [url] = process.argv.slice(2);

async function main() {
  const browser = await launch();
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push('pageerror: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push('console: ' + m.text()); });
  await page.goto(url, { waitUntil: 'commit' }).catch(() => {});
  await page.waitForURL(/blankpage\.htm|iframebk\.htm/, { timeout: 20000 });
  await page.waitForLoadState('load');
  const report = { url: page.url(), text: await page.evaluate(() => document.body.innerText), errors };
  await browser.close();
  process.stdout.write(JSON.stringify(report) + '\n');
}

run(main);
