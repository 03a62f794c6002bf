import ConnectTenantScreen from './ConnectTenantScreen';

// Route "/destination-auth": signs in to the tenant the data goes to.
export default function ConnectDestinationScreen() {
  return <ConnectTenantScreen side="dest" />;
}
