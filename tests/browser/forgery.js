// Another site's pages try to drive the GUI's forms in headless chromium
// while the user is logged in: one sends the browser to a form handler with
// neither Origin nor Referer (no-referrer), one submits a form there. Then
// the user adds a word through the GUI's own Content page. Prints one JSON
// report: the text of each page the browser ended on.
//
//   node forgery.js URL USER PASSWORD FOREIGN_PORT BLOCKED_NAME
'use strict';
const http = require('http');
const { launch, run } = require('./launch');

const [url, user, password, foreignPort, blockedName] = process.argv.slice(2);
const gui = url.replace(/\/$/, '');

const FOREIGN = {
  '/navigate.htm': `<html><head><meta name="referrer" content="no-referrer"></head><body>
<script>location = ${JSON.stringify(`${gui}/unblock.cgi?timing=perm&minutes=0&blkname=${blockedName}`)};</script>
</body></html>`,
  '/submit.htm': `<html><head><meta name="referrer" content="no-referrer"></head>
<body onload="document.forms[0].submit()">
<form action="${gui}/addword.cgi" method="GET"><input name="add_word" value="forged"><input name="add_weight" value="4"></form>
</body></html>`,
};

// The text of the page once it has settled: the 401 challenge and the
// answer with the login are two loads of the same address.
async function settledText(page) {
  for (let i = 0; ; i++) {
    try {
      await page.waitForLoadState('networkidle');
      return await page.evaluate(() => document.body.innerText);
    } catch (e) {
      if (i >= 10 || !/context was destroyed|navigat/.test(String(e))) throw e;
    }
  }
}

async function main() {
  const server = http.createServer((req, res) => {
    const body = FOREIGN[req.url];
    res.writeHead(body ? 200 : 404, { 'Content-Type': 'text/html' });
    res.end(body || '');
  });
  await new Promise((ok) => server.listen(Number(foreignPort), '127.0.0.1', ok));
  const browser = await launch();
  const context = await browser.newContext({ httpCredentials: { username: user, password } });
  const page = await context.newPage();
  const report = {};
  // Logged in: the GUI's start page first.
  await page.goto(`${gui}/index.htm`, { waitUntil: 'load' });
  for (const name of Object.keys(FOREIGN)) {
    await Promise.all([page.waitForURL(/\.cgi/), page.goto(`http://127.0.0.1:${foreignPort}${name}`)]);
    report[name] = { url: page.url(), text: await settledText(page) };
  }
  await page.goto(`${gui}/content.htm`, { waitUntil: 'load' });
  await page.fill('#add_word', 'genuine');
  await Promise.all([page.waitForURL(/addword\.cgi/), page.click('form[name=addword] input[type=submit]')]);
  report.own = { url: page.url(), text: await settledText(page) };
  await browser.close();
  server.close();
  process.stdout.write(JSON.stringify(report) + '\n');
}

run(main);
