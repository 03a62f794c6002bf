import { AlertTriangle, ArrowLeft, ClipboardCheck, Download, Loader2, Play } from 'lucide-react';
import { useState } from 'react';
import type { ReactNode } from 'react';
import { useNavigate } from 'react-router';
import FooterBar, { primaryButton, secondaryButton } from '../components/FooterBar';
import PreMigrationAssessmentDialog from '../components/PreMigrationAssessmentDialog';
import { workloadTitle } from '../lib/format';
import { invoke } from '../lib/ipc';
import type { RunningMigration } from '../lib/liveRun';
import { local, workloadKey } from '../lib/pageState';
import { usePolling } from '../lib/polling';
import { message, saveFile } from '../lib/shell';

export interface MigrationConfig {
  deltaMigration: boolean;
  itemsToMigrate: string[];
  folderExclusions: string;
  dateFrom: string;
  dateTo: string;
  processingOptions: string[];
  contentToMigrate: string[];
  modifiedDateFilter: string;
  versionHistory: string;
  extensionFilters: string;
  concurrentThreads: string;
  errorThreshold: string;
  migrateSecurityBaselines: boolean;
}

export const defaultConfig = (): MigrationConfig => ({
  deltaMigration: true,
  itemsToMigrate: ['Mails', 'Calendars', 'Contacts', 'Tasks', 'Notes', 'Rules & Permissions'],
  folderExclusions: '',
  dateFrom: '',
  dateTo: '',
  processingOptions: ['Maintain folder hierarchy'],
  contentToMigrate: ['Document Libraries & Files', 'Folder Structure & Hierarchy', 'Item Level Permissions'],
  modifiedDateFilter: 'Migrate All Files',
  versionHistory: 'Latest Version Only',
  extensionFilters: '',
  concurrentThreads: 'Standard (Recommended)',
  errorThreshold: 'Stop after 100 errors',
  migrateSecurityBaselines: false,
});

type ListKey = 'itemsToMigrate' | 'processingOptions' | 'contentToMigrate';

// Checking appends the text; unchecking removes every occurrence of it.
export function toggleListText(list: string[], text: string, checked: boolean): string[] {
  return checked ? [...list, text] : list.filter((entry) => entry !== text);
}

function Section(props: { title: string; children: ReactNode }) {
  return (
    <section className="rounded-lg border border-slate-200 bg-white p-4">
      <h2 className="mb-3 text-sm font-semibold text-slate-800">{props.title}</h2>
      <div className="space-y-2">{props.children}</div>
    </section>
  );
}

function Check(props: { label: string; checked: boolean; onChange: (checked: boolean) => void; extra?: ReactNode }) {
  return (
    <label className="flex items-center gap-2 text-sm text-slate-700">
      <input type="checkbox" checked={props.checked} onChange={(event) => props.onChange(event.target.checked)} />
      {props.label}
      {props.extra}
    </label>
  );
}

// A check box bound to nothing: it can be changed while the screen is shown and is not stored.
function LooseCheck({ label, initial = true }: { label: string; initial?: boolean }) {
  const [checked, setChecked] = useState(initial);
  return <Check label={label} checked={checked} onChange={setChecked} />;
}

function Choice(props: { label: string; value?: string; options: string[]; onChange?: (value: string) => void }) {
  const [loose, setLoose] = useState(props.options[0]);
  return (
    <label className="block text-sm text-slate-700">
      {props.label}
      <select
        value={props.value ?? loose}
        onChange={(event) => (props.onChange ?? setLoose)(event.target.value)}
        className="mt-1 w-full rounded-md border border-slate-300 bg-white px-2 py-1.5 text-sm"
      >
        {props.options.map((option) => (
          <option key={option}>{option}</option>
        ))}
      </select>
    </label>
  );
}

