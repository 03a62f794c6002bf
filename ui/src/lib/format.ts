// Texts shown for figures.

const sizeUnits = ['B', 'KB', 'MB', 'GB', 'TB', 'PB', 'EB', 'ZB', 'YB'];

// A size from a text that holds a byte count ("1536 bytes" gives "1.5 KB").
export function sizeText(subtitle: string): string {
  const digits = subtitle.replace(/[^0-9]/g, '');
  const bytes = digits === '' ? 0 : Number(digits);
  if (!Number.isFinite(bytes) || bytes === 0) return '0 B';
  const index = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), sizeUnits.length - 1);
  const value = Number((bytes / 1024 ** index).toFixed(2));
  return `${value} ${sizeUnits[index]}`;
}

// A workload key as a label: "users_groups" gives "Users Groups".
export function workloadTitle(key: string): string {
  return key
    .replace('_', ' ')
    .split(' ')
    .map((word) => (word === '' ? word : word[0].toUpperCase() + word.slice(1)))
    .join(' ');
}
