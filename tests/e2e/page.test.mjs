// Browser tests of the page: `halvora --serve` against the fake cloud (tests/e2e/e2e_cloud.cpp),
// driven by playwright-core in Debian's Chromium, with a keyring daemon in a private D-Bus
// session. The tests follow the main road as a person would, by visible texts and roles, and
// save a screenshot of every screen in the test's output folder.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, test } from 'node:test';

const chromiumPath = '/usr/bin/chromium';
const require = createRequire(path.join(process.env.HALVORA_UI_DIR, 'package.json'));
const { chromium } = require('playwright-core');

const scratch = mkdtempSync(path.join(tmpdir(), 'halvora-e2e-'));
const shots = path.join(process.cwd(), 'e2e-screenshots');
mkdirSync(shots, { recursive: true });
// The file dialogs' answers, in the order the tests ask: the Power BI export folder, the .pbix
// files to import, then the coexistence script's path.
const exportDir = path.join(scratch, 'powerbi-export');
const pbixGood = path.join(scratch, 'Quarterly.pbix');
const pbixBroken = path.join(scratch, 'Broken.pbix');
const coexistenceScript = path.join(scratch, 'Setup-Coexistence.ps1');
mkdirSync(exportDir);
mkdirSync(path.join(scratch, 'Downloads'));
writeFileSync(pbixGood, Buffer.concat([Buffer.from([0x50, 0x4b, 0x03, 0x04]), Buffer.from(' quarterly')]));
writeFileSync(pbixBroken, 'not a package');
const env = { ...process.env, HOME: scratch, HALVORA_DIALOG_ANSWERS: JSON.stringify([exportDir, [pbixGood, pbixBroken], coexistenceScript]), XDG_RUNTIME_DIR: path.join(scratch, 'run'), XDG_DATA_HOME: path.join(scratch, 'xdg') };
mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });

let busPid;
let keyring;
let cloud;
let cloudLines;
let halvora;
let context;
let page;
let port = '0';
let launchUrl;
const problems = [];

function lines(child) {
  const queue = [];
  const waiters = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const waiter = waiters.findIndex((w) => w.match(line));
    if (waiter >= 0) waiters.splice(waiter, 1)[0].resolve(line);
    else queue.push(line);
  });
  return (match) => {
    const found = queue.findIndex(match);
    if (found >= 0) return Promise.resolve(queue.splice(found, 1)[0]);
    return new Promise((resolve) => waiters.push({ match, resolve }));
  };
}

async function control(command) {
  cloud.stdin.write(`${command}\n`);
  await cloudLines((line) => line === `done ${command}`);
}

