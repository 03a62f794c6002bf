import ConnectTenantScreen from './ConnectTenantScreen';

// Route "/": signs in to the tenant the data comes from and sets the tenant mode.
export default function ConnectSourceScreen() {
  return <ConnectTenantScreen side="source" />;
}
