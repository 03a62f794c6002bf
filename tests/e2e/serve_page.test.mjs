// Browser test: `halvora --serve` serves the page to Debian's Chromium, driven by playwright-core
// (no browser is downloaded). The page calls commands and receives an event from the core.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, test } from 'node:test';

const chromiumPath = '/usr/bin/chromium';
const require = createRequire(path.join(process.env.HALVORA_UI_DIR, 'package.json'));
const { chromium } = require('playwright-core');

const scratch = mkdtempSync(path.join(tmpdir(), 'halvora-e2e-'));
let halvora;
let exited;
let launchUrl;
let context;

before(async () => {
  halvora = spawn(process.env.HALVORA_BIN, ['--serve'], {
    env: { ...process.env, HALVORA_PORT: '0', HALVORA_DATA_DIR: path.join(scratch, 'data') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  exited = new Promise((resolve) => halvora.on('exit', (code) => resolve(code)));
  launchUrl = await new Promise((resolve, reject) => {
    readline.createInterface({ input: halvora.stdout }).on('line', (line) => {
      const found = line.match(/http:\/\/127\.0\.0\.1:\d+\/launch\/[0-9a-f]{64}/);
      if (found) resolve(found[0]);
    });
    exited.then((code) => reject(new Error(`halvora ended early with code ${code}`)));
  });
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
  if (halvora.exitCode === null) halvora.kill('SIGKILL');
  rmSync(scratch, { recursive: true, force: true });
});

test('the served page calls the core and receives an event', { skip: !existsSync(chromiumPath) }, async () => {
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => message.type() === 'error' && problems.push(message.text()));
  page.on('pageerror', (error) => problems.push(String(error)));

  await page.goto(launchUrl);
  assert.equal(new URL(page.url()).pathname, '/');
  await page.getByTestId('core-version').filter({ hasText: '1.1.0' }).waitFor();
  await page.getByTestId('event-status').filter({ hasText: 'page-ready #' }).waitFor();
  await page.getByTestId('command-list').filter({ hasText: 'exit_app' }).waitFor();

  // The secret stays out of the page's reach, and nothing broke the content policy.
  assert.equal(await page.evaluate(() => document.cookie), '');
  assert.deepEqual(problems, []);

  // A route of the page loads the page again; the launch address does not work twice.
  const again = await page.goto(launchUrl);
  assert.equal(again.status(), 403);
  await page.goto(new URL('/screen1', launchUrl).href);
  await page.locator('#root').waitFor({ state: 'attached' });

  await page.evaluate(() => fetch('/ipc/exit_app', { method: 'POST', body: '{}' }).catch(() => null));
  assert.equal(await exited, 0);
});