// Sections of workloads whose controls are bound to nothing: [title, [label, initially checked]].
const looseSections: Record<string, [string, [string, boolean][]][]> = {
  powerbi: [
    ['Power BI Components', [['Workspaces', true], ['Reports & Dashboards', true], ['Datasets & Dataflows', true], ['Semantic Models', true]]],
    ['Permissions & Config', [['Migrate Workspace Roles/Permissions', true], ['Retain Refresh Schedules', true]]],
    ['Processing Options', [['Remove duplicates', true], ['Skip empty workspaces', false], ['Overwrite existing datasets', false]]],
  ],
  planner: [
    ['Planner Data', [['Plans & Buckets', true], ['Tasks & Assignments', true], ['Due Dates & Labels', true], ['Checklists', true]]],
    ['Task Details', [['Migrate Comments History', true], ['Migrate Task Attachments', true]]],
    ['Processing Options', [['Remove duplicates', true], ['Skip completed tasks', false], ['Skip empty buckets', false]]],
  ],
  intune: [
    ['Intune Configuration', [['Device Policies', true], ['Compliance Policies', true], ['Configuration Profiles', true], ['App Protection Policies', true]]],
    ['Processing Options', [['Remove duplicates', true], ['Skip unassigned policies', false]]],
  ],
  power_automate: [
    ['Flows', [['Cloud Flows', true], ['Desktop Flows', true], ['Custom Connectors', true]]],
    ['Flow Configuration', [['Migrate Run History (last 30 days)', true], ['Migrate Environment Variables', true]]],
    ['Processing Options', [['Remove duplicates', true], ['Skip disabled flows', false], ['Leave flows turned off', false]]],
  ],
  power_apps: [
    ['Applications', [['Canvas Apps', true], ['Model-driven Apps', true], ['Component Libraries', true], ['Custom APIs', true]]],
    ['Sharing & Access', [['Migrate App Sharing Settings', true], ['Migrate Role Assignments', true]]],
    ['Processing Options', [['Remove duplicates', true], ['Skip unpublished versions', false]]],
  ],
  security: [
    ['Compliance Policies', [['DLP Policies', true], ['Retention Policies', true], ['Sensitivity Labels', true], ['Information Barriers', true]]],
    ['Audits & Discovery', [['Migrate eDiscovery Cases', true], ['Migrate Audit Logs (Slower)', false]]],
    ['Processing Options', [['Remove duplicates', true], ['Skip inactive policies', false]]],
  ],
  coexistence: [
    ['Coexistence Sync', [['Calendar Free/Busy Sync', true], ['Global Address List (GAL) Sync', true], ['Contact Sync', true], ['Mail Routing Configuration', true]]],
  ],
};