async function startKeyring() {
  const out = execFileSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], { env }).toString().split('\n');
  env.DBUS_SESSION_BUS_ADDRESS = out[0].trim();
  busPid = Number(out[1]);
  keyring = spawn('gnome-keyring-daemon', ['--unlock', '--foreground', '--components=secrets'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
  keyring.stdin.end('e2e-login-password');
  for (let i = 0; i < 200; i += 1) {
    try {
      const owned = execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
        'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { env }).toString();
      if (owned.includes('boolean true')) return;
    } catch {
      // not up yet
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('the keyring daemon did not come up');
}

async function startHalvora() {
  halvora = spawn(process.env.HALVORA_BIN, ['--serve'], {
    env: { ...env, HALVORA_PORT: port, HALVORA_DATA_DIR: path.join(scratch, 'data') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => halvora.on('exit', (code) => resolve(code)));
  launchUrl = await new Promise((resolve, reject) => {
    readline.createInterface({ input: halvora.stdout }).on('line', (line) => {
      const found = line.match(/http:\/\/127\.0\.0\.1:(\d+)\/#secret=[0-9a-f]{64}/);
      if (found) resolve(found[0]);
    });
    exited.then((code) => reject(new Error(`halvora ended early with code ${code}`)));
  });
  port = new URL(launchUrl).port;
}

async function stopHalvora() {
  const exited = new Promise((resolve) => halvora.on('exit', resolve));
  halvora.kill('SIGTERM');
  await exited;
}

const shot = (name) => page.screenshot({ path: path.join(shots, `${name}.png`) });
const ipc = (name, args = {}) =>
  page.evaluate(
    async ([n, a]) => {
      const headers = { 'Content-Type': 'application/json', 'X-Halvora-Secret': sessionStorage.getItem('halvora.secret') ?? '' };
      const response = await fetch(`/ipc/${n}`, { method: 'POST', headers, body: JSON.stringify(a) });
      return response.json();
    },
    [name, args],
  );

// Every credential value the core keeps, for the check that none reached web storage or the console.
async function credentialValues() {
  const values = [];
  for (const side of ['source', 'dest']) {
    for (const suffix of ['AuthToken', 'ClientSecret', 'RefreshToken', 'OutlookToken']) {
      const read = await ipc('credential_read', { key: side + suffix });
      if (read.value) values.push(read.value);
    }
  }
  return values;
}

async function assertNoSecretInPage(extra = []) {
  const secrets = [...(await credentialValues()), ...extra];
  assert.ok(secrets.length > 0);
  const stored = await page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }]));
  for (const secret of secrets) {
    assert.ok(!stored.includes(secret), 'a credential is in web storage');
    assert.ok(!problems.concat(consoleText).some((text) => text.includes(secret)), 'a credential is in the console');
  }
}

const consoleText = [];
// Texts of the page's message boxes (alert, confirm) in a browser.
const messageBoxes = [];

async function chooseAccount(type = 'Business') {
  await page.getByRole('dialog').getByRole('button', { name: new RegExp(type) }).click();
}

async function signInByDeviceCode(tenant) {
  await page.getByRole('button', { name: 'Sign in with Microsoft' }).click();
  await page.getByText('Waiting for you to sign in...').waitFor();
  await control(`approve ${tenant}`);
  await page.getByText('Successfully Connected').waitFor({ timeout: 20_000 });
}

before(async () => {
  await startKeyring();
  cloud = spawn(process.env.HALVORA_E2E_CLOUD, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  cloudLines = lines(cloud);
  for (const name of ['HALVORA_LOGIN_URL', 'HALVORA_GRAPH_URL', 'HALVORA_POWERBI_URL', 'HALVORA_POWERAPPS_URL', 'HALVORA_FLOW_URL']) {
    const line = await cloudLines((l) => l.startsWith(`${name}=`));
    env[name] = line.slice(name.length + 1);
  }
  await cloudLines((line) => line === 'ready');
  await startHalvora();
  context = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
    executablePath: chromiumPath,
    headless: true,
    acceptDownloads: true,
    viewport: { width: 1280, height: 800 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  page = await context.newPage();
  page.on('console', (message) => consoleText.push(message.text()));
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('dialog', (dialog) => {
    messageBoxes.push(dialog.message());
    // A path prompt is accepted with the name it proposes, as a person pressing Enter does.
    if (dialog.type() === 'prompt') dialog.accept(dialog.defaultValue());
    else dialog.dismiss();
  });
});

after(async () => {
  await context?.close();
  if (halvora && halvora.exitCode === null) halvora.kill('SIGKILL');
  cloud?.stdin.end();
  keyring?.kill('SIGTERM');
  if (busPid) process.kill(busPid, 'SIGTERM');
  rmSync(scratch, { recursive: true, force: true });
});

test('the source signs in by client secret, signs out, and signs in by device code', async () => {
  await page.goto(launchUrl);
  assert.equal(new URL(page.url()).pathname, '/');
  await page.getByText('Select Account Type').waitFor();
  await shot('01-account-type');
  await chooseAccount();
  await page.getByRole('heading', { name: 'Connect Source Tenant' }).waitFor();
  await page.getByRole('button', { name: 'Connect', exact: true }).click();
  await page.getByText('Please fill in all fields.').waitFor();
  await page.getByLabel('Tenant ID').fill('source-tenant');
  await page.getByLabel('Client ID (App ID)').fill('source-app');
  await page.getByLabel('Client Secret').fill('source-secret');
  await shot('02-connect-source');
  await page.getByRole('button', { name: 'Connect', exact: true }).click();
  await page.getByText('Successfully Connected').waitFor();
  assert.equal(await page.getByText('Sign-ins will not be remembered').count(), 0);
  await assertNoSecretInPage(['source-secret']);
  await shot('03-source-connected');

  await page.getByRole('button', { name: 'Sign Out' }).click();
  await page.getByRole('button', { name: 'Sign in with Microsoft' }).waitFor();
  assert.deepEqual(await credentialValues(), []);
  assert.ok(await page.getByRole('button', { name: /Next/ }).isDisabled());

  await signInByDeviceCode('source');
  await assertNoSecretInPage();
  assert.equal(await page.evaluate(() => localStorage.getItem('sourceAuthType')), 'DeviceCode');
  assert.equal(await page.evaluate(() => localStorage.getItem('sourceTenantId')), 'organizations');
});

test('a workload is chosen and previewed, and the destination signs in', async () => {
  await page.getByRole('button', { name: /Next/ }).click();
  await page.getByRole('heading', { name: 'Select Migration' }).waitFor();
  assert.ok(await page.getByRole('button', { name: /Next/ }).isDisabled());
  await page.getByRole('button', { name: 'Mailboxes', exact: true }).click();
  await shot('04-workloads');
  await page.getByRole('button', { name: /Next/ }).click();
  await page.getByRole('heading', { name: 'Data Preview' }).waitFor();
  await page.getByRole('tab', { name: 'Mail' }).waitFor();
  await shot('05-preview');
  await page.getByRole('button', { name: /Migrate/ }).click();
  await page.getByText('Select Destination Account Type').waitFor();
  await chooseAccount();
  await page.getByRole('heading', { name: 'Connect Destination Tenant' }).waitFor();
  await signInByDeviceCode('destination');
  await page.getByText('Mailboxes', { exact: true }).waitFor();
  await assertNoSecretInPage();
  await shot('06-destination-connected');
});

async function hasCommand(name) {
  const list = await page.evaluate(async () =>
    (await fetch('/ipc', { headers: { 'X-Halvora-Secret': sessionStorage.getItem('halvora.secret') ?? '' } })).json(),
  );
  return list.commands.includes(name);
}

test('users are mapped with Auto Map, the run is watched to its end and its report downloaded', async (t) => {
  if (!(await hasCommand('fetch_tenant_users'))) {
    t.skip('the user listing is not built yet');
    return;
  }
  // The destination's users arrive after the source's are shown: Auto Map must wait for them.
  await control('slow-second-user-listing');
  await page.getByRole('button', { name: /Map Users/ }).click();
  await page.getByRole('heading', { name: 'Map Mailboxes' }).waitFor();
  await page.getByText('Ann Archer').first().waitFor();
  await page.getByRole('button', { name: /Auto Map/ }).click();
  await page.getByText('Mapped', { exact: true }).waitFor();
  await shot('07-mapping');
  await page.getByRole('button', { name: /Next/ }).click();
  await page.getByRole('heading', { name: 'Migration Settings' }).waitFor();
  await shot('08-settings');
  await page.getByRole('button', { name: /Start Migration/ }).click();
  await page.getByText('Migration Completed Successfully!').waitFor({ timeout: 60_000 });
  await page.getByText('All selected items have been successfully migrated.').waitFor();
  await shot('09-live-done');
  await page.getByRole('button', { name: 'View Full Report' }).click();
  await page.getByRole('heading', { name: 'Reports & Logs' }).waitFor();
  await page.getByRole('cell', { name: /^ann@source\.example/ }).first().click();
  await page.getByText('Detailed Migration Report').waitFor();
  await shot('10-report');
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: /Download CSV/ }).click()]);
  assert.match(download.suggestedFilename(), /^migration_report_.*\.csv$/);
  const bytes = readFileSync(await download.path());
  const text = bytes.toString('utf8');
  assert.ok(text.startsWith('Type,Name/Subject,Status,Details\n'));
  assert.ok(!text.endsWith('\n'));
  assert.notEqual(bytes[0], 0xef);
  assert.ok(text.includes(`"Message","'=Sum, ""Q1""\nfigures","Migrated",""`));
  await page.getByRole('button', { name: 'Close', exact: true }).last().click();
});

