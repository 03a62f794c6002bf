// The CSV of a report's item log and its file name.

export interface LogEntry {
  item_type?: string | null;
  item_name?: string | null;
  status?: string | null;
  error_message?: string | null;
  timestamp?: string | null;
}

// A text that a spreadsheet would read as a formula starts with one of these; an apostrophe in
// front keeps it a text.
const formulaStarts = ['=', '+', '-', '@', '\t', '\r'];

export function csvCell(value: string | null | undefined): string {
  let text = value ?? '';
  if (formulaStarts.some((start) => text.startsWith(start))) text = `'${text}`;
  return `"${text.replaceAll('"', '""')}"`;
}

export function reportCsv(logs: LogEntry[]): string {
  const lines = ['Type,Name/Subject,Status,Details'];
  for (const entry of logs) {
    lines.push([entry.item_type, entry.item_name, entry.status, entry.error_message].map(csvCell).join(','));
  }
  return lines.join('\n');
}

// A character that has no place in a file name: a path separator or a control character.
function unsafeInFileName(character: string): boolean {
  const code = character.charCodeAt(0);
  return character === '/' || character === '\\' || code < 0x20 || code === 0x7f;
}

export function reportFileName(mapping: string): string {
  const safe = Array.from(mapping, (character) => (unsafeInFileName(character) ? '_' : character)).join('');
  return `migration_report_${safe}.csv`;
}
