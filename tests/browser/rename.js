// Renames a computer on its page in headless chromium: types the new name
// and a picture into machost.htm's form and saves it, then opens the map.
// Prints one JSON report: the statuses, whether the name shows as text on
// both pages, the pictures the map draws, every dialog and script error.
//
//   node rename.js BASE_URL USER PASSWORD MAC NAME PICTURE
'use strict';
const { launch, run } = require('./launch');

const [base, user, password, mac, name, picture] = process.argv.slice(2);

async function main() {
  const browser = await launch();
  const context = await browser.newContext({ httpCredentials: { username: user, password } });
  const page = await context.newPage();
  const errors = [];
  const dialogs = [];
  page.on('pageerror', (e) => errors.push('pageerror: ' + e.message));
  page.on('dialog', async (d) => { dialogs.push(d.message()); await d.dismiss(); });
  const report = {};
  report.hostStatus = (await page.goto(`${base}/machost.htm?host=${mac}`, { waitUntil: 'load' })).status();
  await page.fill('#newname', name);
  await page.fill('#imgfile', picture);
  const [resp] = await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.click('form[name="hostform"] input[type="submit"]'),
  ]);
  report.savedStatus = resp.status();
  report.savedShowsName = (await page.evaluate(() => document.body.innerText)).includes(name);
  report.mapStatus = (await page.goto(`${base}/netmap.htm`, { waitUntil: 'load' })).status();
  report.mapShowsName = (await page.evaluate(() => document.body.innerText)).includes(name);
  report.mapPictures = await page.evaluate(() => Array.from(document.images).map((i) => i.getAttribute('src')));
  report.dialogs = dialogs;
  report.errors = errors;
  await browser.close();
  process.stdout.write(JSON.stringify(report) + '\n');
}

run(main);
