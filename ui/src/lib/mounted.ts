// Whether a component is still shown, for answers that arrive after it went.
import { useCallback, useEffect, useRef } from 'react';

// The returned function tells whether the calling component is mounted; it is the same function
// for the component's whole life, so effects and handlers may keep it.
export function useMounted(): () => boolean {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return useCallback(() => mounted.current, []);
}
