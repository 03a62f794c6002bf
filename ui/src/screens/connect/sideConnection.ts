// Whether a side is signed in, as its stored token says, kept up to date when a device-code
// sign-in ends and on Sign Out.
import { useCallback, useEffect, useState } from 'react';
import { useMounted } from '../../lib/mounted';
import { clearSide, present, readCredential, sideExpired, type Side } from '../../lib/pageState';
import { cancelSignIns, onPollOutcome } from '../../lib/signIn';

// A stored token that runs out within five minutes counts as expired, not connected.
export type SideStanding = 'signedOut' | 'connected' | 'expired';

export interface SideConnection {
  standing: SideStanding;
  // False when no system keyring keeps the sign-in beyond this session.
  persistent: boolean;
  // Reads the side's token again.
  refresh: () => Promise<void>;
  // Cancels the side's device-code polls and removes its keys; a failure goes to `showError`.
  signOut: () => Promise<void>;
}

export function useSideConnection(side: Side, showError: (text: string) => void): SideConnection {
  const mounted = useMounted();
  const [standing, setStanding] = useState<SideStanding>('signedOut');
  const [persistent, setPersistent] = useState(true);

  const refresh = useCallback(async () => {
    const read = await readCredential(side, 'AuthToken');
    if (!mounted()) return;
    setPersistent(read.persistent);
    setStanding(!present(read.value) ? 'signedOut' : sideExpired(side) ? 'expired' : 'connected');
  }, [side, mounted]);

  useEffect(() => {
    const refreshShowingFailure = () => refresh().catch((reason) => showError(String(reason)));
    refreshShowingFailure();
    return onPollOutcome(side, (outcome) => {
      if (outcome.kind === 'connected') refreshShowingFailure();
    });
  }, [side, refresh, showError]);

  const signOut = async () => {
    cancelSignIns(side);
    const failure = await clearSide(side).then(
      () => '',
      (reason) => String(reason),
    );
    if (!mounted()) return;
    setStanding('signedOut');
    showError(failure);
  };

  return { standing, persistent, refresh, signOut };
}
