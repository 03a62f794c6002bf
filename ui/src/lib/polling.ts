// Asking the core again and again while a screen is shown.
import { useEffect } from 'react';

// Calls `ask` when the component appears and again `periodMs` after each answer, so that two
// calls never overlap, until the component goes. A failed call is written to the console.
export function usePolling(ask: () => Promise<unknown>, periodMs: number): void {
  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const round = () => {
      ask()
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
    // The first `ask` serves for the life of the component.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