test('a run with failed items shows failure, not success', async (t) => {
  if (!(await hasCommand('fetch_tenant_users'))) {
    t.skip('the user listing is not built yet');
    return;
  }
  await control('fail-messages');
  await page.getByRole('button', { name: 'Migration', exact: true }).click();
  await page.getByRole('switch', { name: 'Delta Migration (Skip Previously Migrated Items)' }).uncheck();
  await page.getByRole('button', { name: /Start Migration/ }).click();
  await page.getByText('Migration Completed with Errors').waitFor({ timeout: 60_000 });
  await page.getByText(/\d+ migrated, \d+ failed, \d+ skipped\. See the report for details\./).waitFor();
  assert.equal(await page.getByText(/successfully/i).count(), 0);
  assert.ok(await page.getByRole('button', { name: 'View Full Report' }).isEnabled());
  await shot('11-live-errors');
});

// Starts a mailbox run whose folder listings answer late, from the settings screen; the number
// of reports once the core runs it.
async function startSlowRun() {
  await control('clear');
  await control('slow');
  await page.getByRole('button', { name: 'Migration', exact: true }).click();
  await page.getByRole('button', { name: /Start Migration/ }).click();
  await page.getByText('Migration in Progress...').waitFor();
  let running = null;
  while (running === null) running = await ipc('get_running_migration');
  return (await ipc('get_migration_reports')).length;
}

test('a reload during a run follows that run to its end and starts nothing', async () => {
  const before = await startSlowRun();
  await page.reload();
  await page.getByText('Migration in Progress...').waitFor();
  await page.getByText(/^Migration Completed/).waitFor({ timeout: 60_000 });
  assert.equal(await page.getByText('No migration is running.').count(), 0);
  assert.equal((await ipc('get_migration_reports')).length, before);
  await control('clear');

  await page.reload();
  await page.getByText('No migration is running.').waitFor();
  assert.equal((await ipc('get_migration_reports')).length, before);
});

test('the state survives a restart of halvora', async () => {
  await stopHalvora();
  await startHalvora();
  await page.goto(launchUrl);
  await chooseAccount();
  await page.getByText('Successfully Connected').waitFor();
  await page.getByRole('button', { name: 'Workloads' }).click();
  assert.equal(await page.getByRole('button', { name: 'Mailboxes', exact: true }).getAttribute('aria-pressed'), 'true');
  await shot('12-after-restart');
  assert.deepEqual(problems, []);
});

async function openMapping(tile, heading) {
  await page.getByRole('button', { name: 'Workloads' }).click();
  await page.getByRole('button', { name: tile, exact: true }).click();
  await page.getByRole('button', { name: 'Mapping', exact: true }).click();
  await page.getByRole('heading', { name: heading }).waitFor();
  await page.getByText('Loading users...').waitFor({ state: 'detached' });
}

const mappingRow = (name) => page.getByRole('row').filter({ hasText: name });

