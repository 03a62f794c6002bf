// Browser test: `halvora --serve` serves the page to Debian's Chromium, driven by playwright-core
// (no browser is downloaded). The page calls commands and receives events from the core; the
// secret stays with the page's own origin, port included; a core that cannot save its reports
// says so on the page.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, test } from 'node:test';

const chromiumPath = '/usr/bin/chromium';
const require = createRequire(path.join(process.env.HALVORA_UI_DIR, 'package.json'));
const { chromium } = require('playwright-core');

const scratch = mkdtempSync(path.join(tmpdir(), 'halvora-e2e-'));
const started = [];
let context;

// Starts `halvora --serve` on its own data directory; resolves with the address it prints.
async function startHalvora(name, port = '0') {
  const child = spawn(process.env.HALVORA_BIN, ['--serve'], {
    env: { ...process.env, HALVORA_PORT: port, HALVORA_DATA_DIR: path.join(scratch, name) },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  started.push(child);
  const address = await new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      const found = line.match(/http:\/\/127\.0\.0\.1:\d+\/#secret=[0-9a-f]{64}/);
      if (found) resolve(found[0]);
    });
    exited.then((code) => reject(new Error(`halvora ended early with code ${code}`)));
  });
  const url = new URL(address);
  return { address, origin: url.origin, port: url.port, secret: url.hash.slice('#secret='.length), exited };
}

async function exitApp(halvora) {
  await fetch(`${halvora.origin}/ipc/exit_app`, {
    method: 'POST',
    headers: { 'X-Halvora-Secret': halvora.secret },
    body: '{}',
  }).catch(() => null);
  assert.equal(await halvora.exited, 0);
}

// The page is up and reaches its core with the secret its tab holds: the first screen is shown,
// and a command sent as the page sends it (the secret from the tab's session storage, in the
// header) is answered.
async function expectWorking(page) {
  await page.getByRole('heading', { name: 'Connect Source Tenant' }).waitFor();
  const status = await page.evaluate(async () => {
    const secret = sessionStorage.getItem('halvora.secret');
    const answer = await fetch('/ipc/get_public_client_ids', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Halvora-Secret': secret ?? '' },
      body: '{}',
    });
    return answer.status;
  });
  assert.equal(status, 200);
}

before(async () => {
  if (!existsSync(chromiumPath)) return;
  context = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
});

after(async () => {
  await context?.close();
  for (const child of started) if (child.exitCode === null) child.kill('SIGKILL');
  rmSync(scratch, { recursive: true, force: true });
});

test('the served page reaches its core with the secret of its own tab', { skip: !existsSync(chromiumPath) }, async () => {
  const halvora = await startHalvora('first');
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => message.type() === 'error' && problems.push(message.text()));
  page.on('pageerror', (error) => problems.push(String(error)));

  await page.goto(halvora.address);
  await expectWorking(page);
  // The secret left the address bar, no cookie holds it, and nothing broke the content policy.
  assert.equal(page.url(), `${halvora.origin}/`);
  assert.equal(await page.evaluate(() => document.cookie), '');
  assert.deepEqual(await context.cookies(), []);
  assert.deepEqual(problems, []);

  // A route of the page loads the page again, and the tab still holds the secret.
  await page.goto(new URL('/screen1', halvora.origin).href);
  await page.locator('#root').waitFor({ state: 'attached' });
  await page.goto(`${halvora.origin}/`);
  await expectWorking(page);
  await page.close();
  await exitApp(halvora);
});

test('the secret reaches no other server and two instances share one browser', { skip: !existsSync(chromiumPath) }, async () => {
  const received = [];
  const recorder = createServer((request, response) => {
    received.push({ url: request.url, headers: request.headers });
    response.end('recorded');
  });
  await new Promise((resolve) => recorder.listen(0, '127.0.0.1', resolve));
  const recorderUrl = `http://127.0.0.1:${recorder.address().port}/`;

  const first = await startHalvora('one');
  const second = await startHalvora('two');
  const firstPage = await context.newPage();
  await firstPage.goto(first.address);
  await expectWorking(firstPage);
  const secondPage = await context.newPage();
  await secondPage.goto(second.address);
  await expectWorking(secondPage);
  // Opening the second took nothing from the first: it still reaches its own core.
  await firstPage.reload();
  await expectWorking(firstPage);

  // Another server on 127.0.0.1, visited in the same browser, learns neither secret.
  const visitor = await context.newPage();
  await visitor.goto(recorderUrl);
  await visitor.evaluate((url) => fetch(url, { credentials: 'include' }), recorderUrl);
  recorder.close();
  assert.ok(received.length >= 2);
  for (const { headers } of received) {
    const text = JSON.stringify(headers);
    assert.ok(!text.includes(first.secret) && !text.includes(second.secret), text);
    assert.ok(!text.includes('halvora_key'), text);
  }

  // A restarted Halvora on the same port has a new secret: the old tab says its session ended,
  // and opening the new address in it starts afresh.
  await exitApp(second);
  const restarted = await startHalvora('two', second.port);
  await secondPage.reload();
  await secondPage
    .getByRole('alert')
    .filter({ hasText: 'This session has ended; open the address Halvora printed.' })
    .first()
    .waitFor();
  // The new address differs from the open one only in its fragment: the page takes the secret
  // from it and loads itself again, so the test waits for that load, not for the fragment's.
  await Promise.all([
    secondPage.waitForEvent('load'),
    secondPage.goto(restarted.address, { waitUntil: 'commit' }),
  ]);
  await expectWorking(secondPage);
  assert.equal(secondPage.url(), `${restarted.origin}/`);

  await exitApp(first);
  await exitApp(restarted);
});

test('the reports screen says when the reports are not being saved', { skip: !existsSync(chromiumPath) }, async () => {
  // A data directory that is a file: the report list cannot be written into it.
  writeFileSync(path.join(scratch, 'not-a-folder'), '');
  const halvora = await startHalvora('not-a-folder');
  const page = await context.newPage();
  await page.goto(halvora.address);
  await expectWorking(page);
  await page.goto(new URL('/reports', halvora.origin).href);
  await page.getByRole('heading', { name: 'Reports & Logs' }).waitFor();
  await page.getByRole('alert').filter({ hasText: /^Reports are not being saved: .*not-a-folder is not a directory/ }).waitFor();
  await page.close();
  await exitApp(halvora);
});
