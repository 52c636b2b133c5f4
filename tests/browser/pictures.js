// Uploads pictures through pixsel.htm's form in headless chromium: a picture
// that is taken and a file that is refused. Prints one JSON report: the
// statuses, whether the list offers the new picture and the browser drew it,
// the refusal's text, every dialog and script error.
//
//   node pictures.js BASE_URL USER PASSWORD GOOD_FILE BAD_FILE
'use strict';
const path = require('path');
const { launch, run } = require('./launch');

const [base, user, password, good, bad] = process.argv.slice(2);

async function upload(page, file) {
  await page.goto(`${base}/pixsel.htm`, { waitUntil: 'load' });
  await page.setInputFiles('form[name="upload"] input[type="file"]', file);
  const [resp] = await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.click('form[name="upload"] input[type="submit"]'),
  ]);
  return resp.status();
}

async function main() {
  const browser = await launch();
  const context = await browser.newContext({ httpCredentials: { username: user, password } });
  const page = await context.newPage();
  const errors = [];
  const dialogs = [];
  page.on('pageerror', (e) => errors.push('pageerror: ' + e.message));
  page.on('dialog', async (d) => { dialogs.push(d.message()); await d.dismiss(); });
  const report = {};
  const name = 'custom/' + path.basename(good);
  report.goodStatus = await upload(page, good);
  report.goodUrl = page.url();
  report.listed = await page.evaluate((n) => !!document.querySelector(`input[type=radio][value="${n}"]`), name);
  report.drawnWidth = await page.evaluate((n) => {
    const img = document.querySelector(`img[src="${n}"]`);
    return img && img.complete ? img.naturalWidth : -1;
  }, name);
  report.badStatus = await upload(page, bad);
  report.badText = await page.evaluate(() => document.body.innerText);
  report.dialogs = dialogs;
  report.errors = errors;
  await browser.close();
  process.stdout.write(JSON.stringify(report) + '\n');
}

run(main);
