import { ArrowLeft, Clock, Copy, Globe, Loader2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { secondaryButton } from '../../components/FooterBar';
import { invoke } from '../../lib/ipc';
import { useMounted } from '../../lib/mounted';
import type { Side } from '../../lib/pageState';
import { cancelSignIns, onPollOutcome, pollDeviceCode, publicClientIds, type DeviceCodeResult } from '../../lib/signIn';

// "Sign in with Microsoft": the code to enter, held while its poll runs. The poll's end takes the
// code away; its failure goes to `showError`.
export function useDeviceCodeSignIn(side: Side, showError: (text: string) => void) {
  const mounted = useMounted();
  const [code, setCode] = useState<DeviceCodeResult | null>(null);

  useEffect(
    () =>
      onPollOutcome(side, (outcome) => {
        setCode(null);
        if (outcome.kind === 'failed') showError(outcome.message);
      }),
    [side, showError],
  );

  // Asks for a code with the public client of the account type and starts polling for its answer.
  const start = async (personal: boolean) => {
    cancelSignIns(side);
    const ids = await publicClientIds();
    const clientId = personal ? ids.personal : ids.business;
    const tenantId = personal ? 'consumers' : 'organizations';
    const answer = await invoke<DeviceCodeResult>('get_device_code', { clientId, tenantId });
    if (!mounted()) return;
    setCode(answer);
    pollDeviceCode(side, clientId, tenantId, answer);
  };

  // "Return": the poll stops and the sign-in methods show again.
  const giveUp = () => {
    cancelSignIns(side);
    setCode(null);
    showError('');
  };

  return { code, start, giveUp };
}

// The code with its copy button, where to enter it, and the way back to the sign-in methods.
export function DeviceCodeSteps(props: { code: DeviceCodeResult; onReturn: () => void }) {
  const { code } = props;
  return (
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
      <button type="button" onClick={props.onReturn} className={secondaryButton}>
        <ArrowLeft size={14} /> Return
      </button>
    </div>
  );
}