async function mapAndStart(content = null) {
  await page.getByRole('button', { name: /Auto Map/ }).click();
  await page.getByText('Mapped', { exact: true }).first().waitFor();
  await page.getByRole('button', { name: /Next/ }).click();
  await page.getByRole('heading', { name: 'Migration Settings' }).waitFor();
  if (content !== null) await page.getByRole('checkbox', { name: content }).check();
  await page.getByRole('button', { name: /Start Migration/ }).click();
}

test("Start while a run is going leads to that run's live view, not to a failure", async () => {
  const reports = await startSlowRun();
  await page.getByRole('button', { name: /Back/ }).click();
  await page.getByRole('heading', { name: 'Migration Settings' }).waitFor();
  await page.getByRole('status').filter({ hasText: 'A migration is already running.' }).waitFor();
  await shot('settings-while-running');
  await page.getByRole('button', { name: /Start Migration/ }).click();
  await page.getByText('Migration in Progress...').waitFor();
  await page.getByText(/^Migration Completed/).waitFor({ timeout: 60_000 });
  assert.equal(await page.getByText('Migration Failed').count(), 0);
  assert.equal(await page.getByText('A migration is already running.').count(), 0);
  assert.equal((await ipc('get_migration_reports')).length, reports);
  await control('clear');
});

test('looking at the Teams and SharePoint mappings keeps the mailbox mapping', async () => {
  await control('clear');
  for (const [tile, heading] of [
    ['Teams', 'Map Teams'],
    ['SharePoint', 'Map Sharepoint'],
  ]) {
    await openMapping(tile, heading);
    await page.getByRole('button', { name: /Next/ }).click();
    await page.getByRole('heading', { name: 'Migration Settings' }).waitFor();
  }
  await openMapping('Mailboxes', 'Map Mailboxes');
  await mappingRow('Ann Archer').getByText('Mapped', { exact: true }).waitFor();
  await page.getByRole('button', { name: /Next/ }).click();
  await page.getByRole('button', { name: /Pre-Migration Assessment/ }).click();
  const dialog = page.getByRole('dialog', { name: 'Pre-Migration Assessment' });
  await dialog.getByRole('cell', { name: 'ann@source.example' }).waitFor();
  await dialog.getByRole('button', { name: 'Close', exact: true }).last().click();
});

test('Auto Map leaves a user unmapped whose only match is a guest of the same name and address', async () => {
  await openMapping('Mailboxes', 'Map Mailboxes');
  await page.getByRole('button', { name: /Clear/ }).click();
  await page.getByRole('button', { name: /Auto Map/ }).click();
  await mappingRow('Ann Archer').getByText('Mapped', { exact: true }).waitFor();
  await mappingRow('Cal Carter').getByText('Unmapped', { exact: true }).waitFor();
  // The guest stays choosable by hand, marked as a guest.
  await mappingRow('Cal Carter').getByRole('button', { name: /Select Destination/ }).click();
  await page.getByRole('option', { name: /Cal Carter\s*Guest/ }).waitFor();
  await shot('mapping-guest');
  await page.getByRole('heading', { name: 'Map Mailboxes' }).click();
  assert.equal(await mappingRow('Cal Carter').getByText('Unmapped', { exact: true }).count(), 1);
  await page.getByRole('button', { name: /Next/ }).click();
  await page.getByRole('heading', { name: 'Migration Settings' }).waitFor();
});

test("group mailboxes are mapped as groups, and a run copies the group's conversations", async () => {
  await control('clear');
  await openMapping('Group Mailboxes', 'Map Group Mailboxes');
  await mappingRow('Launch Team').getByText('launch@source.example').waitFor();
  assert.equal(await mappingRow('Ann Archer').count(), 0);
  await mapAndStart('Migrate Group Conversations');
  await page.getByText('Migration Completed Successfully!').waitFor({ timeout: 60_000 });
  await control('group-threads');
  const { source, destination } = JSON.parse((await cloudLines((line) => line.startsWith('threads '))).slice('threads '.length));
  assert.equal(source.length, 1);
  assert.deepEqual(
    destination.map(([topic, posts]) => [topic, posts.length]),
    source.map(([topic, posts]) => [topic, posts.length]),
  );
  for (const text of source[0][1]) {
    const said = text.replace(/<\/?p>/g, '');
    assert.ok(destination[0][1].some((copied) => copied.includes(said)), said);
  }
});

test('a run whose every item is left to a hand does not say it succeeded', async () => {
  await control('clear');
  await openMapping('Security & Compliance', 'Map Security');
  await mapAndStart();
  await page.getByText('Migration Completed — Action Required').waitFor({ timeout: 60_000 });
  await page.getByText(/^\d+ migrated, [1-9]\d* need action by hand, \d+ skipped\. See the report for details\.$/).waitFor();
  assert.equal(await page.getByText(/successfully/i).count(), 0);
  assert.ok(await page.getByRole('button', { name: 'View Full Report' }).isEnabled());
  await shot('live-action-required');
});

// The preview panels: each workload's preview with the tenant's rows, with none, and refused.
const graph = (path) => `graph ${path}`;
const answer = (where, value) => control(`answer ${where} ${JSON.stringify(value)}`);

