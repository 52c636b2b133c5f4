// The e-mail alert page in headless chromium, as a user sets mail up: fills
// in the server and the recipients, ticks the switch and saves; ticks the
// e-mail box of "Other minor alarms" on the alert page and saves; opens the
// e-mail page again. Prints one JSON report.
//
//   node email.js BASE_URL USER PASSWORD SERVER RECIPIENTS
'use strict';
const { launch, run } = require('./launch');

const [base, user, password, server, recipients] = process.argv.slice(2);

async function main() {
  const browser = await launch();
  const errors = [];
  const report = {};
  const ctx = await browser.newContext({ httpCredentials: { username: user, password } });
  const page = await ctx.newPage();
  page.on('pageerror', (e) => errors.push('pageerror: ' + e.message));

  await page.goto(base + 'emailcfg.htm', { waitUntil: 'load' });
  await page.fill('input[name="email_server"]', server);
  await page.fill('input[name="recipients"]', recipients);
  await page.check('input[name="email_enabled"]');
  await Promise.all([page.waitForURL(/emailcfg\.cgi/), page.click('input[value="Save"]')]);
  await page.waitForLoadState('load');
  report.saved = await page.evaluate(() => document.body.innerText);

  await page.goto(base + 'alertcfg.htm', { waitUntil: 'load' });
  await page.check('input[name="text_email"]');
  await Promise.all([page.waitForURL(/alertcfg\.cgi/), page.locator('input[type="submit"]').first().click()]);
  await page.waitForLoadState('load');
  report.alertsSaved = await page.evaluate(() => document.body.innerText);

  await page.goto(base + 'emailcfg.htm', { waitUntil: 'load' });
  report.shown = await page.evaluate(() => {
    const f = document.forms.emailcfg;
    return { server: f.email_server.value, recipients: f.recipients.value, user: f.email_user.value,
             password: f.email_password.value, enabled: f.email_enabled.checked };
  });
  report.errors = errors;
  await browser.close();
  process.stdout.write(JSON.stringify(report) + '\n');
}

run(main);
