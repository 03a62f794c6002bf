import { AlertCircle, ArrowLeft, ArrowRight, CheckCircle2, Clock, Copy, Globe, Info, Loader2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import AccountTypePrompt from '../components/AccountTypePrompt';
import FooterBar, { primaryButton, secondaryButton } from '../components/FooterBar';
import MigrationModesDialog from '../components/MigrationModesDialog';
import { invoke } from '../lib/ipc';
import {
  accountTypeKey,
  clearSide,
  local,
  present,
  readCredential,
  session,
  sideExpired,
  type Side,
} from '../lib/pageState';
import {
  cancelSignIns,
  onPollOutcome,
  pollDeviceCode,
  publicClientIds,
  signInWithClientSecret,
  type DeviceCodeResult,
} from '../lib/signIn';
import { accentClasses, genericCard, workloadCards } from '../lib/workloads';

const expiredText = 'Your sign-in has expired. Please sign in again.';
const noKeyringText = 'Sign-ins will not be remembered: no system keyring is available.';

interface WorkloadStats {
  items: string;
  size: string;
}

// One side's connection screen: account type, device-code or client-secret sign-in, the
// connected state and Sign Out. The source side also sets the tenant mode; the destination side
// shows the chosen workload's figures.
export default function ConnectTenantScreen({ side }: { side: Side }) {
  const navigate = useNavigate();
  const source = side === 'source';
  const [form, setForm] = useState({ tenantId: '', clientId: '', clientSecret: '' });
  const [connected, setConnected] = useState(false);
  const [expired, setExpired] = useState(false);
  const [persistent, setPersistent] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [code, setCode] = useState<DeviceCodeResult | null>(null);
  const [accountType, setAccountType] = useState(session.get(accountTypeKey(side)));
  const [promptOpen, setPromptOpen] = useState(true);
  const [sameTenant, setSameTenant] = useState(local.get('isSameTenant') === 'true');
  const [modesOpen, setModesOpen] = useState(false);
  const [stats, setStats] = useState<WorkloadStats | null>(null);
  const [statsLoading, setStatsLoading] = useState(false);
  const live = useRef(true);
  const personal = accountType === 'personal';
  const workload = local.get('migrationType');
  const card = (workload !== null && workloadCards[workload]) || genericCard;

  const refreshConnected = async () => {
    const read = await readCredential(side, 'AuthToken');
    if (!live.current) return;
    setPersistent(read.persistent);
    const hasToken = present(read.value);
    const stale = hasToken && sideExpired(side);
    setConnected(hasToken && !stale);
    setExpired(stale);
  };

  useEffect(() => {
    live.current = true;
    refreshConnected().catch((reason) => setError(String(reason)));
    const stop = onPollOutcome(side, (outcome) => {
      if (!live.current) return;
      setCode(null);
      if (outcome.kind === 'connected') refreshConnected().catch((reason) => setError(String(reason)));
      else setError(outcome.message);
    });
    if (!source) {
      readCredential('source', 'AuthToken')
        .then((read) => {
          if (!present(read.value)) {
            setStats({ items: 'Unknown', size: 'Unknown' });
            return;
          }
          setStatsLoading(true);
          return invoke<WorkloadStats>('fetch_workload_stats', {
            workload: workload ?? 'mailboxes',
            token: read.value,
            isPersonal: session.get('accountType') === 'personal',
          })
            .then((answer) => live.current && setStats(answer))
            .catch((reason) => {
              console.error(reason);
              if (live.current) setStats({ items: 'Unknown', size: 'Unknown' });
            })
            .finally(() => live.current && setStatsLoading(false));
        })
        .catch((reason) => console.error(reason));
    }
    return () => {
      live.current = false;
      stop();
    };
    // Runs once per opening of the screen.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const chooseAccountType = (type: 'personal' | 'business') => {
    setAccountType(type);
    session.set(accountTypeKey(side), type);
    if (source && type === 'personal') {
      setSameTenant(false);
      local.set('isSameTenant', 'false');
      window.dispatchEvent(new Event('tenantModeChanged'));
    }
    setPromptOpen(false);
  };

  const chooseMode = (same: boolean) => {
    setSameTenant(same);
    local.set('isSameTenant', same ? 'true' : 'false');
    window.dispatchEvent(new Event('tenantModeChanged'));
  };

  const signInWithMicrosoft = async () => {
    setBusy(true);
    setError('');
    cancelSignIns(side);
    try {
      const ids = await publicClientIds();
      const clientId = personal ? ids.personal : ids.business;
      const tenantId = personal ? 'consumers' : 'organizations';
      const answer = await invoke<DeviceCodeResult>('get_device_code', { clientId, tenantId });
      if (!live.current) return;
      setCode(answer);
      pollDeviceCode(side, clientId, tenantId, answer);
    } catch (reason) {
      if (live.current) setError(String(reason));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const connectManually = async () => {
    if (form.tenantId === '' || form.clientId === '' || form.clientSecret === '') {
      setError('Please fill in all fields.');
      return;
    }
    setBusy(true);
    setError('');
    try {
      const failure = await signInWithClientSecret(side, form.tenantId, form.clientId, form.clientSecret);
      if (!live.current) return;
      if (failure !== null) setError(failure);
      else await refreshConnected();
    } catch (reason) {
      if (live.current) setError(String(reason));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const returnToChoices = () => {
    cancelSignIns(side);
    setCode(null);
    setError('');
  };

  // The side shows as signed out once its keys are gone.
  const signOut = async () => {
    cancelSignIns(side);
    setBusy(true);
    const failure = await clearSide(side).then(
      () => '',
      (reason) => String(reason),
    );
    if (!live.current) return;
    setBusy(false);
    setConnected(false);
    setExpired(false);
    setForm({ tenantId: '', clientId: '', clientSecret: '' });
    setError(failure);
  };

  const title = source
    ? `Connect ${personal ? 'Account' : sameTenant ? 'Tenant' : 'Source Tenant'}`
    : 'Connect Destination Tenant';
  const line = source
    ? `Authenticate the environment you are migrating ${personal ? 'from' : sameTenant ? 'within' : 'from'}.`
    : 'Authenticate the environment you are migrating to.';
  const figure = (caption: string, value: string | undefined) => (
    <div>
      <div className="text-[10px] font-semibold uppercase tracking-wider text-slate-400">{caption}</div>
      <div className="text-sm font-semibold text-slate-800">
        {statsLoading ? <Loader2 size={14} className="animate-spin" aria-label="Loading" /> : (value ?? 'Unknown')}
      </div>
    </div>
  );
  const field = (label: string, key: keyof typeof form, placeholder: string, type = 'text') => (
    <label className="block text-xs font-medium text-slate-600">
      {label}
      <input
        type={type}
        value={form[key]}
        disabled={busy}
        placeholder={placeholder}
        onChange={(event) => setForm({ ...form, [key]: event.target.value })}
        className="mt-1 w-full rounded-md border border-slate-300 px-3 py-2 text-sm text-slate-800 disabled:bg-slate-100"
      />
    </label>
  );

  return (
    <div className="relative flex h-full flex-col">
      {promptOpen && (
        <AccountTypePrompt
          heading={source ? 'Select Account Type' : 'Select Destination Account Type'}
          line={source ? 'What type of account are you migrating?' : 'What type of account are you migrating to?'}
          onChoose={chooseAccountType}
        />
      )}
      <div className="flex-1 overflow-y-auto px-6 py-6">
        <div className="mx-auto max-w-lg">
          {source && !personal && (
            <div className="mb-4 flex items-center justify-center gap-5 text-sm text-slate-700">
              <label className="flex items-center gap-1.5">
                <input type="radio" name="tenant-mode" checked={!sameTenant} onChange={() => chooseMode(false)} />
                Cross-Tenant Migration
              </label>
              <label className="flex items-center gap-1.5">
                <input type="radio" name="tenant-mode" checked={sameTenant} onChange={() => chooseMode(true)} />
                Same-Tenant Restructuring
              </label>
              <button
                type="button"
                title="What is this?"
                aria-label="What is this?"
                onClick={() => setModesOpen(true)}
                className="rounded-full p-1 text-slate-500 hover:bg-slate-200"
              >
                <Info size={14} />
              </button>
            </div>
          )}
          <div className="mb-4 flex flex-col items-center text-center">
            <img src="office365.svg" alt="" className="mb-2 h-12 w-12" />
            <h1 className="text-2xl font-bold text-slate-900">{title}</h1>
            <p className="text-sm text-slate-500">{line}</p>
          </div>
          {source && !personal && (
            <p className="mb-4 rounded-md bg-blue-50 p-3 text-xs text-blue-900">
              <b>Note:</b> To migrate advanced workloads like <b>Power BI, Intune, or Security</b>, you must use the{' '}
              <b>Manual Setup</b> method below.
            </p>
          )}
          {!persistent && <p className="mb-3 text-center text-xs text-amber-700">{noKeyringText}</p>}
          <div className="rounded-xl border border-slate-200 bg-white p-6 shadow-sm">
            {connected ? (
              <div className="flex flex-col items-center gap-2 text-center">
                <CheckCircle2 size={40} className="text-green-600" />
                <div className="text-lg font-semibold text-slate-900">Successfully Connected</div>
                <p className="text-sm text-slate-500">
                  {source
                    ? 'Your Source Microsoft 365 environment is authenticated and ready.'
                    : 'Destination environment is ready for migration.'}
                </p>
                {!source && (
                  <div className="my-2 w-full space-y-3 text-left">
                    <div className="rounded-lg border border-slate-200 p-3">
                      <div className="mb-2 text-[10px] font-semibold uppercase tracking-wider text-slate-400">Migration Path</div>
                      <div className="flex items-center justify-between gap-2 text-xs text-slate-600">
                        <span className="flex items-center gap-1.5"><img src="office365.svg" alt="" className="h-6 w-6" />Source</span>
                        <span className="relative flex-1 border-t-2 border-dashed border-slate-300">
                          <ArrowRight size={14} className="absolute -right-2 -top-2 text-slate-400" />
                        </span>
                        <span className="flex items-center gap-1.5"><img src="office365.svg" alt="" className="h-6 w-6" />Destination</span>
                      </div>
                    </div>
                    <div className="rounded-lg border border-slate-200 p-3">
                      <div className="text-[10px] font-semibold uppercase tracking-wider text-slate-400">Data to Migrate</div>
                      <div className={`mb-2 font-semibold ${accentClasses[card.colour].text}`}>{card.name}</div>
                      <div className="grid grid-cols-2 gap-2">
                        {figure('Quantity', stats?.items)}
                        {figure('Est. Size', stats?.size)}
                      </div>
                    </div>
                  </div>
                )}
                <button type="button" onClick={signOut} className={`${secondaryButton} w-full justify-center`}>
                  Sign Out
                </button>
              </div>
            ) : code ? (
              <div className="flex flex-col items-center gap-4">
                <div className="flex items-center gap-2">
                  <span className="font-mono text-3xl font-bold tracking-[0.3em] text-slate-900">{code.user_code}</span>
                  <button
                    type="button"
                    title="Copy Code"
                    aria-label="Copy Code"
                    onClick={() => navigator.clipboard.writeText(code.user_code).catch((reason) => console.error(reason))}
                    className="rounded p-1.5 text-slate-500 hover:bg-slate-100"
                  >
                    <Copy size={16} />
                  </button>
                </div>
                <ol className="w-full space-y-2 text-sm text-slate-600">
                  <li className="flex items-center gap-2">
                    <Globe size={16} /> Go to{' '}
                    <a href={code.verification_uri} target="_blank" rel="noreferrer" className="text-blue-600 underline">
                      {code.verification_uri.replace(/^https?:\/\//, '')}
                    </a>
                  </li>
                  <li className="flex items-center gap-2">
                    <Clock size={16} /> Enter the code to sign in
                  </li>
                  <li className="flex items-center gap-2">
                    <Loader2 size={16} className="animate-spin" /> Waiting for you to sign in...
                  </li>
                </ol>
                <button type="button" onClick={returnToChoices} className={secondaryButton}>
                  <ArrowLeft size={14} /> Return
                </button>
              </div>
            ) : (
              <div className="space-y-4">
                {expired && <p className="text-center text-sm text-amber-700">{expiredText}</p>}
                <button
                  type="button"
                  disabled={busy}
                  onClick={signInWithMicrosoft}
                  className={`${secondaryButton} w-full justify-center`}
                >
                  {busy ? <Loader2 size={16} className="animate-spin" /> : <img src="microsoft.svg" alt="" className="h-4 w-4" />}
                  Sign in with Microsoft
                </button>
                {!personal && (
                  <>
                    <div className="flex items-center gap-2 text-[10px] font-semibold uppercase tracking-wider text-slate-400">
                      <span className="h-px flex-1 bg-slate-200" />
                      Or Manual Setup
                      <span className="h-px flex-1 bg-slate-200" />
                    </div>
                    {field('Tenant ID', 'tenantId', 'e.g. contoso.onmicrosoft.com')}
                    {field('Client ID (App ID)', 'clientId', '00000000-0000-0000-0000')}
                    {field('Client Secret', 'clientSecret', '••••••••••••••••', 'password')}
                  </>
                )}
                {error !== '' && (
                  <div role="alert" className="flex items-start gap-2 text-sm text-red-600">
                    <AlertCircle size={16} className="mt-0.5 shrink-0" />
                    <span className="break-all">{error}</span>
                  </div>
                )}
                {!personal && (
                  <div className="flex justify-end">
                    <button type="button" disabled={busy} onClick={connectManually} className={primaryButton}>
                      {busy && !code && <Loader2 size={14} className="animate-spin" />}
                      Connect
                    </button>
                  </div>
                )}
              </div>
            )}
          </div>
        </div>
      </div>
      <FooterBar
        left={
          !source && (
            <button type="button" onClick={() => navigate('/preview')} className={secondaryButton}>
              <ArrowLeft size={14} /> Back
            </button>
          )
        }
        right={
          <button
            type="button"
            disabled={!connected}
            onClick={() => navigate(source ? '/screen1' : '/screen2')}
            className={primaryButton}
          >
            {source ? 'Next' : 'Map Users'} <ArrowRight size={14} />
          </button>
        }
      />
      {source && <MigrationModesDialog isOpen={modesOpen} onClose={() => setModesOpen(false)} />}
    </div>
  );
}