async function openPreview(tile) {
  await page.getByRole('button', { name: 'Workloads' }).click();
  await page.getByRole('button', { name: tile, exact: true }).click();
  await page.getByRole('button', { name: /Next/ }).click();
  await page.getByRole('heading', { name: 'Data Preview' }).waitFor();
}

async function reopenPreview() {
  await page.reload();
  await page.getByRole('heading', { name: 'Data Preview' }).waitFor();
}

const panels = [
  {
    tile: 'OneDrive',
    path: '/v1\\.0/me/drive/root/children',
    full: {
      value: [
        { id: 'f1', name: 'Projects', size: 0, folder: { childCount: 1 }, lastModifiedDateTime: '2024-03-01T09:00:00Z' },
        { id: 'd1', name: 'Budget.xlsx', size: 1536, file: {}, lastModifiedDateTime: '2024-03-01T09:00:00Z' },
      ],
    },
    shows: ['Budget.xlsx', '1.5 KB', 'Projects'],
    empty: 'No files found.',
  },
  {
    tile: 'Teams',
    path: '/v1\\.0/me/joinedTeams',
    full: { value: [{ id: 't1', displayName: 'Launch Crew', description: 'Plans <b>the</b> launch' }] },
    shows: ['Launch Crew', 'Plans <b>the</b> launch', 'Microsoft Team'],
    empty: 'No teams found.',
  },
  {
    tile: 'Users & Groups',
    path: '/v1\\.0/groups',
    full: { value: [{ id: 'g1', displayName: 'Finance Team', mail: 'finance@source.example', securityEnabled: false }] },
    category: 'Microsoft 365 Groups',
    shows: ['finance@source.example', 'M365 Group'],
    empty: 'No items found for this category.',
  },
  {
    tile: 'Planner',
    path: '/v1\\.0/me/planner/tasks',
    full: { value: [{ id: 'k1', title: 'Ship the release', priority: 1, percentComplete: 100 }] },
    shows: ['Ship the release', 'Priority: 1', 'Percent Complete: 100%'],
    empty: 'No tasks found.',
  },
  {
    tile: 'Intune',
    path: '/v1\\.0/deviceManagement/deviceConfigurations',
    full: { value: [{ id: 'c1', displayName: 'Windows Baseline', '@odata.type': '#microsoft.graph.windows10GeneralConfiguration' }] },
    shows: ['Windows Baseline', 'windows10GeneralConfiguration'],
    empty: 'No devices found.',
  },
  {
    tile: 'Security & Compliance',
    path: '/v1\\.0/deviceManagement/deviceCompliancePolicies',
    full: { value: [{ id: 'p1', displayName: 'Require PIN', '@odata.type': '#microsoft.graph.iosCompliancePolicy' }] },
    shows: ['Require PIN', 'iosCompliancePolicy', 'N/A'],
    empty: 'No compliance policies found.',
  },
  {
    tile: 'SharePoint',
    path: '/v1\\.0/sites',
    full: { value: [{ id: 's1', displayName: 'Intranet', webUrl: 'https://source.example/sites/intranet' }] },
    shows: ['SharePoint Preview', 'Data migration for Document Libraries is supported. Full data preview for SharePoint is currently limited.'],
    empty: null,
  },
];

for (const panel of panels) {
  test(`the ${panel.tile} preview shows the tenant's rows, an empty tenant, and a refusal as an error`, async () => {
    await control('clear');
    await answer(graph(panel.path), panel.full);
    await openPreview(panel.tile);
    await page.getByText('Fetching Live Data...').waitFor({ state: 'detached' });
    await shot(`preview-${panel.tile.replace(/\W+/g, '-').toLowerCase()}`);
    if (panel.category) await page.getByRole('button', { name: panel.category }).click();
    for (const text of panel.shows) await page.getByText(text, { exact: true }).first().waitFor();

    await control('clear');
    await answer(graph(panel.path), { value: [] });
    await reopenPreview();
    if (panel.category) await page.getByRole('button', { name: panel.category }).click();
    if (panel.empty) {
      await page.getByText(panel.empty).waitFor();
      assert.equal(await page.getByText(panel.shows[0], { exact: true }).count(), 0);
    }

    await control('clear');
    await control(`refuse graph ${panel.path} 403`);
    await reopenPreview();
    await page.getByRole('alert').filter({ hasText: /403/ }).waitFor();
    if (panel.empty) assert.equal(await page.getByText(panel.empty).count(), 0);
  });
}

