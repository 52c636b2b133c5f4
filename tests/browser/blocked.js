// Opens a blocked site's address in headless chromium, follows where the
// agent's redirect leads and prints one JSON report: the final address, the
// page's text and any script errors.
//
//   node blocked.js URL
'use strict';
const { execFileSync } = require('child_process');
const { chromium } = require('playwright-core');

const [url] = process.argv.slice(2);

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

async function main() {
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true });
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

main().catch((e) => {
  process.stderr.write(String(e && e.stack || e) + '\n');
  process.exit(1);
});
