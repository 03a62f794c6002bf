// Asking the core again and again while a screen is shown.
import { useEffect, useEffectEvent } from 'react';

// Calls `ask` when the component appears and again `periodMs` after each answer, so that two
// calls never overlap, until the component goes. A failed call is written to the console. Each
// round calls the `ask` of the latest render; a new `ask` does not start the rounds again.
export function usePolling(ask: () => Promise<unknown>, periodMs: number): void {
  const askNow = useEffectEvent(ask);
  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const round = () => {
      askNow()
        .catch((reason) => console.error(reason))
        .finally(() => {
          if (live) timer = setTimeout(round, periodMs);
        });
    };
    round();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [periodMs]);
}
