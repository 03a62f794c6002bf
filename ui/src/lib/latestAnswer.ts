// The answer to the latest of a component's requests to the core.
import { useEffect, useEffectEvent, useState } from 'react';

export interface LatestAnswer<T> {
  // The latest request has not been answered yet.
  waiting: boolean;
  // The latest answer that came, kept while a newer request is on its way; none after a null request.
  value: T | undefined;
  // The failure of that answer as text, or null when it succeeded.
  error: string | null;
}

// Calls `ask` for each new `request` (compared by identity, so a caller builds it with useMemo
// from what the request depends on) and keeps its answer; an answer to an earlier request is
// dropped. A null request asks nothing.
export function useLatestAnswer<R extends object, T>(request: R | null, ask: (request: R) => Promise<T>): LatestAnswer<T> {
  const [settled, setSettled] = useState<{ request: R; value?: T; error: string | null } | null>(null);
  const askFor = useEffectEvent(ask);

  useEffect(() => {
    if (request === null) return;
    let latest = true;
    askFor(request).then(
      (value) => latest && setSettled({ request, value, error: null }),
      (reason) => latest && setSettled({ request, error: String(reason) }),
    );
    return () => {
      latest = false;
    };
  }, [request]);

  if (request === null) return { waiting: false, value: undefined, error: null };
  return { waiting: settled?.request !== request, value: settled?.value, error: settled?.error ?? null };
}
