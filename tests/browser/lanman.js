// Names the LAN on lanman.htm in headless chromium: types the name, clicks
// "Set LAN Name", then opens the page again. Prints one JSON report: the
// answer's status and address, the name in the field and the heading, the
// saved LANs listed, every dialog and script error.
//
//   node lanman.js BASE_URL USER PASSWORD NAME
'use strict';
const { launch, run } = require('./launch');

const [base, user, password, name] = process.argv.slice(2);

async function main() {
  const browser = await launch();
  const context = await browser.newContext({ httpCredentials: { username: user, password } });
  const page = await context.newPage();
  const errors = [];
  const dialogs = [];
  page.on('pageerror', (e) => errors.push('pageerror: ' + e.message));
  page.on('dialog', async (d) => { dialogs.push(d.message()); await d.dismiss(); });
  const report = {};
  report.pageStatus = (await page.goto(`${base}/lanman.htm`, { waitUntil: 'load' })).status();
  await page.fill('#lanname', name);
  const [resp] = await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.click('input[name="setname"]'),
  ]);
  report.savedStatus = resp.status();
  report.savedUrl = page.url();
  await page.goto(`${base}/lanman.htm`, { waitUntil: 'load' });
  report.field = await page.inputValue('#lanname');
  report.heading = (await page.textContent('h1')).trim();
  report.saved = await page.evaluate(() => {
    const cells = Array.from(document.querySelectorAll('table.facts tr'));
    const row = cells.find((r) => r.querySelector('th').textContent === 'Saved LANs');
    return row.querySelector('td').innerText.split('\n').map((t) => t.trim()).filter((t) => t);
  });
  report.dialogs = dialogs;
  report.errors = errors;
  await browser.close();
  process.stdout.write(JSON.stringify(report) + '\n');
}

run(main);
