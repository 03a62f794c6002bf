import { ArrowLeft, ArrowRight } from 'lucide-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import AccountTypePrompt from '../components/AccountTypePrompt';
import FooterBar, { primaryButton, secondaryButton } from '../components/FooterBar';
import type { Side } from '../lib/pageState';
import { useAccountType, type AccountType } from './connect/accountType';
import ConnectedCard from './connect/ConnectedCard';
import { useSideConnection } from './connect/sideConnection';
import SignInMethods from './connect/SignInMethods';
import { TenantModeChoice, useTenantMode } from './connect/TenantMode';
import { useWorkloadStats } from './connect/workloadStats';

const noKeyringText = 'Sign-ins will not be remembered: no system keyring is available.';

function heading(source: boolean, personal: boolean, sameTenant: boolean) {
  if (!source) return { title: 'Connect Destination Tenant', line: 'Authenticate the environment you are migrating to.' };
  if (personal) return { title: 'Connect Account', line: 'Authenticate the environment you are migrating from.' };
  if (sameTenant) return { title: 'Connect Tenant', line: 'Authenticate the environment you are migrating within.' };
  return { title: 'Connect Source Tenant', line: 'Authenticate the environment you are migrating from.' };
}

// One side's connection screen: account type, the sign-in methods, the connected state and Sign
// Out. The source side also sets the tenant mode; the destination side shows the chosen workload's
// figures. Its one error line shows the last failure of a sign-in, a Sign Out or a token read.
export default function ConnectTenantScreen({ side }: { side: Side }) {
  const navigate = useNavigate();
  const source = side === 'source';
  const [error, setError] = useState('');
  const account = useAccountType(side);
  const mode = useTenantMode();
  const connection = useSideConnection(side, setError);
  const workloadStats = useWorkloadStats(!source);
  const connected = connection.standing === 'connected';
  const { title, line } = heading(source, account.personal, mode.sameTenant);

  const chooseAccountType = (type: AccountType) => {
    account.choose(type);
    // Same-tenant restructuring is for business tenants only.
    if (source && type === 'personal') mode.choose(false);
  };

  return (
    <div className="relative flex h-full flex-col">
      {account.promptOpen && (
        <AccountTypePrompt
          heading={source ? 'Select Account Type' : 'Select Destination Account Type'}
          line={source ? 'What type of account are you migrating?' : 'What type of account are you migrating to?'}
          onChoose={chooseAccountType}
        />
      )}
      <div className="flex-1 overflow-y-auto px-6 py-6">
        <div className="mx-auto max-w-lg">
          {source && !account.personal && <TenantModeChoice sameTenant={mode.sameTenant} onChoose={mode.choose} />}
          <div className="mb-4 flex flex-col items-center text-center">
            <img src="office365.svg" alt="" className="mb-2 h-12 w-12" />
            <h1 className="text-2xl font-bold text-slate-900">{title}</h1>
            <p className="text-sm text-slate-500">{line}</p>
          </div>
          {source && !account.personal && (
            <p className="mb-4 rounded-md bg-blue-50 p-3 text-xs text-blue-900">
              <b>Note:</b> To migrate advanced workloads like <b>Power BI, Intune, or Security</b>, you must use the{' '}
              <b>Manual Setup</b> method below.
            </p>
          )}
          {!connection.persistent && <p className="mb-3 text-center text-xs text-amber-700">{noKeyringText}</p>}
          <div className="rounded-xl border border-slate-200 bg-white p-6 shadow-sm">
            {connected ? (
              <ConnectedCard
                source={source}
                stats={workloadStats.stats}
                statsLoading={workloadStats.loading}
                onSignOut={connection.signOut}
              />
            ) : (
              <SignInMethods
                side={side}
                personal={account.personal}
                expired={connection.standing === 'expired'}
                error={error}
                showError={setError}
                onSignedIn={connection.refresh}
              />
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
    </div>
  );
}
