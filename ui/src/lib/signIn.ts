// The two ways a side signs in, and the device-code polls, which live as long as the page (a
// sign-in finished after the user left the screen is still stored). A new sign-in, "Return" or
// "Sign Out" of a side cancels its earlier polls; answers of cancelled polls are dropped.
import { invoke } from './ipc';
import { storeSignIn, writeCredential, type Side } from './pageState';

export interface AuthResult {
  success: boolean;
  token: string | null;
  refresh_token: string | null;
  expires_in: number | null;
  message: string;
  interval?: number;
}

export interface DeviceCodeResult {
  device_code: string;
  user_code: string;
  verification_uri: string;
  interval: number;
  message?: string;
}

export type PollOutcome = { kind: 'connected' } | { kind: 'failed'; message: string };
type Listener = (outcome: PollOutcome) => void;

const generation: Record<Side, number> = { source: 0, dest: 0 };
const listeners: Record<Side, Set<Listener>> = { source: new Set(), dest: new Set() };

// Drops every device-code poll of the side that is still going on.
export function cancelSignIns(side: Side): void {
  generation[side] += 1;
}

// Tells `listener` how the side's current poll ends; the returned function stops telling.
export function onPollOutcome(side: Side, listener: Listener): () => void {
  listeners[side].add(listener);
  return () => listeners[side].delete(listener);
}

let clientIds: Promise<{ personal: string; business: string }> | null = null;

// The built-in public client IDs, which the core keeps as settings.
export function publicClientIds(): Promise<{ personal: string; business: string }> {
  clientIds ??= invoke<{ personal: string; business: string }>('get_public_client_ids').catch((error) => {
    clientIds = null;
    throw error;
  });
  return clientIds;
}

// Starts polling for a device code's answer: every `interval` seconds (5 when 0), each tick
// without waiting for the one before; a "pending" answer that carries an interval lengthens the
// period by it.
export function pollDeviceCode(side: Side, clientId: string, tenantId: string, code: DeviceCodeResult): void {
  cancelSignIns(side);
  const mine = generation[side];
  const live = () => generation[side] === mine;
  let period = (code.interval > 0 ? code.interval : 5) * 1000;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const finish = (outcome: PollOutcome) => {
    clearTimeout(timer);
    cancelSignIns(side);
    for (const listener of listeners[side]) listener(outcome);
  };
  const tick = () => {
    if (!live()) return;
    timer = setTimeout(tick, period);
    invoke<AuthResult>('poll_device_code', { clientId, deviceCode: code.device_code, tenantId }).then(
      async (answer) => {
        if (!live()) return;
        if (answer.success) {
          clearTimeout(timer);
          if (answer.token) {
            await storeSignIn(side, {
              kind: 'DeviceCode',
              token: answer.token,
              tenantId,
              clientId,
              refreshToken: answer.refresh_token,
              expiresIn: answer.expires_in,
            });
          }
          if (live()) finish({ kind: 'connected' });
        } else if (answer.message !== 'pending') {
          finish({ kind: 'failed', message: answer.message });
        } else if (answer.interval) {
          period += answer.interval * 1000;
        }
      },
      () => undefined,
    );
  };
  timer = setTimeout(tick, period);
}

// The manual setup: the Graph token, then the Exchange Online token. Resolves with the error
// text to show, or null when the side is connected.
export async function signInWithClientSecret(
  side: Side,
  tenantId: string,
  clientId: string,
  clientSecret: string,
): Promise<string | null> {
  cancelSignIns(side);
  const args = { tenantId, clientId, clientSecret };
  const answer = await invoke<AuthResult>('authenticate_client_secret', args);
  if (!answer.success) return answer.message === '' ? 'Authentication failed' : answer.message;
  if (answer.token) {
    await storeSignIn(side, {
      kind: 'ClientSecret',
      token: answer.token,
      tenantId,
      clientId,
      clientSecret,
      expiresIn: answer.expires_in,
    });
    // A failed Exchange Online sign-in leaves the side connected without an Outlook token.
    const outlook = await invoke<AuthResult>('authenticate_outlook', args).catch(() => null);
    if (outlook?.success && outlook.token) await writeCredential(side, 'OutlookToken', outlook.token);
  }
  return null;
}
