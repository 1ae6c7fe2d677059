// The built site served on 127.0.0.1 as scripts/web.sh serves it (python3's
// http.server), and Debian's chromium started headless through playwright-core.
'use strict';
const { spawn } = require('child_process');
const net = require('net');
const { chromium } = require('playwright-core');

const CHROMIUM = process.env.KIV_CHROMIUM || '/usr/bin/chromium';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// Polls url until it answers, within a bound.
async function waitForServer(url, limitMs = 20000) {
  const until = Date.now() + limitMs;
  for (;;) {
    try {
      const answer = await fetch(url);
      if (answer.ok) return;
    } catch (error) {
      if (Date.now() > until) throw new Error(`no server at ${url}: ${error.message}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function serve(site) {
  const port = await freePort();
  const server = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1'], {
    cwd: site,
    stdio: 'ignore',
  });
  const url = `http://127.0.0.1:${port}/`;
  await waitForServer(url);
  return { url, stop: () => server.kill() };
}

async function launch() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--autoplay-policy=no-user-gesture-required', '--no-sandbox'],
  });
}

module.exports = { serve, launch };
