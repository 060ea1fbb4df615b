// What the page weighs: each file the page loads, raw and gzipped (level 9,
// as a static server would send it compressed), and the total.
//
//   node weight.mjs SITE_DIR [ONE_FILE_PAGE]
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

export function weigh(dir) {
  return readdirSync(dir).sort().map((name) => {
    const bytes = readFileSync(join(dir, name));
    return { name, raw: bytes.length, gzipped: gzipSync(bytes, { level: 9 }).length };
  });
}

export function report(dir) {
  const files = weigh(dir);
  const kb = (n) => (n / 1024).toFixed(1).padStart(7) + ' KB';
  const lines = files.map((f) => `  ${f.name.padEnd(18)}${kb(f.raw)}${kb(f.gzipped)} gzipped`);
  const total = files.reduce((s, f) => s + f.gzipped, 0);
  lines.push(`  ${'all'.padEnd(18)}${kb(files.reduce((s, f) => s + f.raw, 0))}${kb(total)} gzipped (the aim: at most 150 KB)`);
  return { total, text: `The page's weight (${dir}):\n${lines.join('\n')}` };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  console.log(report(process.argv[2]).text);
  const single = process.argv[3];
  if (single) {
    const bytes = readFileSync(single);
    console.log(`The one-file page (${single}): ${(bytes.length / 1024).toFixed(1)} KB, ` +
      `${(gzipSync(bytes, { level: 9 }).length / 1024).toFixed(1)} KB gzipped`);
  }
}
