// What the Data Preview screen gives each preview panel.

export interface PreviewItem {
  id: string;
  title: string;
  subtitle: string;
  timestamp: string;
  preview_text: string;
  icon_type: string;
  metadata?: Record<string, unknown>;
}

export interface PreviewPage {
  items?: PreviewItem[];
  next_link?: string | null;
}

export interface PanelProps {
  data: PreviewItem[];
  loading: boolean;
  error: string;
  token: string;
  onSubWorkloadChange: (view: string) => void;
  hasNextPage: boolean;
  loadMore: () => void;
  onFolderChange: (folderId: string) => void;
  loadingMore: boolean;
}
