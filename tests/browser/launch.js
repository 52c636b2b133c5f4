// What the browser scripts share: starting Debian's chromium headless, and
// running a script's main so that a failure ends it with its stack and 1.
'use strict';
const { execFileSync } = require('child_process');
const { chromium } = require('playwright-core');

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

function launch() {
  return chromium.launch({ executablePath: chromiumPath(), headless: true });
}

function run(main) {
  main().catch((e) => {
    process.stderr.write(String(e && e.stack || e) + '\n');
    process.exit(1);
  });
}

module.exports = { launch, run };
