// The chosen workload's item count and size at the source, as the destination's screen shows them.
import { useEffect, useState } from 'react';
import { invoke } from '../../lib/ipc';
import { useMounted } from '../../lib/mounted';
import { isPersonal, present, readCredential, workloadKey } from '../../lib/pageState';

export interface WorkloadStats {
  items: string;
  size: string;
}

const unknownStats: WorkloadStats = { items: 'Unknown', size: 'Unknown' };

// Asked once per opening when `wanted`; without a source sign-in, or when the question fails,
// both figures are "Unknown".
export function useWorkloadStats(wanted: boolean) {
  const mounted = useMounted();
  const [stats, setStats] = useState<WorkloadStats | null>(null);
  const [loading, setLoading] = useState(false);

  useEffect(() => {
    if (!wanted) return;
    readCredential('source', 'AuthToken')
      .then((read) => {
        if (!present(read.value)) {
          setStats(unknownStats);
          return;
        }
        setLoading(true);
        return invoke<WorkloadStats>('fetch_workload_stats', {
          workload: workloadKey(),
          token: read.value,
          isPersonal: isPersonal('source'),
        })
          .then((answer) => mounted() && setStats(answer))
          .catch((reason) => {
            console.error(reason);
            if (mounted()) setStats(unknownStats);
          })
          .finally(() => mounted() && setLoading(false));
      })
      .catch((reason) => console.error(reason));
  }, [wanted, mounted]);

  return { stats, loading };
}
