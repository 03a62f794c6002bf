import { AlertCircle, Loader2 } from 'lucide-react';
import { useState } from 'react';
import { primaryButton, secondaryButton } from '../../components/FooterBar';
import { useMounted } from '../../lib/mounted';
import type { Side } from '../../lib/pageState';
import { signInWithClientSecret } from '../../lib/signIn';
import { DeviceCodeSteps, useDeviceCodeSignIn } from './deviceCode';

const expiredText = 'Your sign-in has expired. Please sign in again.';

interface ManualSetup {
  tenantId: string;
  clientId: string;
  clientSecret: string;
}

function ManualSetupField(props: {
  label: string;
  value: string;
  placeholder: string;
  type?: 'text' | 'password';
  disabled: boolean;
  onChange: (value: string) => void;
}) {
  return (
    <label className="block text-xs font-medium text-slate-600">
      {props.label}
      <input
        type={props.type ?? 'text'}
        value={props.value}
        disabled={props.disabled}
        placeholder={props.placeholder}
        onChange={(event) => props.onChange(event.target.value)}
        className="mt-1 w-full rounded-md border border-slate-300 px-3 py-2 text-sm text-slate-800 disabled:bg-slate-100"
      />
    </label>
  );
}

// The ways a side that is not connected signs in: "Sign in with Microsoft" by device code, and for
// business accounts the manual setup by client secret. The fields keep their text while a code is
// shown; the screen's one error line shows what failed.
export default function SignInMethods(props: {
  side: Side;
  personal: boolean;
  expired: boolean;
  error: string;
  showError: (text: string) => void;
  onSignedIn: () => Promise<void>;
}) {
  const { side, showError } = props;
  const mounted = useMounted();
  const [busy, setBusy] = useState(false);
  const [form, setForm] = useState<ManualSetup>({ tenantId: '', clientId: '', clientSecret: '' });
  const deviceCode = useDeviceCodeSignIn(side, showError);

  const attempt = async (signIn: () => Promise<void>) => {
    setBusy(true);
    showError('');
    try {
      await signIn();
    } catch (reason) {
      if (mounted()) showError(String(reason));
    } finally {
      if (mounted()) setBusy(false);
    }
  };

  const connectManually = () => {
    if (form.tenantId === '' || form.clientId === '' || form.clientSecret === '') {
      showError('Please fill in all fields.');
      return;
    }
    return attempt(async () => {
      const failure = await signInWithClientSecret(side, form.tenantId, form.clientId, form.clientSecret);
      if (!mounted()) return;
      if (failure !== null) showError(failure);
      else await props.onSignedIn();
    });
  };

  if (deviceCode.code !== null) return <DeviceCodeSteps code={deviceCode.code} onReturn={deviceCode.giveUp} />;

  const field = (label: string, key: keyof ManualSetup, placeholder: string, type?: 'password') => (
    <ManualSetupField
      label={label}
      value={form[key]}
      placeholder={placeholder}
      type={type}
      disabled={busy}
      onChange={(value) => setForm({ ...form, [key]: value })}
    />
  );

  return (
    <div className="space-y-4">
      {props.expired && <p className="text-center text-sm text-amber-700">{expiredText}</p>}
      <button
        type="button"
        disabled={busy}
        onClick={() => attempt(() => deviceCode.start(props.personal))}
        className={`${secondaryButton} w-full justify-center`}
      >
        {busy ? <Loader2 size={16} className="animate-spin" /> : <img src="microsoft.svg" alt="" className="h-4 w-4" />}
        Sign in with Microsoft
      </button>
      {!props.personal && (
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
      {props.error !== '' && (
        <div role="alert" className="flex items-start gap-2 text-sm text-red-600">
          <AlertCircle size={16} className="mt-0.5 shrink-0" />
          <span className="break-all">{props.error}</span>
        </div>
      )}
      {!props.personal && (
        <div className="flex justify-end">
          <button type="button" disabled={busy} onClick={connectManually} className={primaryButton}>
            {busy && <Loader2 size={14} className="animate-spin" />}
            Connect
          </button>
        </div>
      )}
    </div>
  );
}