test('a OneDrive folder opens to its files, and a team shows its channels and members', async () => {
  await control('clear');
  await answer(graph(panels[0].path), panels[0].full);
  await answer(graph('/v1\\.0/me/drive/items/f1/children'), { value: [{ id: 'd2', name: 'Roadmap.pptx', size: 1048576, file: {} }] });
  await openPreview('OneDrive');
  await page.getByText('Projects', { exact: true }).click();
  await page.getByText('Roadmap.pptx').waitFor();
  await page.getByText('1 MB', { exact: true }).waitFor();

  await answer(graph('/v1\\.0/me/joinedTeams'), panels[1].full);
  await answer(graph('/v1\\.0/teams/t1/channels'), { value: [{ id: 'c1', displayName: 'General' }] });
  await answer(graph('/v1\\.0/groups/t1/members'), { value: [{ id: 'u1', displayName: 'Ann Archer' }] });
  await openPreview('Teams');
  await page.getByRole('tab', { name: 'Channels & Chats' }).click();
  await page.getByText('General').waitFor();
  await page.getByRole('tab', { name: 'Members & Permissions' }).click();
  await page.getByRole('listitem').filter({ hasText: 'Ann Archer' }).waitFor();
  await page.getByRole('tab', { name: 'Channels & Chats' }).click();
  await page.getByRole('button', { name: 'Help & Support' }).last().click();
  await page.getByRole('heading', { name: 'Teams & Chat Messages (CRITICAL)' }).waitFor();
  await shot('help-teams');
  await page.getByRole('button', { name: 'Close Manual' }).click();
});

