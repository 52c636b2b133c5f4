// Kills one connection from the connection list in headless chromium, as a
// user does: clicks its kill button and answers the confirmation. Prints one
// JSON report: the question asked, the page shown afterwards, script errors.
//
//   node killconn.js URL USER PASSWORD INDEX PTR
'use strict';
const { execFileSync } = require('child_process');
const { chromium } = require('playwright-core');

const [url, user, password, index, ptr] = process.argv.slice(2);

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

async function main() {
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true });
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

main().catch((e) => {
  process.stderr.write(String(e && e.stack || e) + '\n');
  process.exit(1);
});