// Route "/screen3": the options of the coming run.
export default function MigrationSettingsScreen() {
  const navigate = useNavigate();
  const [workload] = useState(workloadKey);
  const [config, setConfig] = useState(defaultConfig);
  const [assessing, setAssessing] = useState(false);
  // The run going on in the core, asked again every 3 seconds: the core runs one at a time.
  const [running, setRunning] = useState<RunningMigration | null>(null);

  usePolling(() => invoke<RunningMigration | null>('get_running_migration').then(setRunning), 3000);

  const set = <K extends keyof MigrationConfig>(key: K, value: MigrationConfig[K]) =>
    setConfig((current) => ({ ...current, [key]: value }));
  const listBox = (key: ListKey, label: string) => (
    <Check
      key={label}
      label={label}
      checked={config[key].includes(label)}
      onChange={(checked) => setConfig((current) => ({ ...current, [key]: toggleListText(current[key], label, checked) }))}
    />
  );
  const text = (key: 'folderExclusions' | 'extensionFilters', hint: string) => (
    <input
      value={config[key]}
      placeholder={hint}
      onChange={(event) => set(key, event.target.value)}
      className="w-full rounded-md border border-slate-300 px-2 py-1.5 text-sm"
    />
  );
  const date = (key: 'dateFrom' | 'dateTo', label: string) => (
    <label className="block text-sm text-slate-700">
      {label}
      <input
        type="date"
        value={config[key]}
        onChange={(event) => set(key, event.target.value)}
        className="mt-1 w-full rounded-md border border-slate-300 px-2 py-1.5 text-sm"
      />
    </label>
  );

  const downloadSignatureScript = async () => {
    try {
      const path = await saveFile({
        defaultPath: 'Talmaris_Migrate_Signatures.ps1',
        filters: [{ name: 'PowerShell Script', extensions: ['ps1'] }],
      });
      if (path === null) return;
      const answer = await invoke<{ success: boolean; message: string }>('export_signature_script', { savePath: path });
      await message(answer.success ? answer.message : `Failed: ${answer.message}`);
    } catch (reason) {
      await message(`Error: ${String(reason)}`);
    }
  };

  const sections: ReactNode[] = [];
  const drive = workload === 'onedrive' || workload === 'sharepoint' || workload === 'public_folders';
  if (workload === 'mailboxes') {
    sections.push(
      <Section key="items" title="Items to Migrate">
        {['Mails', 'Calendars', 'Contacts', 'Tasks', 'Notes', 'Rules & Permissions'].map((label) => listBox('itemsToMigrate', label))}
        <div className="flex items-center justify-between border-t border-slate-100 pt-2 text-xs text-slate-500">
          Signatures require a local script
          <button type="button" onClick={downloadSignatureScript} className={secondaryButton}>
            <Download size={14} /> Download Script
          </button>
        </div>
      </Section>,
      <Section key="exclusions" title="Folder Exclusions">
        <p className="text-xs text-slate-500">Exclude specific folders from migration.</p>
        {text('folderExclusions', 'e.g. Junk Email, Deleted Items')}
      </Section>,
    );
  }
  if (workload === 'mailboxes' || workload === 'group_mailboxes') {
    sections.push(
      <Section key="dates" title="Date Range Filter">
        {date('dateFrom', 'From Date')}
        {date('dateTo', 'To Date')}
      </Section>,
    );
  }
  if (workload === 'mailboxes') {
    sections.push(
      <Section key="processing" title="Processing Options">
        {['Migrate without attachments', 'Remove duplicates', 'Maintain folder hierarchy', 'Remove empty folders'].map((label) =>
          listBox('processingOptions', label),
        )}
      </Section>,
    );
  }
  if (workload === 'group_mailboxes') {
    sections.push(
      <Section key="content" title="Content to Migrate">
        {['Migrate Group Conversations', 'Migrate Group Calendar'].map((label) => listBox('contentToMigrate', label))}
      </Section>,
    );
  }
  if (drive) {
    const content = ['Document Libraries & Files', ...(workload === 'sharepoint' ? ['Generic Lists & Items'] : []), 'Folder Structure & Hierarchy', 'Item Level Permissions'];
    sections.push(
      <Section key="content" title="Content to Migrate">
        {content.map((label) => listBox('contentToMigrate', label))}
      </Section>,
      <Section key="modified" title="Modified Date Filter">
        <Choice
          label="Modified Date Filter"
          value={config.modifiedDateFilter}
          options={['Migrate All Files', 'Modified in last 30 days', 'Modified in last 6 months', 'Modified in last 1 year']}
          onChange={(value) => set('modifiedDateFilter', value)}
        />
      </Section>,
      <Section key="versions" title="Version History">
        {['Latest Version Only', 'All Versions'].map((label) => (
          <label key={label} className="flex items-center gap-2 text-sm text-slate-700">
            <input type="radio" name="version-history" checked={config.versionHistory === label} onChange={() => set('versionHistory', label)} />
            {label}
          </label>
        ))}
      </Section>,
      <Section key="extensions" title="Extension Filters">
        <p className="text-xs text-slate-500">Exclude file types from migration.</p>
        {text('extensionFilters', 'e.g. .mp4, .exe')}
      </Section>,
      <Section key="processing" title="Processing Options">
        {['Remove duplicates', 'Maintain folder hierarchy', 'Remove empty folders', 'Skip disabled/archived sites'].map((label) =>
          listBox('processingOptions', label),
        )}
      </Section>,
    );
  }
  if (workload === 'teams') {
    sections.push(
      <Section key="channels" title="Teams & Channels">
        {['Standard Channels', 'Private Channels', 'Shared Channels', 'Team Permissions'].map((label) => listBox('itemsToMigrate', label))}
      </Section>,
      <Section key="associated" title="Associated Content">
        {['Chat & Conversations History', 'Files & Tabs', 'Planner & Tasks integration'].map((label) => listBox('contentToMigrate', label))}
      </Section>,
      <Section key="processing" title="Processing Options">
        {['Remove duplicates', 'Skip empty channels', 'Migrate archived teams', 'Maintain channel hierarchy'].map((label) =>
          listBox('processingOptions', label),
        )}
      </Section>,
    );
  }
  if (workload === 'users_groups') {
    sections.push(
      <Section key="identities" title="Identities">
        {['User Accounts', 'M365 Groups', 'Security Groups', 'Distribution Lists', 'Shared Mailboxes'].map((label) => listBox('itemsToMigrate', label))}
      </Section>,
      <Section key="identity-settings" title="Identity Settings">
        <Choice label="Password Generation" options={['Generate Random Passwords', 'Keep Source Passwords (if possible)', 'Use Default Password']} />
        <LooseCheck label="Migrate License Assignments" />
      </Section>,
      <Section key="processing" title="Processing Options">
        <LooseCheck label="Remove duplicates (skip existing)" />
        <LooseCheck label="Skip disabled accounts" initial={false} />
        <LooseCheck label="Migrate guest users" initial={false} />
      </Section>,
    );
  }
  for (const [title, boxes] of looseSections[workload] ?? []) {
    sections.push(
      <Section key={title} title={title}>
        {boxes.map(([label, initial]) => (
          <LooseCheck key={label} label={label} initial={initial} />
        ))}
      </Section>,
    );
    if (workload === 'intune' && title === 'Intune Configuration') {
      sections.push(
        <Section key="scopes" title="Security & Scopes">
          <Check
            label="Migrate Security Baselines (Beta API)"
            checked={config.migrateSecurityBaselines}
            onChange={(checked) => set('migrateSecurityBaselines', checked)}
            extra={
              <span title="Warning: Security Baselines use Beta APIs and rely on template matching across tenants, which can be unstable.">
                <AlertTriangle size={14} className="text-amber-500" />
              </span>
            }
          />
          <LooseCheck label="Migrate Conditional Access Rules" />
        </Section>,
      );
    }
  }
  if (workload === 'coexistence') {
    sections.push(
      <Section key="frequency" title="Sync Frequency">
        <Choice label="Calendar Polling Interval" options={['Every 15 Minutes', 'Every 30 Minutes', 'Hourly', 'Daily']} />
        <Choice label="GAL Sync Schedule" options={['Daily at Midnight', 'Every 12 Hours', 'Every 6 Hours']} />
      </Section>,
    );
  }

  // While a run is going, Start leads to its live view: the core would refuse a second run, and
  // this screen's options are kept for the next one.
  const start = async () => {
    const now = await invoke<RunningMigration | null>('get_running_migration').catch(() => running);
    if (now !== null) {
      navigate('/screen4');
      return;
    }
    local.set('migrationConfig', JSON.stringify(config));
    navigate('/screen4', { state: { start: true } });
  };

  return (
    <div className="flex h-full flex-col">
      <div className="border-b border-slate-200 bg-white px-6 py-4">
        <h1 className="text-xl font-bold text-slate-900">Migration Settings</h1>
        <p className="text-sm text-slate-500">{`Configure advanced filters, rules, and parameters for ${workloadTitle(workload)}.`}</p>
      </div>
      <div className="flex-1 space-y-4 overflow-y-auto p-6">
        {running !== null && (
          <div role="status" className="flex items-center gap-2 rounded-lg border border-blue-200 bg-blue-50 p-3 text-sm text-blue-900">
            <Loader2 size={16} className="shrink-0 animate-spin" />
            A migration is already running. Start Migration opens its live view; a new run can start once it has ended.
          </div>
        )}
        <div className="flex items-center justify-between rounded-lg border border-slate-200 bg-white p-4">
          <div>
            <div className="text-sm font-semibold text-slate-800">Delta Migration (Skip Previously Migrated Items)</div>
            <div className="text-xs text-slate-500">Prevent duplicating items that were already migrated in past runs.</div>
          </div>
          <input
            type="checkbox"
            role="switch"
            aria-label="Delta Migration (Skip Previously Migrated Items)"
            checked={config.deltaMigration}
            onChange={(event) => set('deltaMigration', event.target.checked)}
            className="h-5 w-9"
          />
        </div>
        <div className="grid grid-cols-2 gap-4">{sections}</div>
        <Section title="Advanced Settings">
          <div className="grid grid-cols-2 gap-4">
            <Choice
              label="Concurrent Threads"
              value={config.concurrentThreads}
              options={['Standard (Recommended)', 'High Performance', 'Maximum (Aggressive)']}
              onChange={(value) => set('concurrentThreads', value)}
            />
            <Choice
              label="Error Threshold"
              value={config.errorThreshold}
              options={['Stop after 100 errors', 'Stop after 500 errors', 'Never stop (Ignore errors)']}
              onChange={(value) => set('errorThreshold', value)}
            />
          </div>
        </Section>
      </div>
      <PreMigrationAssessmentDialog isOpen={assessing} onClose={() => setAssessing(false)} workload={workload} />
      <FooterBar
        left={
          <button type="button" onClick={() => navigate('/screen2')} className={secondaryButton}>
            <ArrowLeft size={14} />
            {' Back'}
          </button>
        }
        right={
          <>
            <button
              type="button"
              onClick={() => setAssessing(true)}
              className={secondaryButton}
            >
              <ClipboardCheck size={14} />
              {' Pre-Migration Assessment'}
            </button>
            <button type="button" onClick={start} className={primaryButton}>
              <Play size={14} /> Start Migration
            </button>
          </>
        }
      />
    </div>
  );
}