test('the group mailboxes preview pages on "Load More Groups"', async () => {
  await control('clear');
  const group = (n) => ({ id: `g${n}`, displayName: `Group ${n}`, mail: `g${n}@source.example`, visibility: 'Private' });
  await answer(graph('/v1\\.0/groups'), { value: [group(1)], '@odata.nextLink': `${env.HALVORA_GRAPH_URL}/v1.0/groupsPage2` });
  await answer(graph('/v1\\.0/groupsPage2'), { value: [group(2)] });
  await openPreview('Group Mailboxes');
  await page.getByText('Group 1', { exact: true }).waitFor();
  await page.getByText('Private').first().waitFor();
  await page.getByRole('button', { name: 'Load More Groups' }).click();
  await page.getByText('Group 2', { exact: true }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Load More Groups' }).count(), 0);
  await shot('preview-group-mailboxes');
  await control('clear');
});

test('the assessment dialog lists each mapping with its readiness', async () => {
  await control('clear');
  await page.getByRole('button', { name: 'Workloads' }).click();
  await page.getByRole('button', { name: 'Mailboxes', exact: true }).click();
  await page.getByRole('button', { name: 'Migration', exact: true }).click();
  await page.getByRole('button', { name: /Pre-Migration Assessment/ }).click();
  const dialog = page.getByRole('dialog', { name: 'Pre-Migration Assessment' });
  await dialog.getByText('Assessment complete. Review the readiness status below.').waitFor();
  await dialog.getByRole('cell', { name: 'ann@source.example' }).waitFor();
  await dialog.getByRole('cell', { name: 'ann@destination.example' }).waitFor();
  await dialog.getByRole('cell', { name: 'Ready' }).waitFor();
  await shot('assessment');
  await dialog.getByRole('button', { name: 'Close', exact: true }).last().click();

  await control('refuse graph /v1\\.0/users/ann-src/messages 403');
  await page.getByRole('button', { name: /Pre-Migration Assessment/ }).click();
  await dialog.getByRole('cell', { name: 'Error' }).waitFor();
  await dialog.getByText(/403/).waitFor();
  await dialog.getByRole('button', { name: 'Close', exact: true }).last().click();
  await control('clear');
});

test('the About dialog shows the product and closes on OK or beside it', async () => {
  await page.getByRole('button', { name: 'About Talmaris' }).click();
  const about = page.getByRole('dialog', { name: 'About Talmaris' });
  await about.getByText('v1.1.0').waitFor();
  await about.getByText(`© ${new Date().getFullYear()}`, { exact: false }).waitFor();
  await shot('about');
  await about.getByRole('button', { name: 'OK' }).click();
  assert.equal(await about.count(), 0);
  await page.getByRole('button', { name: 'About Talmaris' }).click();
  await page.mouse.click(5, 400);
  assert.equal(await about.count(), 0);
});

test('the manual opens on its introduction and keeps the topic chosen', async () => {
  await page.getByRole('button', { name: 'Help & Support' }).first().click();
  const manual = page.getByRole('dialog', { name: 'Help & Support' });
  await manual.getByRole('heading', { name: /Introduction & Overview|Teams & Chat Messages/ }).waitFor();
  await manual.getByRole('button', { name: 'Planner & Tasks' }).click();
  await manual.getByRole('heading', { name: 'Planner & Tasks Migration' }).waitFor();
  await manual.getByRole('button', { name: 'Close Manual' }).click();
  await page.getByRole('button', { name: 'Help & Support' }).first().click();
  await manual.getByRole('heading', { name: 'Planner & Tasks Migration' }).waitFor();
  await manual.getByRole('button', { name: 'Mailbox Migration' }).click();
  await shot('help-mailbox');
  // Archives and inbox rules are migrated: the exclusions do not list them.
  const exclusions = manual.getByRole('heading', { name: '4. Explicit Exclusions (What is NOT Migrated)' }).locator('xpath=following-sibling::ul[1]');
  assert.doesNotMatch(await exclusions.innerText(), /archive|rules/i);
  await manual.getByRole('button', { name: 'Close Manual' }).click();
});

test("a Power BI report downloads with the source's sign-in, and the dialog exports every report to a folder and imports chosen files", async () => {
  await control('clear');
  await openPreview('Power BI');
  await page.getByText('Sales Summary').waitFor();
  assert.equal(await page.getByRole('button', { name: /Migrate/ }).count(), 0);
  const salesBytes = Buffer.concat([Buffer.from([0x50, 0x4b, 0x03, 0x04]), Buffer.from(' sales summary')]);
  const downloaded = path.join(scratch, 'Downloads', 'Sales Summary.pbix');
  await page.getByRole('button', { name: 'Download Sales Summary' }).click();
  for (let i = 0; i < 100 && !existsSync(downloaded); i += 1) await new Promise((resolve) => setTimeout(resolve, 100));
  assert.deepEqual(readFileSync(downloaded), salesBytes);
  await page.getByRole('button', { name: 'Bulk Upload (.pbix)' }).click();
  const dialog = page.getByRole('dialog', { name: 'Power BI Bulk Export & Import' });
  await dialog.getByText('No .pbix files selected. Click Select File(s) to begin import.').waitFor();
  await dialog.getByRole('radio', { name: 'Source Account' }).check();
  await dialog.getByRole('button', { name: 'Export to Folder' }).click();
  await dialog.getByText(`Starting bulk export of reports to ${exportDir}...`).waitFor();
  await dialog.getByText('Process completed: 1 succeeded, 0 failed.').waitFor({ timeout: 30_000 });
  assert.deepEqual(readFileSync(path.join(exportDir, 'Sales Summary.pbix')), salesBytes);

  await dialog.getByRole('radio', { name: 'Destination Account' }).check();
  await dialog.getByRole('button', { name: 'Select File(s)' }).click();
  await dialog.getByText('2 file(s) selected').waitFor();
  const row = (name) => dialog.getByRole('row').filter({ hasText: name });
  // An import that cannot start (here a sign-in whose expiry is no number) leaves the rows as they
  // were, removable, with the reason in the log.
  const expiresAt = await page.evaluate(() => localStorage.getItem('destExpiresAt'));
  await page.evaluate(() => localStorage.setItem('destExpiresAt', 'soon'));
  await dialog.getByRole('button', { name: 'Start Upload' }).click();
  await dialog.getByText(/Failed to start upload: invalid args `destAuth`/).waitFor();
  await row('Quarterly.pbix').getByText('Pending', { exact: true }).waitFor();
  await row('Broken.pbix').getByRole('button', { name: 'Remove Broken.pbix' }).waitFor();
  assert.equal(await dialog.getByText('Uploading', { exact: true }).count(), 0);
  await page.evaluate((value) => (value === null ? localStorage.removeItem('destExpiresAt') : localStorage.setItem('destExpiresAt', value)), expiresAt);
  await dialog.getByRole('button', { name: 'Start Upload' }).click();
  await dialog.getByText('Process completed: 1 succeeded, 1 failed.').waitFor({ timeout: 60_000 });
  await row('Quarterly.pbix').getByText('Success').waitFor();
  await row('Broken.pbix').getByText('Failed').waitFor();
  await shot('powerbi-bulk');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
});

test("the coexistence script routes mail to the destination tenant's own domain", async () => {
  await openPreview('Coexistence');
  await page.getByText('source.example', { exact: true }).waitFor();
  await page.getByText('Initial Domain').waitFor();
  const download = page.getByRole('button', { name: 'Download Script' });
  await page.waitForFunction(() => [...document.querySelectorAll('button')].some((b) => b.textContent?.includes('Download Script') && !b.disabled));
  await shot('preview-coexistence');
  await download.click();
  for (let i = 0; i < 100 && !existsSync(coexistenceScript); i += 1) await new Promise((resolve) => setTimeout(resolve, 100));
  const script = readFileSync(coexistenceScript, 'utf8');
  assert.ok(script.includes('destination.example'));
  assert.ok(script.includes('source.example'));
  for (let i = 0; i < 100 && !messageBoxes.includes(`Script saved to ${coexistenceScript}`); i += 1) await new Promise((resolve) => setTimeout(resolve, 100));
  assert.ok(messageBoxes.includes(`Script saved to ${coexistenceScript}`));
});

for (const [tile, title, suffix] of [
  ['Power Automate', 'Approve Invoices', '_Flow.zip'],
  ['Power Apps', 'Field Survey', '.zip'],
]) {
  test(`the ${tile} preview lists the source's items and exports one to the downloads folder`, async () => {
    await control('clear');
    await openPreview(tile);
    await page.getByText('Manual Export Required:').waitFor();
    await page.getByText(title, { exact: true }).waitFor();
    assert.equal(await page.getByRole('button', { name: /Migrate/ }).count(), 0);
    await shot(`preview-${tile.replace(/\W+/g, '-').toLowerCase()}`);
    const downloads = path.join(scratch, 'Downloads');
    const before = new Set(readdirSync(downloads));
    const boxes = messageBoxes.length;
    await page.getByRole('button', { name: `Download ${title}` }).click();
    let saved = [];
    for (let i = 0; i < 100 && saved.length === 0; i += 1) {
      saved = readdirSync(downloads).filter((name) => !before.has(name) && name.endsWith(suffix));
      if (saved.length === 0) await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.equal(saved.length, 1);
    assert.ok(readFileSync(path.join(downloads, saved[0]), 'utf8').includes(title));
    assert.deepEqual(messageBoxes.slice(boxes), []);
  });
}

test('the public folders preview shows what the listing answered, an unmet requirement as an error', async () => {
  await control('clear');
  // Without a mapping there is no mailbox to read the folders through.
  await openPreview('Public Folders');
  const mapping = await page.evaluate(() => localStorage.getItem('migrationMappings'));
  await page.evaluate(() => localStorage.removeItem('migrationMappings'));
  await reopenPreview();
  await page.getByText('Migration Method Comparison').waitFor();
  await page.getByText('Scanning Public Folders via EWS...').waitFor({ state: 'detached', timeout: 60_000 });
  await page.getByText('Public Folders Found (1)').waitFor();
  const card = page.getByRole('alert').filter({ hasText: 'Admin Email Required' });
  await card.filter({ hasText: 'Could not resolve admin email for EWS bind' }).first().waitFor();
  await shot('preview-public-folders');
  await page.getByPlaceholder('Search folders...').fill('NOTHING LIKE IT');
  await page.getByText('No public folders found matching your search.').waitFor();
  await page.getByText('Public Folders Found (1)').waitFor();
  if (mapping !== null) await page.evaluate((value) => localStorage.setItem('migrationMappings', value), mapping);
});

test('a refused mail-folder listing is shown in place of the folders', async () => {
  await control('clear');
  await control('refuse graph /v1\\.0/me/mailFolders 403');
  await openPreview('Mailboxes');
  await page.getByRole('alert').filter({ hasText: /403/ }).first().waitFor();
  await shot('preview-mail-folders-refused');
  await control('clear');
});

test('a side whose sign-in runs out within five minutes is offered the sign-in again', async () => {
  await page.evaluate(() => localStorage.setItem('sourceExpiresAt', String(Math.floor(Date.now() / 1000) + 120)));
  await page.getByRole('button', { name: 'Connect Source' }).click();
  await page.getByText('Your sign-in has expired. Please sign in again.').waitFor();
  await page.getByRole('button', { name: 'Sign in with Microsoft' }).waitFor();
  assert.equal(await page.getByText('Successfully Connected').count(), 0);
  await shot('source-expired');
});

test('Return from a device code shows the sign-in methods again with the manual setup as typed', async () => {
  await chooseAccount();
  await page.getByLabel('Tenant ID').fill('typed-tenant');
  await page.getByRole('button', { name: 'Sign in with Microsoft' }).click();
  await page.getByText('Waiting for you to sign in...').waitFor();
  await page.getByRole('button', { name: 'Return' }).click();
  await page.getByRole('button', { name: 'Sign in with Microsoft' }).waitFor();
  assert.equal(await page.getByLabel('Tenant ID').inputValue(), 'typed-tenant');
  assert.equal(await page.getByText('Waiting for you to sign in...').count(), 0);
  assert.equal(await page.getByRole('alert').count(), 0);
});

test('the public-folder preview with a mapping shows no error of its own request', async () => {
  await control('clear');
  await openMapping('Public Folders', 'Map Public Folders');
  await page.getByRole('button', { name: /Auto Map/ }).click();
  await page.getByText('Mapped', { exact: true }).first().waitFor();
  await page.getByRole('button', { name: /Next/ }).click();
  await page.getByRole('heading', { name: 'Migration Settings' }).waitFor();
  await page.getByRole('button', { name: 'Data Preview' }).click();
  await page.getByText('Migration Method Comparison').waitFor();
  await page.getByText('Scanning Public Folders via EWS...').waitFor({ state: 'detached', timeout: 60_000 });
  await page.getByText('Fetching Live Data...').waitFor({ state: 'detached' });
  // The panel's request carried the mapped mailbox: what it lacks now is the Exchange Online sign-in.
  await page.getByRole('alert').filter({ hasText: 'Authentication Required' }).first().waitFor();
  assert.equal(await page.getByText(/Admin Email Required|Could not resolve admin email/).count(), 0);
  await shot('preview-public-folders-mapped');
});

test('a script saved from the browser lands in the download folder, and the page says where', async () => {
  await openPreview('Users & Groups');
  const saved = path.join(scratch, 'Downloads', 'Migrate-DistributionLists.ps1');
  const said = `DL script saved to ${saved}`;
  // No scripted dialog answer is left: the page asks for the path itself, proposing the file name.
  await page.getByRole('button', { name: 'Download DL Script' }).click();
  for (let i = 0; i < 100 && !messageBoxes.includes(said); i += 1) await new Promise((resolve) => setTimeout(resolve, 100));
  assert.ok(messageBoxes.includes(said), messageBoxes.join('\n'));
  assert.ok(readFileSync(saved, 'utf8').includes('Distribution'));
  assert.ok(!existsSync(path.join(process.cwd(), 'Migrate-DistributionLists.ps1')));
});
