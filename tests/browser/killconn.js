// Kills one connection from the connection list in headless chromium, as a
// user does: clicks its kill button and answers the confirmation. Prints one
// JSON report: the question asked, the page shown afterwards, script errors.
//
//   node killconn.js URL USER PASSWORD INDEX PTR
'use strict';
const { launch, run } = require('./launch');

const [url, user, password, index, ptr] = process.argv.slice(2);

async function main() {
  const browser = await launch();
  const context = await browser.newContext({ httpCredentials: { username: user, password } });
  const page = await context.newPage();
  const errors = [];
  const report = { questions: [] };
  page.on('pageerror', (e) => errors.push('pageerror: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push('console: ' + m.text()); });
  page.on('dialog', async (d) => { report.questions.push(d.message()); await d.accept(); });
  await page.goto(url, { waitUntil: 'load' });
  const button = page.locator(`a[href="javascript:kill_conn( ${index}, ${ptr})"]`);
  report.buttons = await button.count();
  if (report.buttons === 1) {
    await Promise.all([page.waitForURL(/killcn\.cgi/), button.click()]);
    await page.waitForLoadState('load');
    report.url = page.url();
    report.text = await page.evaluate(() => document.body.innerText);
  }
  report.errors = errors;
  await browser.close();
  process.stdout.write(JSON.stringify(report) + '\n');
}

run(main);
