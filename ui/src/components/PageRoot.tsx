import { Route, Routes } from 'react-router';
import ConnectDestinationScreen from '../screens/ConnectDestinationScreen';
import ConnectSourceScreen from '../screens/ConnectSourceScreen';
import DataPreviewScreen from '../screens/DataPreviewScreen';
import LiveMigrationScreen from '../screens/LiveMigrationScreen';
import MappingScreen from '../screens/MappingScreen';
import MigrationSettingsScreen from '../screens/MigrationSettingsScreen';
import ReportsScreen from '../screens/ReportsScreen';
import WorkloadSelectScreen from '../screens/WorkloadSelectScreen';
import SessionEndedNotice from './SessionEndedNotice';
import Sidebar from './Sidebar';
import TitleBar from './TitleBar';

// The main window's page: the title bar on top, the sidebar on the left, the routed screen in
// the rest. Paths match exactly; any other path leaves the screen area empty.
export default function PageRoot() {
  return (
    <div className="flex h-full select-none flex-col overflow-hidden rounded-lg bg-white">
      <TitleBar />
      <SessionEndedNotice />
      <div className="flex min-h-0 flex-1">
        <Sidebar />
        <main className="flex min-w-0 flex-1 flex-col overflow-hidden bg-slate-50">
          <Routes>
            <Route path="/" element={<ConnectSourceScreen />} />
            <Route path="/screen1" element={<WorkloadSelectScreen />} />
            <Route path="/preview" element={<DataPreviewScreen />} />
            <Route path="/reports" element={<ReportsScreen />} />
            <Route path="/destination-auth" element={<ConnectDestinationScreen />} />
            <Route path="/screen2" element={<MappingScreen />} />
            <Route path="/screen3" element={<MigrationSettingsScreen />} />
            <Route path="/screen4" element={<LiveMigrationScreen />} />
          </Routes>
        </main>
      </div>
    </div>
  );
}
