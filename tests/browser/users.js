// The users page in headless chromium, as a user with the users permission
// uses it: adds an account with the Typical profile, opens pages as that
// account, loads it from the list back into the form and deletes it. Prints
// one JSON report.
//
//   node users.js BASE_URL ADMIN PASSWORD NEW_NAME NEW_PASSWORD
'use strict';
const { launch, run } = require('./launch');

const [base, admin, password, name, newPassword] = process.argv.slice(2);

async function main() {
  const browser = await launch();
  const errors = [];
  const watch = (page) => {
    page.on('pageerror', (e) => errors.push('pageerror: ' + e.message));
  };
  const report = { questions: [] };

  const ctx = await browser.newContext({ httpCredentials: { username: admin, password } });
  const page = await ctx.newPage();
  watch(page);
  page.on('dialog', async (d) => { report.questions.push(d.message()); await d.accept(); });
  await page.goto(base + 'usercfg.htm', { waitUntil: 'load' });
  await page.fill('input[name="new_user"]', name);
  await page.fill('input[name="new_password"]', newPassword);
  await page.fill('input[name="new_password2"]', newPassword);
  await page.click('input[value="Typical"]');
  await Promise.all([page.waitForURL(/usercfg\.cgi/), page.click('input[value="Save user"]')]);
  await page.waitForLoadState('load');
  report.added = await page.evaluate(() => document.body.innerText);

  // The new account opens what its profile allows and nothing else.
  const uctx = await browser.newContext({ httpCredentials: { username: name, password: newPassword } });
  const upage = await uctx.newPage();
  watch(upage);
  report.status = {};
  for (const p of ['index.htm', 'netmap.htm', 'urls.htm', 'config.htm', 'usercfg.htm', 'alertcfg.htm']) {
    const r = await upage.goto(base + p, { waitUntil: 'load' });
    report.status[p] = r.status();
  }
  await uctx.close();

  // Clicking the name in the list loads it into the form.
  await page.goto(base + 'usercfg.htm', { waitUntil: 'load' });
  const link = page.locator('table.users a', { hasText: name });
  report.links = await link.count();
  if (report.links === 1) {
    await link.click();
    // A javascript: link runs after the click returns.
    await page.waitForFunction(() => document.forms.usercfg.new_user.value !== '', null, { timeout: 5000 })
      .catch(() => {});
    report.loaded = await page.evaluate(() => {
      const f = document.forms.usercfg;
      return { name: f.new_user.value, viewmap: f.viewmap.checked, viewblock: f.viewblock.checked,
               viewhost: f.viewhost.checked, edituser: f.edituser.checked };
    });
    const row = page.locator('table.users tr', { has: page.locator('a', { hasText: name }) });
    await Promise.all([page.waitForURL(/deluser\.cgi/), row.locator('input[value="Delete"]').click()]);
    await page.waitForLoadState('load');
    report.afterDelete = await page.evaluate(() => document.body.innerText);
  }
  report.errors = errors;
  await browser.close();
  process.stdout.write(JSON.stringify(report) + '\n');
}

run(main);
